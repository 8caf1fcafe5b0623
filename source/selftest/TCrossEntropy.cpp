/*
 * Compares cross entropy losses with precomputed values, within 1e-4. The cases build small output
 * and gold tensors, call _CrossEntropyFast and in two cases also _CrossEntropy, and delete what
 * they built. A loss is the sum over a vector of -gold * log(output), read either per vector from
 * a loss tensor or as one sum or mean. The outputs go into the logarithm as given, without being
 * normalized first.
 */
#include "TCrossEntropy.h"

#include <cmath>

#include "../tensor/core/math/ScaleAndShift.h"
#include "../tensor/function/CrossEntropy.h"
#include "TGroup.h"

namespace vek {

namespace {

// The caller owns the tensor and must delete it.
XTensor* NewFloatTensor(int rows, int cols)
{
    const int dims[2] = {rows, cols};
    return NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
}

/* a zeroed gold with 1.0 at (i, hot[i]) for each row i */
XTensor* NewOneHotGold(int rows, int cols, const int* hot)
{
    // hot needs at least rows entries, each from 0 to cols - 1, because it is used directly as a
    // column index. The zeroing must come before the ones are set, or it would erase them.
    XTensor* gold = NewFloatTensor(rows, cols);
    gold->SetZeroAll();
    for (int i = 0; i < rows; i++)
        gold->Set2D(1.0F, i, hot[i]);
    return gold;
}

bool Near(float value, float answer)
{
    // A NaN loss fails here, since a comparison with NaN is false.
    return std::fabs(value - answer) < 1e-4F;
}

} // namespace

/* a uniform output against a half-and-half gold: the loop form's per-vector loss and the
   tensor form's sum are both -log(0.25) */
bool TestCrossEntropy1()
{
    const float outputData[4] = {0.25F, 0.25F, 0.25F, 0.25F};
    // Two classes carry 0.5 each, so the loss is 2 * 0.5 * 1.3863 = 1.3863; the zero entries add
    // nothing.
    const float goldData[4] = {0.5F, 0.5F, 0, 0};
    XTensor* output = NewFloatTensor(1, 4);
    XTensor* gold = NewFloatTensor(1, 4);
    XTensor* loss = NewTensor1D(1, X_FLOAT, -1, NULL);
    output->SetData(outputData, 4);
    gold->SetData(goldData, 4);
    loss->SetZeroAll();

    _CrossEntropyFast(output, gold, loss, NULL, NULL, -1);
    bool ok = Near(loss->Get1D(0), 1.3863F);
    // A failed check skips the next computation but still reaches the deletes below.
    if (ok)
        ok = Near(_CrossEntropy(output, gold, LOSS_SUM, NULL, NULL, -1), 1.3863F);
    delete output;
    delete gold;
    delete loss;
    return ok;
}

/* four one-hot vectors of ten classes: the sum and the mean by both forms */
bool TestCrossEntropy2()
{
    const float outputData[40] = {0.5F, 2.6F, 0.3F, 1.7F, 0.6F, 0.1F, 0.7F, 1.3F, 0.4F, 0.6F,
                                  0.4F, 0.3F, 0.8F, 0.2F, 0.9F, 0.5F, 0.6F, 0.1F, 1.2F, 0.7F,
                                  0.9F, 0.4F, 1.1F, 0.3F, 0.2F, 1.5F, 0.8F, 0.6F, 0.5F, 0.4F,
                                  1.4F, 0.7F, 0.5F, 0.9F, 0.3F, 0.6F, 1.0F, 0.8F, 0.4F, 0.2F};
    // The picked outputs are 0.6, 0.1, 1.1 and 0.2, with losses 0.5108, 2.3026, -0.0953 and
    // 1.6094. They add up to 4.3275, and a quarter of that is the mean. An output above 1 gives a
    // negative term, so the rows need not be probabilities.
    const int hot[4] = {9, 7, 2, 9};
    XTensor* output = NewFloatTensor(4, 10);
    output->SetData(outputData, 40);
    XTensor* gold = NewOneHotGold(4, 10, hot);

    const float answers[4] = {4.3275F, 1.0818F, 4.3275F, 1.0818F};
    bool ok = Near(_CrossEntropy(output, gold, LOSS_SUM, NULL, NULL, -1), answers[0]);
    if (ok)
        ok = Near(_CrossEntropy(output, gold, LOSS_MEAN, NULL, NULL, -1), answers[1]);
    if (ok)
        ok = Near(_CrossEntropyFast(output, gold, LOSS_SUM, NULL, NULL, -1), answers[2]);
    if (ok)
        ok = Near(_CrossEntropyFast(output, gold, LOSS_MEAN, NULL, NULL, -1), answers[3]);
    delete output;
    delete gold;
    return ok;
}

/* class weights multiply each vector's loss by the weight of its gold class */
bool TestCrossEntropy3()
{
    const float outputData[16] = {0.3F, 0.2F, 0.3F, 0.2F, 0.1F, 0.4F, 0.2F, 0.3F,
                                  0.7F, 0.1F, 0.1F, 0.1F, 0.5F, 0.1F, 0.2F, 0.2F};
    const float weightData[4] = {2, 1, 5, 0};
    // The gold outputs are 0.3, 0.4, 0.1 and 0.4 times nothing but their weights: for example 2 *
    // -log(0.3) = 2.4079 and 5 * -log(0.1) = 11.5129. The weight 0 removes the last vector's loss.
    const float answer[4] = {2.4079F, 0.9163F, 11.5129F, 0};
    const int hot[4] = {0, 1, 2, 3};
    XTensor* output = NewFloatTensor(4, 4);
    output->SetData(outputData, 16);
    XTensor* gold = NewOneHotGold(4, 4, hot);
    XTensor* weight = NewTensor1D(4, X_FLOAT, -1, NULL);
    weight->SetData(weightData, 4);
    XTensor* loss = NewTensor1D(4, X_FLOAT, -1, NULL);
    loss->SetZeroAll();

    _CrossEntropyFast(output, gold, loss, weight, NULL, -1);
    const bool ok = loss->CheckData(answer, 4, 1e-4F);
    delete output;
    delete gold;
    delete weight;
    delete loss;
    return ok;
}

/* ones against twos: the mean of -2 * log(1) is 0 */
bool TestCrossEntropy4()
{
    XTensor* output = NewFloatTensor(10, 1);
    XTensor* gold = NewFloatTensor(10, 1);
    output->SetZeroAll();
    gold->SetZeroAll();
    // Scaling by 1 and shifting turns the zeros into ones here and into twos below, so both
    // tensors must be zeroed first.
    _ScaleAndShiftMe(output, 1.0F, 1.0F);
    _ScaleAndShiftMe(gold, 1.0F, 2.0F);
    const float loss = _CrossEntropyFast(output, gold, LOSS_MEAN, NULL, NULL, -1);
    delete output;
    delete gold;
    return std::fabs(loss) < 1e-4F;
}

bool TestCrossEntropy()
{
    return RunTestGroup(
        "[TEST CrossEntropy] compute the cross entropy loss and backward gradient \n",
        {{1, TestCrossEntropy1}, {2, TestCrossEntropy2}, {3, TestCrossEntropy3}, {4, TestCrossEntropy4}});
}

} // namespace vek
