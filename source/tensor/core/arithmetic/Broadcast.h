/* The expansion shared by the broadcast sum and product (SumDim, MultiplyDim): b, of a's order
 * with size 1 in the dimensions it does not share with a, repeated to a's sizes.
 *
 * The checks are a macro so that a failed check reports the source file of the operation
 * that made it. */
#ifndef PLOVIK_BROADCAST_H
#define PLOVIK_BROADCAST_H

#include "../../XTensor.h"

namespace vek {

/* b expanded to a's sizes. Each run of consecutive dimensions in which a's and b's sizes
 * differ is expanded in one unsqueeze into a single dimension of the product of a's sizes
 * over the run. Every expansion is a scratch tensor taken from b's pool (the heap without
 * one); all of them are held until the object goes and are then released newest first, as
 * the pool's last-in-first-out scratch buffer requires. The operands have passed
 * VEK_CHECK_BROADCAST. */
class BroadcastExpansion {
  public:
    BroadcastExpansion(const XTensor* a, const XTensor* b);
    ~BroadcastExpansion();
    BroadcastExpansion(const BroadcastExpansion&) = delete;
    BroadcastExpansion& operator=(const BroadcastExpansion&) = delete;

    /* the expanded b, shaped like a; NULL when b has a's sizes already */
    const XTensor* Result() const { return stepNum > 0 ? steps[stepNum - 1] : NULL; }

  private:
    XTensor* steps[MAX_TENSOR_DIM_NUM];
    int stepNum;
};

} // namespace vek

/* a, b and c exist, dense, of one order above 0; every size of b is a's or 1 */
#define VEK_CHECK_BROADCAST(a, b, c)                                                                         \
    do {                                                                                                     \
        VEK_CHECK(a && b && c, "Empty tensor input!");                                                       \
        VEK_CHECK(a->order == b->order, "Wrong tensor orders!");                                             \
        VEK_CHECK(a->order == c->order, "Wrong tensor orders!");                                             \
        VEK_CHECK(a->order > 0, "TODO!");                                                                    \
        VEK_CHECK(!a->isSparse && !b->isSparse && !c->isSparse, "Dense tensors are required!");              \
        for (int d_ = 0; d_ < a->order; d_++) {                                                              \
            if (b->dimSize[d_] != a->dimSize[d_] && b->dimSize[d_] != 1)                                     \
                VEK_FAIL("Wrong dimension size!");                                                           \
        }                                                                                                    \
    } while (0)

#endif
