/*
 * Subtracts a scaled tensor from another, element by element. Sub first asks GetSubDimIndex
 * whether b runs along one dimension of a and hands such pairs to SubDim; the others reach _Sub
 * inside GraphForm.
 */
#include "Sub.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "ElementWise.h"
#include "SubDim.h"

namespace vek {

void _Sub(const XTensor* a, const XTensor* b, XTensor* c, float beta)
{
    VEK_CHECK_ADDITION_OPERANDS(a, b, c);
    // The operand check above still applies to device tensors; one devID >= 0 is enough to leave c
    // unwritten.
    if (a->devID >= 0 || b->devID >= 0 || c->devID >= 0)
        return;
    VEK_CHECK_ADDITION_DATA(a, b, c);

    const float* ap = static_cast<const float*>(a->data);
    const float* bp = static_cast<const float*>(b->data);
    float* cp = static_cast<float*>(c->data);
    // There is no shortcut for beta 0 as in _Sum, so a NaN in b still reaches c through NaN * 0.
    SubLoop(ap, bp, cp, a->unitNum, beta);
}

void _SubMe(XTensor* a, const XTensor* b, float beta)
{
    _Sub(a, b, a, beta);
}

XTensor Sub(const XTensor& a, const XTensor& b, float beta)
{
    /* n >= 0: b runs along dimension n of a */
    const int n = GetSubDimIndex(a, b);
    VEK_CHECK_FOUND_DIM(a, n);
    if (n >= 0)
        return SubDim(a, b, n, beta);
    return GraphForm(
        a, [&](XTensor* c) { _Sub(&a, &b, c, beta); }, M_SUB, {&a, &b}, beta);
}

int GetSubDimIndex(const XTensor& a, const XTensor& b)
{
    return FindDimIndex(a, b);
}

} // namespace vek
