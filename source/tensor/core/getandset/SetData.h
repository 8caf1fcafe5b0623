/* Fill operations: they write values into the data of an existing tensor and
 * record no graph edge. CPU only: on a device most of them return without doing
 * anything; the offset writers and the random mask stop instead. The data is
 * addressed as unitNum dense elements; sparse tensors are refused. */
#ifndef PLOVIK_SETDATA_H
#define PLOVIK_SETDATA_H

#include "../../XTensor.h"

namespace vek {

/* every element = *valuePointer read as the tensor's type (X_INT, X_FLOAT or X_DOUBLE) */
void _SetDataFixed(XTensor* tensor, void* valuePointer);
/* every element = value, converted to the tensor's type (X_INT, X_FLOAT or X_DOUBLE) */
void SetDataFixed(XTensor& tensor, float value);
/* the typed forms: a zero value clears the data with SetZeroAll */
void _SetDataFixedInt(XTensor* tensor, int value);
void _SetDataFixedFloat(XTensor* tensor, float value);
void _SetDataFixedDouble(XTensor* tensor, double value);

/* uniform values, one rand() per element in element order: float elements
 * (float)rand() * 2^-31 * (upper - lower) + lower in single precision, double
 * elements rand() / (2^31 - 1) * (upper - lower) + lower in double precision */
void _SetDataRand(const XTensor* tensor, float lower, float upper);
/* _SetDataRand, then every element becomes value where it is >= p and 0 elsewhere */
void _SetDataRandP(const XTensor* tensor, float lower, float upper, float p, float value);
/* Gaussian values (XTensor::SetDataRandn) */
void _SetDataRandN(XTensor* tensor, float mean = 0.0F, float standardDeviation = 1.0F);
/* uniform values in [-bound, bound], bound = sqrt(2 / (fanIn + fanOut)) * gain * sqrt(3) */
void _SetDataFanInOut(XTensor* tensor, float gain = 1.0F);
/* every square matrix of the last two dimensions: entry (i, j) = value when
 * j <= i + shift, else 0 */
void _SetDataLowTri(XTensor* tensor, float value, int shift);
/* value at positions beg .. beg + len - 1 of dimension dim (beg + len below its size) */
void _SetDataDim(XTensor* tensor, int beg, int len, int dim, float value);
/* the slice modify (source's shape without dimension dim) written into position
 * index of dimension dim of source */
void _SetDataIndexed(XTensor* source, XTensor* modify, int dim, int index);
/* element offsets[i] = value, for i < num; every offset must lie below unitNum */
void _SetDataWithOffset(XTensor* tensor, unsigned long long* offsets, float value, unsigned long long num);
/* element offsets[i] = values[i] (ints for X_INT, floats for X_FLOAT), for i < num */
void _SetDataWithOffsetAndValue(XTensor* tensor, unsigned long long* offsets, void* values,
                                unsigned long long num);

} // namespace vek

#endif
