/*
 * Tests joining two small matrices, varying the dimension, the width of the second input and the
 * call form. CheckConcatenate wraps the chosen calls in one ShapedForms and leaves running and
 * comparing to CheckShapedForms.
 */
#include "TConcatenate.h"

#include "../tensor/core/shape/Concatenate.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

const float X1[2] = {0, 1};

/* x1 (2 x 1 = 0, 1) and x2 joined along dim into t, by the list forms or the two-tensor forms */
bool CheckConcatenate(const Shape& x2Shape, const float* x2, int dim, const Shape& tShape,
                      const float* answer, bool twoTensorForms)
{
    // Both functions start empty and whichever branch runs sets the pair.
    ShapedForms forms = {tShape, answer, nullptr, nullptr};
    if (twoTensorForms) {
        forms.into = [dim](const XList& in, XTensor* t) {
            _Concatenate(CaseItem(in, 0), CaseItem(in, 1), t, dim);
        };
        forms.graph = [dim](const XList& in) { return Concatenate(*CaseItem(in, 0), *CaseItem(in, 1), dim); };
    }
    else {
        forms.into = [dim](const XList& in, XTensor* t) { _Concatenate(&in, t, dim); };
        forms.graph = [dim](const XList& in) { return Concatenate(in, dim); };
    }
    // Joining only moves values, so the comparison can be exact.
    return CheckShapedForms({{{2, 1}, X1}, {x2Shape, x2}}, true, EXACTLY, {forms});
}

const float X2_NARROW[2] = {2, 3};
const float X2_WIDE[4] = {2, 3, 4, 5};

} // namespace

bool TestConcatenate1()
{
    // Along dimension 1 the rows alternate between inputs: 0 then 2, 1 then 3.
    const float answer[4] = {0, 2, 1, 3};
    return CheckConcatenate({2, 1}, X2_NARROW, 1, {2, 2}, answer, false);
}

bool TestConcatenate2()
{
    // Along dimension 0 all of x1 comes first, then all of x2.
    const float answer[4] = {0, 1, 2, 3};
    return CheckConcatenate({2, 1}, X2_NARROW, 0, {4, 1}, answer, false);
}

bool TestConcatenate3()
{
    // With unequal widths each row takes one value from x1 and two from x2: 0 | 2, 3 and 1 | 4, 5.
    const float answer[6] = {0, 2, 3, 1, 4, 5};
    return CheckConcatenate({2, 2}, X2_WIDE, 1, {2, 3}, answer, false);
}

bool TestConcatenate4()
{
    // Same inputs and answer as case 3, so the two-tensor forms must agree with the list forms.
    const float answer[6] = {0, 2, 3, 1, 4, 5};
    return CheckConcatenate({2, 2}, X2_WIDE, 1, {2, 3}, answer, true);
}

bool TestConcatenate()
{
    return RunTestGroup(
        "[TEST CONCATENATE] concatenate a list of tensors or two tensors along a given dimension \n",
        {{1, TestConcatenate1}, {2, TestConcatenate2}, {3, TestConcatenate3}, {4, TestConcatenate4}});
}

} // namespace vek
