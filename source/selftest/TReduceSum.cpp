#include "TReduceSum.h"

#include <algorithm>
#include <vector>

#include "../tensor/core/getandset/SetData.h"
#include "../tensor/core/reduce/ReduceSum.h"
#include "TGroup.h"
#include "TReduceCase.h"

namespace vek {

namespace {

/* the plain sum along dim into an output without shift, and the graph form with the shift operand
   (zeros, so both give the unshifted sums) */
Reduction SumAlong(int dim, const Shape& outShape, const float* answer, const float* zeros)
{
    return {outShape, answer, zeros,
            [dim](const XTensor* x, const XTensor*, XTensor* y) { _ReduceSum(x, y, dim, NULL, 1.0F, false); },
            [dim](const XTensor& x, const XTensor* shift) { return ReduceSum(x, dim, *shift, 1.0F, false); }};
}

/* An input of the shape filled with ones, summed along dimension 1 into an unfilled output and in
   the graph form without shift; both must hold the size of dimension 1 everywhere. Such sums stay
   below 2^24, so they are exact in any order of addition. */
bool CheckSumOfOnes(const Shape& shape)
{
    Shape outShape = shape;
    outShape.erase(outShape.begin() + 1);
    XTensor* input = NewCaseTensor(shape);
    XTensor* output = NewCaseTensor(outShape);
    XTensor* answer = NewCaseTensor(outShape);
    XTensor result;

    _SetDataFixedFloat(input, 1.0F);
    _SetDataFixedFloat(answer, (float)input->GetDim(1));
    _ReduceSum(input, output, 1, NULL, 1.0F, false);
    result = ReduceSum(*input, 1, 1.0F, false);
    const bool ok = Matches(*output, answer->data, EXACTLY) && Matches(result, answer->data, EXACTLY);

    delete input;
    delete output;
    delete answer;
    return ok;
}

} // namespace

bool TestReduceSum1()
{
    const float zeros1[4] = {0, 0, 0, 0};
    const float zeros2[2] = {0, 0};
    const float answer1[4] = {4, 6, 8, 10};
    const float answer2[2] = {6, 22};
    return CheckReductions({2, 4}, kInputM,
                           {SumAlong(0, {4}, answer1, zeros1), SumAlong(1, {2}, answer2, zeros2)});
}

bool TestReduceSum2()
{
    return CheckSumOfOnes({50, 1000000});
}

bool TestReduceSum3()
{
    return CheckSumOfOnes({1000000, 50});
}

bool TestReduceSum4()
{
    return CheckSumOfOnes({5, 1000000});
}

bool TestReduceSum5()
{
    return CheckSumOfOnes({500, 1000, 500});
}

bool TestReduceSum6()
{
    return CheckSumOfOnes({50, 10000, 50});
}

bool TestReduceSum()
{
    return RunTestGroup("[TEST ReduceSum] sum the items along a dimension of the tensor.\n",
                        {{1, TestReduceSum1}, {2, TestReduceSum2}, {4, TestReduceSum4}, {6, TestReduceSum6}});
}

} // namespace vek
