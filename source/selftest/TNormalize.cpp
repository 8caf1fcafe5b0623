/*
 * Checks normalisation with a given mean and variance in three forms on one set of operands, built
 * by hand because the operation takes more inputs than the unary and binary case runners.
 */
#include "TNormalize.h"

#include "../tensor/core/math/Normalize.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* (x(i, j) - mean(j)) / sqrt(var(j)) * scale + shift over dimension 0 of a 2 x 3 input, epsilon 0 */
bool TestNormalize1()
{
    const float inputData[6] = {1, 2, 3, 1.5F, 2.5F, 3.5F};
    const float meanData[3] = {1, 1.5F, 2};
    const float varData[3] = {1, 1, 4};
    const float scaleData[6] = {1, 1, 1, 1, 1, 1};
    // The last entry is (3.5 - 2) / sqrt(4) = 0.75; the scale of ones and shift of zeros leave it
    // unchanged.
    const float answer[6] = {0, 0.5F, 0.5F, 0.5F, 1, 0.75F};

    XTensor* input = NewCaseTensor({2, 3}, inputData);
    XTensor* output = NewCaseTensor({2, 3});
    // The in-place form overwrites its operand, so it gets its own copy and the other two forms
    // still read the original input.
    XTensor* me = NewCaseTensor({2, 3}, inputData);
    XTensor* mean = NewCaseTensor({3}, meanData);
    XTensor* var = NewCaseTensor({3}, varData);
    XTensor* scale = NewCaseTensor({2, 3}, scaleData);
    XTensor* shift = NewCaseTensor({2, 3});
    XTensor result;

    output->SetZeroAll();
    // The shift is an operand made without values, so it must be zeroed before the first call
    // reads it.
    shift->SetZeroAll();
    _Normalize(input, output, 0, mean, var, scale, shift, 0.0F);
    _NormalizeMe(me, 0, mean, var, scale, shift, 0.0F);
    result = Normalize(*input, 0, *mean, *var, *scale, *shift, 0.0F);
    const bool ok = Matches(*output, answer, Within(1e-4F)) && Matches(*me, answer, Within(1e-4F)) &&
                    Matches(result, answer, Within(1e-4F));

    delete input;
    delete output;
    delete me;
    delete mean;
    delete var;
    delete scale;
    delete shift;
    return ok;
}

bool TestNormalize()
{
    return RunTestGroup("[TEST NORMALIZE] normalized the data with normal distribution \n",
                        {{1, TestNormalize1}});
}

} // namespace vek
