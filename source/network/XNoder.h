/* Node queries and the lazy making of gradients, shared by the backward network and
 * the gradient rules. */
#ifndef PLOVIK_XNODER_H
#define PLOVIK_XNODER_H

#include <functional>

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
     * accumulate over passes; NULL is ignored. True when a new (all-zero) gradient was
     * made, false when the node kept the one it had (or is NULL). */
    static bool MakeGrad(XTensor* node);
    /* node.grad += what write(out) writes into out, a tensor shaped like the gradient:
     * the gradient is made first; when it is new (all zeros) write gets it itself, else a
     * zeroed scratch tensor of its shape (on its device and pool) that is then added in.
     * So a gradient always gains the contribution, whatever it held before. */
    static void AddToGrad(XTensor* node, const std::function<void(XTensor* out)>& write);
};

} // namespace vek

#endif
