#include "TUnsqueeze.h"

#include "../tensor/core/shape/Unsqueeze.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* the forms of inserting dimension dim of size 2 into the single input */
ShapedForms UnsqueezeForms(const Shape& tShape, const float* answer, int dim)
{
    return {tShape, answer, [=](const XList& in, XTensor* t) { _Unsqueeze(CaseItem(in, 0), t, dim, 2); },
            [=](const XList& in) { return Unsqueeze(*CaseItem(in, 0), dim, 2); }};
}

} // namespace

/* inserting dimension 1 repeats each row, inserting the last dimension each element */
bool TestUnsqueeze1()
{
    const float s[6] = {0, 1, 2, 3, 4, 5};
    const float answer1[12] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5};
    const float answer2[12] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    return CheckShapedForms({{{2, 3}, s}}, true, EXACTLY,
                            {UnsqueezeForms({2, 2, 3}, answer1, 1), UnsqueezeForms({2, 3, 2}, answer2, 2)});
}

bool TestUnsqueeze()
{
    return RunTestGroup("[TEST Unsqueeze] insert a dimension by copying the blocks for x times\n",
                        {{1, TestUnsqueeze1}});
}

} // namespace vek
