/* Node queries and the lazy making of gradients, shared by the backward network and
 * the gradient rules. */
#ifndef PLOVIK_XNODER_H
#define PLOVIK_XNODER_H

#include "../tensor/XTensor.h"

namespace vek {

class XNoder {
  public:
    /* the node needs a gradient (isGrad); false for NULL */
    static bool IsGrad(XTensor* node);
    /* the node has no consumers (outgo.tailNum == 0); false for NULL */
    static bool IsRoot(XTensor* node);
    /* the node has no inputs (income.tailNum == 0); false for NULL */
    static bool IsLeaf(XTensor* node);
    /* gives the node a zeroed gradient of its own shape, type, device and pool; an
     * existing gradient of the same shape is kept as it is (not zeroed), so gradients
     * accumulate over passes; NULL is ignored */
    static void MakeGrad(XTensor* node);
};

} // namespace vek

#endif
