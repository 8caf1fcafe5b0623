/*
 * Maps element types to and from their names and converts arrays between float and half precision
 * on the CPU. ConvertDataType picks the direction from the two types and calls the scalar
 * converters once per element; these work on the bit patterns with integer shifts and masks.
 */
#include "XDataType.h"

#include <cstdint>
#include <cstring>

#include "XGlobal.h"

namespace vek {

namespace {

// The position in this table is the enum value, so the order must follow TENSOR_DATA_TYPE.
const char* const typeNames[] = {"X_INT", "X_INT8", "X_FLOAT", "X_FLOAT16", "X_DOUBLE"};
const int typeNum = sizeof(typeNames) / sizeof(typeNames[0]);

} // namespace

const char* GetDataTypeName(TENSOR_DATA_TYPE type)
{
    if (type >= 0 && type < typeNum)
        return typeNames[type];
    return "NULL";
}

TENSOR_DATA_TYPE GetDataType(const char* typeName)
{
    // A null name skips the loop and ends in the same failure as an unknown one.
    for (int i = 0; typeName != nullptr && i < typeNum; i++) {
        if (std::strcmp(typeName, typeNames[i]) == 0)
            return (TENSOR_DATA_TYPE)i;
    }
    VEK_FAIL("Unknown data type!");
}

unsigned short FloatToFloat16(float f)
{
    uint32_t b;
    // Copying the bytes reads the float's bits without breaking the aliasing rules that a pointer
    // cast would.
    std::memcpy(&b, &f, sizeof(b));
    const uint32_t sign = (b >> 16) & 0x8000u;
    const uint32_t exponent = (b >> 23) & 0xFFu;
    const uint32_t mantissa = b & 0x7FFFFFu;

    /* infinities stay infinite; a NaN stays a NaN (quiet, its top payload bits kept) */
    if (exponent == 0xFFu)
        return (unsigned short)(mantissa != 0 ? sign | 0x7E00u | (mantissa >> 13) : sign | 0x7C00u);
    /* 2^16 and above: beyond the largest half, 65504 */
    if (exponent > 127 + 15)
        return (unsigned short)(sign | 0x7C00u);
    /* below 2^-14: a subnormal half of the truncated multiple of 2^-24, zero below that */
    if (exponent < 127 - 14) {
        // For 2^-15 the exponent field is 112 and the shift 14, giving 0x200, or 512 times 2^-24.
        // From a shift of 24 on no bit would be left, and the test below also keeps the shift
        // under the 32-bit width.
        const uint32_t shift = 126 - exponent;
        return (unsigned short)(sign | (shift < 24 ? (0x800000u | mantissa) >> shift : 0u));
    }
    /* normal halves: the exponent rebiased, the mantissa truncated to its top 10 bits */
    const uint32_t h = sign | ((((b & 0x7F800000u) - 0x38000000u) >> 13) & 0x7C00u) | ((b >> 13) & 0x3FFu);
    // For 1.0, 0x3F800000 less 0x38000000 is 0x07800000, which shifted by 13 gives 0x3C00.
    return (unsigned short)h;
}

float Float16ToFloat(unsigned short h)
{
    const uint32_t sign = ((uint32_t)h & 0x8000u) << 16;
    const uint32_t exponent = ((uint32_t)h >> 10) & 0x1Fu;
    const uint32_t mantissa = (uint32_t)h & 0x3FFu;
    uint32_t b;
    if (exponent == 0) {
        /* zero and the subnormals: mantissa times 2^-24, exactly */
        const float magnitude = (float)mantissa * 0x1p-24F;
        std::memcpy(&b, &magnitude, sizeof(b));
        b |= sign;
    }
    else if (exponent == 0x1Fu) {
        b = sign | 0x7F800000u | (mantissa << 13);
    }
    else {
        // 0x1C000 is the bias difference 127 - 15 = 112, placed at the half's exponent field. For
        // 0x3C00 the sum is 0x1FC00, and shifting by 13 gives 0x3F800000, or 1.0.
        b = sign | ((((uint32_t)h & 0x7C00u) + 0x1C000u) << 13) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

void ConvertDataType(int devID, void* s, TENSOR_DATA_TYPE typeS, void* t, TENSOR_DATA_TYPE typeT, int size)
{
    VEK_CHECK((devID < 0), "This code must be run on CPUs!");

    // Equal types return before t is touched, so nothing is copied even when s and t are different
    // buffers.
    if (typeS == typeT)
        return;

    if (typeS == X_FLOAT && typeT == X_FLOAT16) {
        const float* sp = static_cast<const float*>(s);
        unsigned short* tp = static_cast<unsigned short*>(t);
        for (int i = 0; i < size; i++)
            tp[i] = FloatToFloat16(sp[i]);
    }
    else if (typeS == X_FLOAT16 && typeT == X_FLOAT) {
        const unsigned short* sp = static_cast<const unsigned short*>(s);
        float* tp = static_cast<float*>(t);
        for (int i = 0; i < size; i++)
            tp[i] = Float16ToFloat(sp[i]);
    }
    else {
        VEK_FAIL("Unsupported data types for conversion!");
    }
}

} // namespace vek
