/* Pieces shared by the element-wise arithmetic of Sum, Sub, Multiply and Div.
 *
 * The checks are macros so that a failed check reports the source file of the
 * operation that made it. */
#ifndef PLOVIK_ELEMENTWISE_H
#define PLOVIK_ELEMENTWISE_H

#include "../../XTensor.h"
#include "ElementWiseKernel.h"

namespace vek {

/* The dimension of a along which b runs, or -1: the one algorithm behind the
 * finders GetSumDimIndex, GetSubDimIndex, GetMultiplyDimIndex, GetDivDimIndex and
 * GetSumIndex. b's sizes are aligned with a's trailing ones; sizes of 1 are
 * skipped; exactly one equal size names a's dimension there. -1 when a has fewer
 * dimensions than b, when both are shaped alike, when b has no dimension, and
 * when no size or more than one size matches. */
int FindDimIndex(const XTensor& a, const XTensor& b);

/* c[i] = a[i] op b[i] (+ alpha * c[i] when alpha is not 0) over num floats; kept out
 * of line so that the hot loop gets the registers to itself */
template <typename Op>
__attribute__((noinline)) void ProductLoop(const float* ap, const float* bp, float* cp, int num, float alpha,
                                           Op op)
{
    if (alpha == 0) {
        for (int i = 0; i < num; i++)
            cp[i] = op(ap[i], bp[i]);
    }
    else {
        for (int i = 0; i < num; i++)
            cp[i] = op(ap[i], bp[i]) + alpha * cp[i];
    }
}

/* the multiplication's operator, whose loop over operands of one size has a fast path */
struct TimesOp {
    float operator()(float x, float y) const { return x * y; }
};

inline void ProductLoop(const float* ap, const float* bp, float* cp, int num, float alpha, TimesOp)
{
    MultiplyLoop(ap, bp, cp, num, alpha);
}

/* the division's operator, whose loop over operands of one size has a fast path */
struct QuotientOp {
    float operator()(float x, float y) const { return x / y; }
};

inline void ProductLoop(const float* ap, const float* bp, float* cp, int num, float alpha, QuotientOp)
{
    DivLoop(ap, bp, cp, num, alpha);
}

/* Kernel of the multiplication and the division, c = a op b + alpha * c, with a
 * and b repeated cyclically along leadingDim where they are shorter than c. The
 * operands have passed VEK_CHECK_PRODUCT. */
template <typename Op>
void ProductKernel(const XTensor* a, const XTensor* b, XTensor* c, float alpha, int leadingDim, Op op)
{
    const float* ap = static_cast<const float*>(a->data);
    const float* bp = static_cast<const float*>(b->data);
    float* cp = static_cast<float*>(c->data);

    if (a->unitNum == c->unitNum && b->unitNum == c->unitNum) {
        ProductLoop(ap, bp, cp, c->unitNum, alpha, op);
        return;
    }

    /* a or b is shorter than c along the leading dimension, the only dimension in
     * which the sizes differ */
    const int leadingDimRDI = c->order - leadingDim - 1;
    int stride = 1;
    for (int i = 0; i < leadingDimRDI; i++)
        stride *= c->dimSizeRDI[i];
    const int aSize = a->dimSizeRDI[leadingDimRDI];
    const int bSize = b->dimSizeRDI[leadingDimRDI];
    const int cSize = c->dimSizeRDI[leadingDimRDI];
    const int aBlock = aSize * stride;
    const int bBlock = bSize * stride;
    const int cBlock = cSize * stride;
    /* an operand without elements along or after the leading dimension gives no work */
    if (aBlock == 0 || bBlock == 0)
        return;
    const int blockNum = a->unitNum / aBlock;

    for (int k = 0; k < blockNum; k++) {
        const float* aBase = ap + (size_t)k * aBlock;
        const float* bBase = bp + (size_t)k * bBlock;
        float* cBase = cp + (size_t)k * cBlock;
        int ai = 0;
        int bi = 0;
        for (int j = 0; j < cSize; j++) {
            const float* as = aBase + (size_t)ai * stride;
            const float* bs = bBase + (size_t)bi * stride;
            float* cs = cBase + (size_t)j * stride;
            for (int e = 0; e < stride; e++)
                cs[e] = op(as[e], bs[e]) + alpha * cs[e];
            if (++ai == aSize)
                ai = 0;
            if (++bi == bSize)
                bi = 0;
        }
    }
}

} // namespace vek

/* _Sum and _Sub, step 1: the operands exist and match in size and type */
#define VEK_CHECK_ADDITION_OPERANDS(a, b, c)                                                                 \
    do {                                                                                                     \
        VEK_CHECK(a && b && c, "Empty tensor input!");                                                       \
        VEK_CHECK(a->unitNum == b->unitNum && a->unitNum == c->unitNum, "Unmatched tensors in addition!");   \
        VEK_CHECK(a->dataType == b->dataType && a->dataType == c->dataType,                           \
                  "Unmatched tensors in addition!");                                                         \
    } while (0)

/* _Sum and _Sub, after the device test: dense float data only */
#define VEK_CHECK_ADDITION_DATA(a, b, c)                                                                     \
    do {                                                                                                     \
        if (a->isSparse || b->isSparse)                                                                      \
            VEK_FAIL("TODO!");                                                                               \
        VEK_CHECK(!c->isSparse, "Illegal use of sparse tensor in addition!");                                \
        if (a->dataType != X_FLOAT)                                                                          \
            VEK_FAIL("TODO!");                                                                               \
    } while (0)

/* _Multiply and _Div: sizes that fit the cyclic product along leadingDim; dense float a, b
 * and c (the loops write c's unitNum floats) */
#define VEK_CHECK_PRODUCT(a, b, c, leadingDim)                                                               \
    do {                                                                                                     \
        VEK_CHECK((a->unitNum <= c->unitNum && b->unitNum <= c->unitNum),                             \
                  "Unmatched tensors in multiplication!");                                                  \
        VEK_CHECK((a->order == b->order && a->order == c->order), "Unmatched tensors!");                     \
        const int leadingDimRDI_ = a->order - (leadingDim)-1;                                                \
        for (int i = 0; i < a->order; i++) {                                                                 \
            if (i != leadingDimRDI_) {                                                                       \
                VEK_CHECK((a->dimSizeRDI[i] == b->dimSizeRDI[i] && a->dimSizeRDI[i] == c->dimSizeRDI[i]), \
                          "Unmatched tensors!");      \
            }                                                                                                \
        }                                                                                                    \
        if (a->isSparse || b->isSparse || c->isSparse)                                                       \
            VEK_FAIL("TODO!");                                                                               \
        if (a->dataType != X_FLOAT || b->dataType != X_FLOAT || c->dataType != X_FLOAT)                      \
            VEK_FAIL("TODO!");                                                                               \
    } while (0)

/* the graph forms of the multiplication and the division: leadingDim indexes the size arrays */
#define VEK_CHECK_LEADING_DIM(leadingDim)                                                                    \
    VEK_CHECK((leadingDim >= 0 && leadingDim < MAX_TENSOR_DIM_NUM), "Illegal leading dimension!")

/* the graph forms: a finder's answer n is -1 or a dimension of a */
#define VEK_CHECK_FOUND_DIM(a, n)                                                                            \
    do {                                                                                                     \
        if ((n) < -1 || (n) >= (a).order)                                                                    \
            VEK_FAIL("Something is wrong!");                                                                 \
    } while (0)

#endif
