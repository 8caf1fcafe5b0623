/*
 * Joins a fixed 2 x 1 tensor with a second tensor through _ConcatenateSolely and compares the
 * result exactly. Each case supplies the second tensor, the dimension and the expected shape and
 * values, and CheckConcatenateSolely hands them on to CheckShapedForms.
 */
#include "TConcatenateSolely.h"

#include "../tensor/core/shape/ConcatenateSolely.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* x1 (2 x 1 = 0, 1) and x2 joined along dim into t by _ConcatenateSolely */
bool CheckConcatenateSolely(const Shape& x2Shape, const float* x2, int dim, const Shape& tShape,
                            const float* answer)
{
    const float x1[2] = {0, 1};
    return CheckShapedForms(
        {{{2, 1}, x1}, {x2Shape, x2}}, true, EXACTLY,
        {{tShape, answer, [dim](const XList& in, XTensor* t) { _ConcatenateSolely(&in, t, dim); }, nullptr}});
}

} // namespace

bool TestConcatenateSolely1()
{
    const float x2[2] = {2, 3};
    // Along dimension 1 the rows are extended: row 0 becomes 0, 2 and row 1 becomes 1, 3.
    const float answer[4] = {0, 2, 1, 3};
    return CheckConcatenateSolely({2, 1}, x2, 1, {2, 2}, answer);
}

bool TestConcatenateSolely2()
{
    const float x2[2] = {2, 3};
    const float answer[4] = {0, 1, 2, 3};
    return CheckConcatenateSolely({2, 1}, x2, 0, {4, 1}, answer);
}

bool TestConcatenateSolely3()
{
    const float x2[4] = {2, 3, 4, 5};
    // The joined sizes are 1 and 2, so each row takes one value of x1, then two of x2: 0, 2, 3 and
    // 1, 4, 5.
    const float answer[6] = {0, 2, 3, 1, 4, 5};
    return CheckConcatenateSolely({2, 2}, x2, 1, {2, 3}, answer);
}

bool TestConcatenateSolely()
{
    return RunTestGroup(
        "[TEST CONCATENATESOLELY] concatenate a list of tensors along a given dimension \n",
        {{1, TestConcatenateSolely1}, {2, TestConcatenateSolely2}, {3, TestConcatenateSolely3}});
}

} // namespace vek
