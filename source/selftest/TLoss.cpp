#include "TLoss.h"

#include <cmath>

#include "../tensor/core/math/ScaleAndShift.h"
#include "../tensor/function/Loss.h"
#include "TGroup.h"

namespace vek {

namespace {

/* a zeroed 10 x 1 tensor shifted to the value */
XTensor* NewShifted(float shift)
{
    const int dims[2] = {10, 1};
    XTensor* t = NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
    t->SetZeroAll();
    _ScaleAndShiftMe(t, 1.0F, shift);
    return t;
}

/* the loss of the whole first dimension is within 1e-4 of the answer */
bool CheckLoss(XTensor* gold, XTensor* output, LOSS_FUNCTION_NAME lossName, float answer)
{
    const float loss = _LossCompute(gold, output, lossName, false, 0, 0, output->dimSize[0], 0);
    delete gold;
    delete output;
    return std::fabs(loss - answer) < 1e-4F;
}

} // namespace

/* ones against twos: half the sum of ten squared differences of 1 */
bool TestLoss1()
{
    return CheckLoss(NewShifted(2.0F), NewShifted(1.0F), SQUARELOSS, 5.0F);
}

/* ones against twos: -2 * log(1) summed */
bool TestLoss2()
{
    return CheckLoss(NewShifted(2.0F), NewShifted(1.0F), CROSSENTROPYLOSS, 0.0F);
}

/* the one-hot loss counts the two hot positions only */
bool TestLoss3()
{
    const int dims[2] = {5, 1};
    const float outputData[5] = {0.5F, 0.5F, 0.5F, 0.5F, 0.5F};
    const float goldData[5] = {1, 1, 0, 0, 0};
    XTensor* output = NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
    XTensor* gold = NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
    output->SetData(outputData, 5);
    gold->SetData(goldData, 5);
    return CheckLoss(gold, output, ONEHOTLOSS, 0.25F);
}

bool TestLoss()
{
    return RunTestGroup("[TEST Loss] compute the loss \n", {{1, TestLoss1}, {2, TestLoss2}, {3, TestLoss3}});
}

} // namespace vek
