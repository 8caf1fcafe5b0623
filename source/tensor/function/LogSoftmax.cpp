#include "LogSoftmax.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "../core/XOperation.h"
#include "../core/reduce/ReduceMax.h"
#include "Softmax.h"

namespace vek {

namespace {

inline float Floored(double logValue)
{
    const float e = (float)logValue;
    if (std::isnan(e) || std::isinf(e))
        return LOGSOFTMAX_FLOOR;
    return e < LOGSOFTMAX_FLOOR ? LOGSOFTMAX_FLOOR : e;
}

/* contiguous vectors: each exp(x - m) computed once in double, kept in cache (one vector)
   for the division, rounded to float for the sum */
void LogSoftmaxRows(const float* x, float* y, const float* max, float* sum, double* cache, const DimBlocks& m)
{
    for (int64_t b = 0; b < m.blockNum; b++) {
        const float* xb = x + b * m.strideNum;
        float* yb = y + b * m.strideNum;
        const float mx = max[b];
        float s = 0.0F;
        for (int64_t k = 0; k < m.strideNum; k++) {
            const double e = std::exp((double)(xb[k] - mx));
            cache[k] = e;
            s += (float)e;
        }
        sum[b] = s;
        if (s == 0.0F) {
            for (int64_t k = 0; k < m.strideNum; k++)
                yb[k] = 0.0F;
            continue;
        }
        const double sd = (double)s;
        for (int64_t k = 0; k < m.strideNum; k++)
            yb[k] = Floored(std::log(cache[k] / sd));
    }
}

/* vectors with a stride: block by block, the sums in one pass over the block and the
   outputs in a second, each pass contiguous */
void LogSoftmaxStrided(const float* x, float* y, const float* max, float* sum, const DimBlocks& m)
{
    for (int64_t b = 0; b < m.blockNum; b++) {
        const float* xb = x + b * m.blockSize;
        float* yb = y + b * m.blockSize;
        const float* mb = max + b * m.stride;
        float* sb = sum + b * m.stride;
        for (int64_t j = 0; j < m.stride; j++)
            sb[j] = 0.0F;
        for (int64_t k = 0; k < m.strideNum; k++) {
            const float* xr = xb + k * m.stride;
            for (int64_t j = 0; j < m.stride; j++)
                sb[j] += (float)std::exp((double)(xr[j] - mb[j]));
        }
        for (int64_t k = 0; k < m.strideNum; k++) {
            const float* xr = xb + k * m.stride;
            float* yr = yb + k * m.stride;
            for (int64_t j = 0; j < m.stride; j++) {
                if (sb[j] == 0.0F)
                    yr[j] = 0.0F;
                else
                    yr[j] = Floored(std::log(std::exp((double)(xr[j] - mb[j])) / (double)sb[j]));
            }
        }
    }
}

} // namespace

void _LogSoftmax(const XTensor* x, XTensor* y, int leadDim)
{
    VEK_CHECK(!x->isSparse && !y->isSparse, "TODO!");
    if (leadDim < 0)
        leadDim = x->order - 1;
    if (leadDim < y->order && y->dimSize[leadDim] == 1) {
        y->SetZeroAll();
        return;
    }
    if (x->dataType != DEFAULT_DTYPE || y->dataType != DEFAULT_DTYPE)
        VEK_FAIL("TODO!");

    XTensor* max = NewReducedBuf(x, leadDim);
    XTensor* sum = NewReducedBuf(x, leadDim);
    /* the sum of exp(x - max) is formed with the output below, term for term as
       _ReduceSum(x, sum, leadDim, max, 1.0, true) forms it; its checks are those of the max */
    _ReduceMax(x, max, leadDim);
    if (x->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");

    const DimBlocks m = GetDimBlocks(x, leadDim);
    const float* xp = static_cast<const float*>(x->data);
    float* yp = static_cast<float*>(y->data);
    const float* maxp = static_cast<const float*>(max->data);
    float* sump = static_cast<float*>(sum->data);
    if (m.stride == 1) {
        const int cacheSize = (int)m.strideNum;
        XTensor* cache = NewTensorBuf(1, &cacheSize, X_DOUBLE, 1.0F, x->devID, x->mem);
        LogSoftmaxRows(xp, yp, maxp, sump, static_cast<double*>(cache->data), m);
        DelTensorBuf(cache);
    }
    else {
        LogSoftmaxStrided(xp, yp, maxp, sump, m);
    }

    DelTensorBuf(sum);
    DelTensorBuf(max);
}

XTensor LogSoftmax(const XTensor& x, int leadDim)
{
    const int ld = leadDim < 0 ? x.order - 1 : leadDim;
    return GraphForm(
        x, [&](XTensor* y) { _LogSoftmax(&x, y, ld); }, F_LOGSOFTMAX, {&x}, ld);
}

void LogSoftmax(const XTensor& x, XTensor& y, int leadDim)
{
    if (!XTensor::IsSameShaped(&x, &y))
        InitTensor(&y, &x);
    _LogSoftmax(&x, &y, leadDim);
    XLink::Record(&y, F_LOGSOFTMAX, {&x}, leadDim);
}

namespace {

/* The sparse-gold path: every key and target is checked before dedx is written. */
void LogSoftmaxBackwardSparse(XTensor* gold, XTensor* y, XTensor* dedx, const DimBlocks& m,
                              LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK((gold->order == 2), "TODO!");
    const int c = gold->dimSizeRDI[0];
    const int f = dedx->dimSizeRDI[0];
    const int itemNum = gold->GetSize();

    /* the target of each stored item in dedx, -1 for an item that is skipped */
    std::vector<int64_t> targets((size_t)itemNum, -1);
    for (int i = 0; i < itemNum; i++) {
        const int key = gold->GetKeyInSparse(i);
        if (key < 0 || key >= m.blockSize) {
            if (lossName == CROSSENTROPYLOSS)
                VEK_FAIL("Something is wrong with the matrix!");
            continue;
        }
        int64_t target = key;
        if (c != f)
            target = c > 0 ? (int64_t)(key % c) + (int64_t)f * (key / c) : -1;
        if (target < 0 || target >= dedx->unitNum)
            VEK_FAIL("Something is wrong with the matrix!");
        targets[(size_t)i] = target;
    }

    const float* yp = static_cast<const float*>(y->data);
    float* dedxp = static_cast<float*>(dedx->data);
    for (int64_t i = 0; i < m.blockSize; i++)
        dedxp[i] = (float)std::exp((double)yp[i]);
    for (int i = 0; i < itemNum; i++) {
        if (targets[(size_t)i] >= 0)
            dedxp[targets[(size_t)i]] -= gold->GetInSparse(i);
    }

    /* the columns that no key names are zeroed */
    if ((gold->dimSizeRDI[0] <= 1 || gold->dimFullyValued[0]) && c == f)
        return;
    std::vector<char> named((size_t)(f > 0 ? f : 0), 0);
    for (int i = 0; i < itemNum && c > 0; i++) {
        const int column = gold->GetKeyInSparse(i) % c;
        if (column >= 0 && column < f)
            named[(size_t)column] = 1;
    }
    const int goldRows = gold->dimSizeRDI[1];
    const int64_t dimSize = m.strideNum;
    const int dedxRows = f > 0 ? dedx->unitNum / f : 0;
    for (int i = 0; i < f; i++) {
        if (named[(size_t)i])
            continue;
        if (i >= c) {
            for (int r = 0; r < dedxRows; r++)
                dedxp[(int64_t)r * f + i] = 0.0F;
        }
        else {
            for (int j = 0; j < goldRows; j++) {
                const int64_t offset = i + (int64_t)j * c;
                VEK_CHECK(offset >= 0 && offset < dimSize, "Illegal key in the index of softmax");
                dedxp[offset] = 0.0F;
            }
        }
    }
}

} // namespace

void _LogSoftmaxBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                         XTensor* padding, int leadDim, LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK((!dedx->isSparse), "The gradient matrix must be dense!");
    VEK_CHECK((gold != NULL), "The gold standard cannot be empty!");
    if (leadDim < 0)
        leadDim = y->order - 1;
    if (x->dataType != DEFAULT_DTYPE || y->dataType != DEFAULT_DTYPE) {
        if (verboseLevel >= 0) {
            std::fprintf(stderr, "TODO!");
            std::fflush(stderr);
        }
        ExitOnFailure();
    }

    const DimBlocks m = GetDimBlocks(y, leadDim);
    if (lossName == CROSSENTROPYLOSS || lossName == SQUARELOSS) {
        if (gold->isSparse) {
            LogSoftmaxBackwardSparse(gold, y, dedx, m, lossName);
            return;
        }
        VEK_CHECK((XTensor::IsSameShaped(gold, y)), "The tensors must be of the same size!");
        const float* yp = static_cast<const float*>(y->data);
        const float* g = static_cast<const float*>(gold->data);
        float* dedxp = static_cast<float*>(dedx->data);
        for (int i = 0; i < y->unitNum; i++)
            dedxp[i] = (float)std::exp((double)yp[i]) - g[i];
    }
    else if (lossName == NOLOSS) {
        VEK_FAIL("TODO!");
    }
    else {
        VEK_FAIL("No loss function is found for (log) softmax!");
    }
}

} // namespace vek
