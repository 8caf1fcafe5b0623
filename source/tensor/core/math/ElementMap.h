/* Pieces shared by the element-wise math operations: the checks of an output that
 * mirrors its input, and the loop b[i] = f(a[i]).
 *
 * The check is a macro so that a failed check reports the source file of the
 * operation that made it. */
#ifndef PLOVIK_ELEMENTMAP_H
#define PLOVIK_ELEMENTMAP_H

#include "../../XTensor.h"

namespace vek {

/* b[i] = f(a[i]) for i < a's unitNum, over dense floats; b may be a */
template <typename F>
void MapFloats(const XTensor* a, XTensor* b, F f)
{
    const float* ap = static_cast<const float*>(a->data);
    float* bp = static_cast<float*>(b->data);
    const int num = a->unitNum;
    for (int i = 0; i < num; i++)
        bp[i] = f(ap[i]);
}

} // namespace vek

/* a and b alike, float, dense */
#define VEK_CHECK_ELEMENTWISE(a, b)                                                                          \
    do {                                                                                                     \
        VEK_CHECK((XTensor::IsSameShaped(a, b)), "Input tensors should have the same type!");                \
        VEK_CHECK((a->dataType == DEFAULT_DTYPE), "TODO!");                                                  \
        VEK_CHECK((!a->isSparse), "TODO!");                                                                  \
    } while (0)

#endif
