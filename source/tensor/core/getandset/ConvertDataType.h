/* Element type conversion between tensors. */
#ifndef PLOVIK_CONVERTDATATYPE_H
#define PLOVIK_CONVERTDATATYPE_H

#include "../../XTensor.h"

namespace vek {

/* converts every element of input into output, which holds as many elements:
 * equal types copy nothing; X_FLOAT to X_INT truncates toward zero and saturates
 * (a NaN gives 0, values beyond the int range give INT_MIN or INT_MAX); X_INT to
 * X_FLOAT gives the nearest float; other pairs stop */
void _ConvertDataType(const XTensor* input, XTensor* output);

} // namespace vek

#endif
