/* Value copies between tensors. */
#ifndef PLOVIK_COPYVALUES_H
#define PLOVIK_COPYVALUES_H

#include "../../XTensor.h"

namespace vek {

class XStream;

/* copies all values of s into t: dense to dense as bytes (types of equal unit size
 * are copied bit for bit), sparse to sparse with the item list (t takes s's
 * shape); the stream is not used on the CPU */
void _CopyValues(const XTensor* s, XTensor* t, XStream* stream = NULL);

} // namespace vek

#endif
