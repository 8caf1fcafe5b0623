/* Reshape: a copy of a tensor with new sizes. */
#ifndef PLOVIK_RESHAPE_H
#define PLOVIK_RESHAPE_H

#include "../../XTensor.h"

namespace vek {

/* a new temporary copy of s with the order and sizes given (taken as absolute values;
   they must multiply to s's element count), recorded as S_RESHAPE without parameters */
XTensor Reshape(XTensor& s, int order, int* dimSize);

} // namespace vek

#endif
