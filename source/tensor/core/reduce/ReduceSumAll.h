/* The sum of all elements of a tensor, as a number. */
#ifndef PLOVIK_REDUCESUMALL_H
#define PLOVIK_REDUCESUMALL_H

#include "../../XTensor.h"

namespace vek {

/* the sum of every element in storage order, one float accumulator (the sum of the
 * tensor seen as one row); read in place, so no scratch memory is taken */
float _ReduceSumAll(const XTensor* source);
/* the same number; records nothing */
float ReduceSumAll(const XTensor& source);

} // namespace vek

#endif
