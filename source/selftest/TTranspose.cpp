#include "TTranspose.h"

#include "../tensor/core/shape/Transpose.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a transposed with (i, j) into b, which is made and left unfilled; within 1e-4 */
bool CheckTranspose(const Shape& aShape, const float* a, const Shape& bShape, const float* answer, int i,
                    int j)
{
    return CheckShapedForms(
        {{aShape, a}}, false, Within(1e-4F),
        {{bShape, answer, [=](const XList& in, XTensor* b) { _Transpose(CaseItem(in, 0), b, i, j); },
          [=](const XList& in) { return Transpose(*CaseItem(in, 0), i, j); }}});
}

} // namespace

bool TestTranspose1()
{
    const float a[6] = {1, 2, 3, 4, 5, 6};
    const float answer[6] = {1, 3, 5, 2, 4, 6};
    return CheckTranspose({3, 2}, a, {2, 3}, answer, 0, 1);
}

/* dimensions 0 and 2: the data is laid out with dimension 0 moved behind dimension 2,
   element (p, q, r) at (q, r, p) of a 3 x 2 x 4 layout, labelled 2 x 3 x 4 */
bool TestTranspose2()
{
    const float a[24] = {1, 2, 3, 4, 5, 6, 2, 4, 4, 7, 6, 8, 1, 2, 3, 4, 5, 6, 2, 4, 4, 7, 6, 8};
    const float answer[24] = {1, 2, 1, 2, 2, 4, 2, 4, 3, 4, 3, 4, 4, 7, 4, 7, 5, 6, 5, 6, 6, 8, 6, 8};
    return CheckTranspose({4, 3, 2}, a, {2, 3, 4}, answer, 0, 2);
}

bool TestTranspose()
{
    return RunTestGroup("[TEST TRANSPOSE] tensor transposition with specified dimensions \n",
                        {{1, TestTranspose1}, {2, TestTranspose2}});
}

} // namespace vek
