/* Gradient rules of the math and reduction operations (ids with MATH_BASE).
 *
 * Each rule reads the node's incoming edge (its inputs in recording order and its scalar
 * parameters by slot, as the operation table in XName.h gives them) and the node's gradient
 * G, and adds the node's contribution into the gradients of its inputs, which it makes on
 * first need (zeroed). Every rule ends by setting the node's traverseMark to 2, except the two
 * broadcast rules, which leave it as it is.
 *
 * Efficient mode is honoured by GradSum, GradMatrixMul and GradMulAndShift (for x and w):
 * they skip inputs without isGrad. Every other rule fills the gradients of all its inputs.
 * A node that has no gradient (possible only in efficient mode, for a node without isGrad,
 * so none of its inputs needs one) passes nothing on.
 */
#ifndef PLOVIK_XBACKWARDMATH_H
#define PLOVIK_XBACKWARDMATH_H

#include "../tensor/XTensor.h"
#include "../tensor/XTransType.h"

namespace vek {

class XMathGrad {
  public:
    /* runs the rule of the node's operation id: adds dE/dinput into the inputs' gradients */
    static void MakeGrad(XTensor* node, bool isEfficient);
    /* bit MATH_BASE set in the id of the node's incoming edge */
    static bool IsMathOP(XTensor* node);
    /* MakeGrad has a rule for the operation id */
    static bool HasRule(int id);

    /* the gradients of c = alpha * op(a) * op(b) for 2-D a and b, added with beta 1 into
     * dedA and dedB; in efficient mode a side is computed only when its operand has isGrad,
     * and a NULL gradient is skipped; trans values other than the two do nothing */
    static void GradMatrixMul(XTensor* a, XTensor* dedA, MATRIX_TRANS_TYPE transA, XTensor* b, XTensor* dedB,
                              MATRIX_TRANS_TYPE transB, XTensor* dedC, float alpha, bool isEfficient);

    /* one rule per operation id, each taking the node and the efficient-mode flag */
    static void GradAbsolute(XTensor* node, bool isEfficient);
    static void GradExp(XTensor* node, bool isEfficient);
    static void GradLog(XTensor* node, bool isEfficient);
    static void GradSin(XTensor* node, bool isEfficient);
    static void GradCos(XTensor* node, bool isEfficient);
    static void GradTan(XTensor* node, bool isEfficient);
    /* Round and Sign let no gradient through: the input's gradient is made (zeros) */
    static void GradRound(XTensor* node, bool isEfficient);
    static void GradSign(XTensor* node, bool isEfficient);
    static void GradClip(XTensor* node, bool isEfficient);
    static void GradDiv(XTensor* node, bool isEfficient);
    static void GradDivDim(XTensor* node, bool isEfficient);
    static void GradMatrixMul(XTensor* node, bool isEfficient);
    static void GradMatrixMulBatched(XTensor* node, bool isEfficient);
    static void GradMultiply(XTensor* node, bool isEfficient);
    static void GradMultiplyDim(XTensor* node, bool isEfficient);
    /* the broadcast rules give a its gradient; b must be a leaf that is not a variable */
    static void GradMultiplyBroadcast(XTensor* node, bool isEfficient);
    static void GradNegate(XTensor* node, bool isEfficient);
    /* always stops: a normalisation node cannot be differentiated */
    static void GradNormalize(XTensor* node, bool isEfficient);
    static void GradPower(XTensor* node, bool isEfficient);
    static void GradScaleAndShift(XTensor* node, bool isEfficient);
    /* c = alpha * x * w + b, alpha read from float slot 3 */
    static void GradMulAndShift(XTensor* node, bool isEfficient);
    static void GradSub(XTensor* node, bool isEfficient);
    static void GradSubDim(XTensor* node, bool isEfficient);
    static void GradSum(XTensor* node, bool isEfficient);
    static void GradSumDim(XTensor* node, bool isEfficient);
    static void GradSumBroadcast(XTensor* node, bool isEfficient);
    static void GradReduceMean(XTensor* node, bool isEfficient);
    /* the true derivative of the sum of x^power, or of exp(x^power) */
    static void GradReduceSum(XTensor* node, bool isEfficient);
    static void GradReduceSumSquared(XTensor* node, bool isEfficient);
    static void GradReduceVariance(XTensor* node, bool isEfficient);
};

} // namespace vek

#endif
