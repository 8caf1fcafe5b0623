#include "TMerge.h"

#include "../tensor/core/shape/Merge.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* the forms of the merge of the single input into t */
ShapedForms TensorMerge(const Shape& tShape, const float* answer, int whereToMerge, int leadingDim)
{
    return {tShape, answer,
            [=](const XList& in, XTensor* t) { _Merge(CaseItem(in, 0), t, whereToMerge, leadingDim); },
            [=](const XList& in) { return Merge(*CaseItem(in, 0), whereToMerge, leadingDim); }};
}

/* a = 0 .. 7 and b = 0, -1, .., -7, both 2 x 4, merged as a list along whereToMerge into t */
bool CheckListMerge(const Shape& tShape, const float* answer, int whereToMerge)
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const float b[8] = {0, -1, -2, -3, -4, -5, -6, -7};
    return CheckShapedForms(
        {{{2, 4}, a}, {{2, 4}, b}}, true, EXACTLY,
        {{tShape, answer, [=](const XList& in, XTensor* t) { _Merge(&in, t, whereToMerge); },
          [=](const XList& in) { return Merge(in, whereToMerge); }}});
}

} // namespace

/* the two dimensions of a matrix merged into one */
bool TestMerge1()
{
    const float s[6] = {0, 1, 2, 3, 4, 5};
    return CheckShapedForms({{{2, 3}, s}}, true, EXACTLY, {TensorMerge({6}, s, 1, 0)});
}

/* the leading dimension's index is the major part of the merged index */
bool TestMerge2()
{
    const float s[12] = {0, 1, 2, 4, 5, 6, -1, 2, 3, -4, -5, -6};
    const float answer2[12] = {0, 1, 2, -1, 2, 3, 4, 5, 6, -4, -5, -6};
    return CheckShapedForms({{{2, 2, 3}, s}}, true, EXACTLY,
                            {TensorMerge({4, 3}, s, 1, 0), TensorMerge({2, 6}, answer2, 2, 0)});
}

bool TestMerge3()
{
    const float answer[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, -1, -2, -3, -4, -5, -6, -7};
    return CheckListMerge({4, 4}, answer, 0);
}

bool TestMerge4()
{
    const float answer[16] = {0, 1, 2, 3, 0, -1, -2, -3, 4, 5, 6, 7, -4, -5, -6, -7};
    return CheckListMerge({2, 8}, answer, 1);
}

bool TestMerge()
{
    return RunTestGroup("[TEST MERGE] transform a tensor by merging it alone with a dimension or merge small "
                        "tensors into a big tensor\n",
                        {{1, TestMerge1}, {2, TestMerge2}, {3, TestMerge3}, {4, TestMerge4}});
}

} // namespace vek
