/* Gradient rules of the selection, data movement and shape operations (ids with
 * DATA_BASE): each moves the node's gradient back to the layout of its input, mostly
 * by the inverse data movement, and adds it into the input's gradient (a gradient
 * that is new, all zeros, is written straight). */
#ifndef PLOVIK_XBACKWARDSHAPE_H
#define PLOVIK_XBACKWARDSHAPE_H

#include "../tensor/XTensor.h"

namespace vek {

class XShapeGrad {
  public:
    /* runs the rule of the node's operation id; the node must have a gradient */
    static void MakeGrad(XTensor* node, bool isEfficient);
    /* bit DATA_BASE set in the id of the node's incoming edge */
    static bool IsShapeOP(XTensor* node);
    /* MakeGrad has a rule for the operation id */
    static bool HasRule(int id);
    /* the work a node needs from its consumers' side before its own rule: for
     * S_SPLIT_LIST the pieces' gradients merged into the node's gradient */
    static void PostProcessing(XTensor* node, int typeId, bool isEfficient);

    static void GradMerge(XTensor* node, bool isEfficient);
    static void GradMergeList(XTensor* node, bool isEfficient);
    static void GradSplit(XTensor* node, bool isEfficient);
    /* on a piece of a list split: marks it 1 and leaves the work to the split tensor */
    static void GradSplitList(XTensor* node, bool isEfficient);
    /* on the split tensor: its gradient from the pieces' gradients (a piece without a
     * gradient counts as zeros) */
    static void GradSplitListPost(XTensor* node, bool isEfficient);
    static void GradReshape(XTensor* node, bool isEfficient);
    /* the data goes back by the inverse of the forward movement: for dimensions that are
     * not neighbours, the dimension that the forward moved behind the other comes back
     * in front of it */
    static void GradTranspose(XTensor* node, bool isEfficient);
    static void GradUnsqueeze(XTensor* node, bool isEfficient);
    static void GradGather(XTensor* node, bool isEfficient);
    /* only the form with index tensors (three tails) is differentiable */
    static void GradCopyIndexed(XTensor* node, bool isEfficient);
};

} // namespace vek

#endif
