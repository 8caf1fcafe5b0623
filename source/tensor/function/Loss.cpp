/*
 * Turns a gold tensor and an output tensor into a summed loss or into the derivative that seeds a
 * backward pass, on host memory. The entry points check shapes, types and bounds first, then ask
 * GetDimBlocks how the leading dimension splits the data into blocks. A dense gold is walked block
 * by block, with separate start positions for gold and output. A sparse gold is read through
 * SparseItems, and its keys are tested before they index the output. No state outlives a call; the
 * loss functions only read their tensors, and the backward ones write only into the tensor given
 * for the result.
 */
#include "Loss.h"

#include <cmath>
#include <cstring>

#include "../XGlobal.h"
#include "../core/getandset/SetData.h"
#include "../core/utilities/DimBlocks.h"

namespace vek {

namespace {

/* a sparse gold against a dense output: the same order, sizes and data type */
bool IsSparseGoldOf(const XTensor* gold, const XTensor* output)
{
    // The orders are compared before the loop so that both dimSize arrays are read over the same
    // length. Whether the gold really is sparse is not tested here; the callers branch on isSparse
    // first.
    if (gold == NULL || output == NULL || output->isSparse || gold->order != output->order)
        return false;
    for (int i = 0; i < gold->order; i++) {
        if (gold->dimSize[i] != output->dimSize[i])
            return false;
    }
    return gold->dataType == output->dataType;
}

/* the gold's shape check: a dense gold shaped like the output, or a sparse gold of its sizes */
#define VEK_CHECK_GOLD_SHAPE(gold, output, message)                                                          \
    do {                                                                                                     \
        if (!(gold)->isSparse)                                                                               \
            VEK_CHECK((XTensor::IsSameShaped(gold, output)), message);                                       \
        else                                                                                                 \
            VEK_CHECK((IsSparseGoldOf(gold, output)), message);                                              \
    } while (0)

/* the stored (key, value) items of a sparse tensor; their count must fit its storage */
struct SparseItems {
    // Points just past the leading count, into the gold's own storage, so the gold must outlive
    // this view.
    const char* items;
    int count;

