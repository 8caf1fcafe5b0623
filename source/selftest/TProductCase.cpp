/*
 * Runs a matrix product on freshly made tensors and compares each form given with one answer. The
 * small-product check picks the operands for the transposition and passes on a single form.
 */
#include "TProductCase.h"

namespace vek {

bool CheckProductForms(const Shape& aShape, const float* aValues, const Shape& bShape, const float* bValues,
                       const Shape& cShape, const float* answer, const ProductForms& forms)
{
    XTensor* a = NewCaseTensor(aShape, aValues);
    XTensor* b = NewCaseTensor(bShape, bValues);
    XTensor* c = NewCaseTensor(cShape);
    XTensor result;

    c->SetZeroAll();
    forms.into(a, b, c);
    bool ok = Matches(*c, answer, EXACTLY);
    // Both forms read the same a and b, so the first must leave them unchanged. An empty function
    // tests false here.
    if (forms.graph) {
        result = forms.graph(*a, *b);
        ok = ok && Matches(result, answer, EXACTLY);
    }

    delete a;
    delete b;
    delete c;
    return ok;
}

bool CheckSmallProduct(
    MATRIX_TRANS_TYPE transposedA,
    const std::function<void(const XTensor*, MATRIX_TRANS_TYPE, const XTensor*, XTensor*)>& into)
{
    const bool transposed = transposedA == X_TRANSPOSED;
    // Either layout of a yields the same answer, whose first entry is 1 * 0 + 2 * 1 + 3 * 2 = 8.
    return CheckProductForms(
        transposed ? Shape{3, 2} : Shape{2, 3}, transposed ? kProductATransposed : kProductA, {3, 2},
        kProductB, {2, 2}, kProductAnswer,
        {[&](const XTensor* a, const XTensor* b, XTensor* c) { into(a, transposedA, b, c); }, nullptr});
}

} // namespace vek
