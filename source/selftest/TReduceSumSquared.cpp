/*
 * Checks the shifted sum of squares along both dimensions of a 2 x 4 input; one helper wraps the
 * plain and the graph form, so a case supplies only its dimension, output shape, shift and answer.
 */
#include "TReduceSumSquared.h"

#include "../tensor/core/reduce/ReduceSumSquared.h"
#include "TGroup.h"
#include "TReduceCase.h"

namespace vek {

namespace {

/* the sums of (M - shift)^2 along dim, the shift taken at the output's position */
bool CheckSumSquared(int dim, const Shape& outShape, const float* shift, const float* answer)
{
    return CheckReductions(
        {2, 4}, kInputM,
        {{outShape, answer, shift,
          [dim](const XTensor* x, const XTensor* s, XTensor* y) { _ReduceSumSquared(x, y, dim, s); },
          [dim](const XTensor& x, const XTensor* s) { return ReduceSumSquared(x, dim, *s); }}});
}

} // namespace

bool TestReduceSumSquared1()
{
    // one shift per column: column 0 gives (0 - 1)^2 + (4 - 1)^2 = 10
    const float shift[4] = {1, -1, -1, 0};
    const float answer[4] = {10, 40, 58, 58};
    return CheckSumSquared(0, {4}, shift, answer);
}

bool TestReduceSumSquared2()
{
    // one shift per row: row 0 gives 1 + 4 + 9 + 16 = 30
    const float shift[2] = {-1, 1};
    const float answer[2] = {30, 86};
    return CheckSumSquared(1, {2}, shift, answer);
}

bool TestReduceSumSquared()
{
    return RunTestGroup("[TEST ReduceSumSquared] squared sum of the items along a dimension of the tensor\n",
                        {{1, TestReduceSumSquared1}, {2, TestReduceSumSquared2}});
}

} // namespace vek
