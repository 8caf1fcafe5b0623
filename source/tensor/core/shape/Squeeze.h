/* Squeeze: dimensions of size 1 dropped, the elements kept in their order. */
#ifndef PLOVIK_SQUEEZE_H
#define PLOVIK_SQUEEZE_H

#include "../../XTensor.h"

namespace vek {

/* target (source's shape) = source's values, then reshaped: leadingDim -1 drops every
   dimension of size 1 (all of size 1 gives order 0); another leadingDim drops that
   dimension when its size is 1 and keeps the shape otherwise */
void _Squeeze(XTensor* source, XTensor* target, int leadingDim);

/* _Squeeze of source into itself */
void _SqueezeMe(XTensor* source, int leadingDim);

/* a new temporary squeeze, recorded as S_SQUEEZE without parameters */
XTensor Squeeze(XTensor& source, int leadingDim);

} // namespace vek

#endif