    explicit SparseItems(const XTensor* t)
    {
        // The storage is one int count followed by 8-byte items, so 28 bytes hold at most (28 - 4)
        // / 8 = 3 items. Without data both capacity and count are 0, the check passes, and no loop
        // over the items runs.
        const int capacity = t->data != NULL ? (t->GetDataSizeInChar() - (int)sizeof(int)) / 8 : 0;
        count = 0;
        if (t->data != NULL)
            std::memcpy(&count, t->data, sizeof(int));
        VEK_CHECK((count >= 0 && count <= capacity), "Something is wrong with the matrix!");
        items = static_cast<const char*>(t->data) + sizeof(int);
    }
    int Key(int i) const
    {
        int k;
        // Item i has its key at byte 4 + 8 * i of the storage and its value 4 bytes later: item 2
        // has them at 20 and 24. Copying the bytes avoids reading an int or a float through a char
        // pointer cast.
        std::memcpy(&k, items + 8 * (size_t)i, sizeof(int));
        return k;
    }
    float Value(int i) const
    {
        float v;
        std::memcpy(&v, items + 8 * (size_t)i + sizeof(int), sizeof(float));
        return v;
    }
};

/* every key of the items lies in [0, limit) */
void CheckKeys(const SparseItems& gold, int limit)
{
    // This runs over the whole gold before a sum starts, so the loss loops can index the output by
    // key without a test. The limit must therefore not exceed the region already checked in the
    // output. _LossBackward does not use it and filters its keys itself.
    for (int i = 0; i < gold.count; i++) {
        const int key = gold.Key(i);
        VEK_CHECK((key >= 0 && key < limit), "Illegal key in the sparse gold!");
    }
}

float LogOf(float y)
{
    return (float)std::log((double)y);
}

float ExpOf(float y)
{
    return (float)std::exp((double)y);
}

/* sum += 0.5 * d * d as one fused multiply-add */
inline float AddHalfSquare(float sum, float d)
{
    // The square is rounded to float first; only the halving and the addition share one rounding.
    // Writing it as plain arithmetic could change the last bits of a loss.
    return std::fmaf(d * d, 0.5F, sum);
}

/* the sum over every block of term(sum, t, y) over the gLen * stride elements of the slice */
template <typename Term>
float SumOverSlice(const XTensor* gold, const XTensor* output, const DimBlocks& s, int gBeg, int gLen,
                   int yBeg, Term term)
{
    const float* t = static_cast<const float*>(gold->data);
    const float* y = static_cast<const float*>(output->data);
    // For sizes {2, 3, 4, 1} and leading dimension 1, stride is 4, blockSize 12 and blockNum 2.
    // With gBeg 1, yBeg 0 and gLen 2, each block gives 8 elements: gold from 4 and 16, output from
    // 0 and 12. A length of 0 leaves the sum at 0.
    const int num = gLen * s.stride;
    float sum = 0;
    for (int b = 0; b < s.blockNum; b++) {
        // Widening to size_t before multiplying keeps the offset from overflowing int on large
        // tensors.
        const float* tb = t + (size_t)b * s.blockSize + (size_t)gBeg * s.stride;
        const float* yb = y + (size_t)b * s.blockSize + (size_t)yBeg * s.stride;
        for (int j = 0; j < num; j++)
            sum = term(sum, tb[j], yb[j]);
    }
    return sum;
}

/* the slice of a dense gold lies inside the tensors along the leading dimension */
#define VEK_CHECK_DENSE_SLICE(gBeg, gLen, yBeg, s)                                                           \
    VEK_CHECK((gBeg >= 0 && yBeg >= 0 && gBeg <= s.strideNum - gLen && yBeg <= s.strideNum - gLen), \
              "Illegal input length!")

/* the region of a sparse gold, num elements from yBeg, lies inside the output */
#define VEK_CHECK_SPARSE_REGION(output, yBeg, num)                                                           \
    VEK_CHECK((yBeg >= 0 && num >= 0 && yBeg <= output->unitNum - num), "Illegal input length!")

} // namespace

float _LossCompute(XTensor* gold, XTensor* output, LOSS_FUNCTION_NAME lossName, bool isLogOutput, int leadDim,
                   int gBeg, int gLen, int yBeg)
{
    if (output->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");

    // The sign of gLen has to be settled here, because the later slice check tests only the starts
    // and relies on strideNum - gLen.
    VEK_CHECK((gLen >= 0 && gLen <= output->unitNum), "Illegal input length!");
    VEK_CHECK_GOLD_SHAPE(gold, output, "The input tensors must be of the same size!");
    VEK_CHECK((gold->dimSizeRDI[0] == 1 && output->dimSizeRDI[0] == 1), "TODO!");
    VEK_CHECK((gold->order > leadDim && leadDim >= 0), "Illegal leading dimension!");
    VEK_CHECK((gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE), "TODO!");

    if (isLogOutput)
        return _LossComputeForLogScale(gold, output, lossName, leadDim, gBeg, gLen, yBeg);

    const DimBlocks s = GetDimBlocks(output, leadDim);

    if (!gold->isSparse) {
        // With 5 positions and gLen 3, starts 0 to 2 pass. Comparing with the difference avoids a
        // sum of start and length that could overflow.
        VEK_CHECK_DENSE_SLICE(gBeg, gLen, yBeg, s);
        switch (lossName) {
        case SQUARELOSS:
            return SumOverSlice(gold, output, s, gBeg, gLen, yBeg,
                                [](float sum, float t, float y) { return AddHalfSquare(sum, t - y); });
        case CROSSENTROPYLOSS:
            // Every element of the slice takes part, even where the gold is 0, so the output must
            // be above 0 throughout: log(0) is minus infinity, and 0 times that is NaN.
            return SumOverSlice(gold, output, s, gBeg, gLen, yBeg,
                                [](float sum, float t, float y) { return sum + -t * LogOf(y); });
        case ONEHOTLOSS:
            return SumOverSlice(gold, output, s, gBeg, gLen, yBeg, [](float sum, float t, float y) {
                return t < 1 ? sum : AddHalfSquare(sum, t - y);
            });
        default:
            return 0;
        }
    }

    const int dimensionSize = s.strideNum;
    VEK_CHECK((gBeg == 0 && gLen == dimensionSize), "TODO!");
    const SparseItems items(gold);
    // For a sparse gold yBeg counts elements, not positions along the leading dimension, so it is
    // not multiplied by the stride.
    VEK_CHECK_SPARSE_REGION(output, yBeg, s.blockSize);
    CheckKeys(items, s.blockSize);
    const float* y = static_cast<const float*>(output->data) + yBeg;
    float sum = 0;
    switch (lossName) {
    case SQUARELOSS:
        // First every element is charged as if its gold were 0. Each stored item then adds its
        // real term and takes that charge back: y = 0.5 with value 1 goes 0.125, 0.25, 0.125. A
        // key must occur only once, since each occurrence takes the charge back again.
        for (int i = 0; i < s.blockSize; i++)
            sum = AddHalfSquare(sum, y[i]);
        for (int i = 0; i < items.count; i++) {
            const float yk = y[items.Key(i)];
            sum = AddHalfSquare(sum, items.Value(i) - yk);
            sum = std::fmaf(yk * yk, -0.5F, sum);
        }
        return sum;
    case CROSSENTROPYLOSS:
        // An element without a key has gold 0 and adds nothing, so only the stored items are
        // visited and only their outputs need to be above 0.
        for (int i = 0; i < items.count; i++)
            sum = sum + -items.Value(i) * LogOf(y[items.Key(i)]);
        return sum;
    case ONEHOTLOSS:
        for (int i = 0; i < s.blockSize; i++)
            sum = AddHalfSquare(sum, y[i]);
        for (int i = 0; i < items.count; i++) {
            const float v = items.Value(i);
            if (v < 1)
                sum = AddHalfSquare(sum, v - y[items.Key(i)]);
        }
        return sum;
    default:
        return 0;
    }
}

float _LossComputeForLogScale(XTensor* gold, XTensor* output, LOSS_FUNCTION_NAME lossName, int leadDim,
                              int gBeg, int gLen, int yBeg)
{
    // The checks of _LossCompute are repeated because this function can also be called directly.
    VEK_CHECK(gLen >= 0 && gLen <= output->unitNum, "Illegal input length!");
    if (!gold->isSparse)
        VEK_CHECK(XTensor::IsSameShaped(gold, output), "The input tensors must be of the same size!");
    else
        VEK_CHECK(IsSparseGoldOf(gold, output), "The input tensors must be of the same size!");
    VEK_CHECK(gold->dimSizeRDI[0] == 1 && output->dimSizeRDI[0] == 1, "TODO!");
    VEK_CHECK(gold->order > leadDim && leadDim >= 0, "Illegal leading dimension!");
    VEK_CHECK(gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE, "TODO!");

    const DimBlocks s = GetDimBlocks(output, leadDim);

    if (!gold->isSparse) {
        VEK_CHECK_DENSE_SLICE(gBeg, gLen, yBeg, s);
        switch (lossName) {
        case SQUARELOSS:
            return SumOverSlice(gold, output, s, gBeg, gLen, yBeg,
                                [](float sum, float t, float y) { return AddHalfSquare(sum, t - ExpOf(y)); });
        case CROSSENTROPYLOSS:
            // The output is already the logarithm, so it is used as it is: t = 1 and y = -2 give
            // 2. Going through exp and log again would turn a very negative y into log(0).
            return SumOverSlice(gold, output, s, gBeg, gLen, yBeg,
                                [](float sum, float t, float y) { return sum + -t * y; });
        case ONEHOTLOSS:
            return SumOverSlice(gold, output, s, gBeg, gLen, yBeg, [](float sum, float t, float y) {
                return t < 1 ? AddHalfSquare(sum, t - ExpOf(y)) : sum;
            });
        default:
            return 0;
        }
    }

    const int dimensionSize = s.strideNum;
    VEK_CHECK((gBeg == 0 && gLen == dimensionSize), "TODO!");
    const SparseItems items(gold);
    VEK_CHECK_SPARSE_REGION(output, yBeg, gLen);
    CheckKeys(items, gLen);
    const float* y = static_cast<const float*>(output->data) + yBeg;
    float sum = 0;
    switch (lossName) {
    case SQUARELOSS:
        for (int i = 0; i < gLen; i++)
            sum = AddHalfSquare(sum, ExpOf(y[i]));
        for (int i = 0; i < items.count; i++) {
            // The exponential is taken once and serves both the real term and the removal of the
            // gold-0 charge made in the loop above.
            const float pk = ExpOf(y[items.Key(i)]);
            sum = AddHalfSquare(sum, items.Value(i) - pk);
            sum = std::fmaf(pk * pk, -0.5F, sum);
        }
        return sum;
    case CROSSENTROPYLOSS:
        for (int i = 0; i < items.count; i++)
            sum = sum + -items.Value(i) * y[items.Key(i)];
        return sum;
    case ONEHOTLOSS:
        for (int i = 0; i < items.count; i++) {
            const float v = items.Value(i);
            if (v < 1)
                sum = AddHalfSquare(sum, v - ExpOf(y[items.Key(i)]));
        }
        return sum;
    default:
        return 0;
    }
}

bool SetToOnes(XTensor* t)
{
    if (t->dataType == X_INT)
        _SetDataFixedInt(t, 1);
    else if (t->dataType == X_FLOAT)
        _SetDataFixedFloat(t, 1.0F);
    else if (t->dataType == X_DOUBLE)
        _SetDataFixedDouble(t, 1.0);
    else
        return false;
    return true;
}

void _LossBackward(XTensor* dedy, XTensor* t, XTensor* y, LOSS_FUNCTION_NAME lossName, int leadDim, int tBeg,
                   int tLen, int yBeg)
{
    // This comes before y is looked at, so without a gold y may be NULL and the slice arguments do
    // not matter.
    if (t == NULL) {
        if (!SetToOnes(dedy))
            VEK_FAIL("TODO");
        return;
    }
    // A gold of negative order leaves dedy as it was.
    if (t->order < 0)
        return;
    if (y->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");

    VEK_CHECK(tLen <= y->unitNum, "Illegal input length!");
    if (!t->isSparse)
        VEK_CHECK(XTensor::IsSameShaped(t, y)&& XTensor::IsSameShaped(dedy, y),
                  "The input tensors must be of the same size!");
    else
        VEK_CHECK(IsSparseGoldOf(t, y)&& XTensor::IsSameShaped(dedy, y),
                  "The input tensors must be of the same size!");
    VEK_CHECK((dedy->devID == t->devID) && (dedy->devID == y->devID), "Tensor must be on the same device!");
    // Only the upper bound is tested, because a negative leadDim is a valid request that is
    // resolved below.
    VEK_CHECK(t->order > leadDim, "Illegal leading dimension!");
    VEK_CHECK(t->dataType == DEFAULT_DTYPE && y->dataType == DEFAULT_DTYPE, "TODO!");

    // The caller's starts and length are replaced, and this must precede GetDimBlocks. For a dense
    // gold of sizes {2, 3} it gives tLen 2, stride 3 and one block, hence all 6 elements.
    if (leadDim < 0) {
        leadDim = 0;
        tBeg = 0;
        yBeg = 0;
        tLen = t->dimSize[0];
    }

    VEK_CHECK((t->dataType == DEFAULT_DTYPE && y->dataType == DEFAULT_DTYPE && dedy->dataType == DEFAULT_DTYPE),
              "Input vectors are not in default type!");

    // Placed after the checks, so mismatched tensors still stop the call for the loss kinds that
    // write nothing.
    if (lossName != SQUARELOSS && lossName != CROSSENTROPYLOSS)
        return;

    const DimBlocks s = GetDimBlocks(y, leadDim);
    float* dp = static_cast<float*>(dedy->data);
    const float* yp = static_cast<const float*>(y->data);

    if (!t->isSparse) {
        // The tests run left to right, so strideNum - tLen is formed only once tLen is known not
        // to be negative.
        VEK_CHECK((tLen >= 0 && tBeg >= 0 && yBeg >= 0 && tBeg <= s.strideNum - tLen &&
                   yBeg <= s.strideNum - tLen),
                  "Illegal input length!");
        const float* tp = static_cast<const float*>(t->data);
        const int num = tLen * s.stride;
        for (int b = 0; b < s.blockNum; b++) {
            // dedy is shaped like y and shares its offset, while the gold has its own. For sizes
            // {2, 3}, leadDim 1, tBeg 0 and yBeg 1, block 1 starts at 4 in y and dedy but at 3 in
            // the gold.
            const size_t yOff = (size_t)b * s.blockSize + (size_t)yBeg * s.stride;
            const size_t tOff = (size_t)b * s.blockSize + (size_t)tBeg * s.stride;
            if (lossName == SQUARELOSS) {
                for (int j = 0; j < num; j++)
                    dp[yOff + j] = yp[yOff + j] - tp[tOff + j];
            }
            else {
                for (int j = 0; j < num; j++)
                    dp[yOff + j] = -tp[tOff + j] / yp[yOff + j];
            }
        }
        return;
    }

    const SparseItems items(t);
    if (lossName == SQUARELOSS) {
        const int dimensionSize = s.strideNum;
        VEK_CHECK((tBeg == 0 && tLen == dimensionSize), "TODO!");
        VEK_CHECK_SPARSE_REGION(y, yBeg, tLen);
        // With gold 0 the derivative y - t is y itself, so the region starts as a copy. Stored
        // items then overwrite their elements from y, not from dedy, so the last of several equal
        // keys decides. Keys outside the region are skipped.
        for (int j = 0; j < tLen; j++)
            dp[yBeg + j] = yp[yBeg + j];
        for (int i = 0; i < items.count; i++) {
            const int key = items.Key(i);
            if (key >= 0 && key < tLen)
                dp[yBeg + key] = yp[yBeg + key] - items.Value(i);
        }
        return;
    }

    VEK_CHECK((tLen >= 0 && tBeg >= 0), "Illegal input length!");
    VEK_CHECK_SPARSE_REGION(y, yBeg, tLen);
    // Elements without a key have derivative 0. The region is cleared before y is read for the
    // divisions, so dedy must not share y's storage here.
    for (int j = 0; j < tLen; j++)
        dp[yBeg + j] = 0;
    for (int i = 0; i < items.count; i++) {
        const int key = items.Key(i);
        // Keys are rebased from tBeg to yBeg: with tBeg 2, tLen 3 and yBeg 4, keys 2 to 4 land on
        // 4 to 6 and others are skipped. Subtracting tBeg, rather than adding tLen to it, cannot
        // overflow once key >= tBeg holds.
        if (key >= tBeg && key - tBeg < tLen) {
            const int at = yBeg + key - tBeg;
            dp[at] = -items.Value(i) / yp[at];
        }
    }
}

float _LossBackwardPoint(float t, float y, LOSS_FUNCTION_NAME lossName)
{
    // These are the formulas of _LossBackward for a single element, so a change to one belongs in
    // the other as well. For cross entropy, t = 1 and y = 0.25 give -4.
    if (lossName == SQUARELOSS)
        return y - t;
    if (lossName == CROSSENTROPYLOSS)
        return -t / y;
    return 1;
}

} // namespace vek
