/* Element types of tensors, their names, and the float/half conversion. */
#ifndef PLOVIK_XDATATYPE_H
#define PLOVIK_XDATATYPE_H

namespace vek {

/* element type of a tensor; sizes 4, 1, 4, 2 and 8 bytes */
enum TENSOR_DATA_TYPE { X_INT = 0, X_INT8 = 1, X_FLOAT = 2, X_FLOAT16 = 3, X_DOUBLE = 4 };

/* the type nearly all computation supports */
constexpr TENSOR_DATA_TYPE DEFAULT_DTYPE = X_FLOAT;

/* "X_INT", ..., "X_DOUBLE"; "NULL" for any other value */
const char* GetDataTypeName(TENSOR_DATA_TYPE type);

/* the type whose name is exactly typeName; any other text stops the process */
TENSOR_DATA_TYPE GetDataType(const char* typeName);

/* float <-> half precision bit pattern: exponent rebiased, mantissa truncated (no
   rounding); values below the half range give a signed zero (subnormal halves in
   between), values above it and infinities a signed infinity, NaN a NaN; the way
   back reads zeros, subnormals, infinities and NaNs as such */
unsigned short FloatToFloat16(float f);
float Float16ToFloat(unsigned short h);

/* converts size elements from s (of typeS) into t (of typeT) on the CPU;
   supported pairs: equal types (nothing to do), X_FLOAT <-> X_FLOAT16 */
void ConvertDataType(int devID, void* s, TENSOR_DATA_TYPE typeS, void* t, TENSOR_DATA_TYPE typeT, int size);

} // namespace vek

#endif
