#include "Softmax.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "../XName.h"
#include "../core/XOperation.h"
#include "../core/arithmetic/ElementWiseKernel.h"
#include "../core/math/VectorMath.h"
#include "../core/reduce/ReduceMax.h"

namespace vek {

XTensor* NewReducedBuf(const XTensor* x, int leadDim)
{
    /* without a valid leadDim the first order - 1 sizes, so that the reduction reports it */
    int sizes[MAX_TENSOR_DIM_NUM] = {0};
    int n = 0;
    for (int i = 0; i < x->order && n < x->order - 1; i++) {
        if (i != leadDim)
            sizes[n++] = x->dimSize[i];
    }
    return NewTensorBuf(x->order - 1, sizes, x->dataType, x->denseRatio, x->devID, x->mem);
}

namespace {

inline float Clamp01(float v)
{
    return v > 1.0F ? 1.0F : (v < 0.0F ? 0.0F : v);
}

/* y[k] = Clamp01(y[k] / s) for k < n, eight at a time in AVX2 registers: the same IEEE division,
   then the clamp as two selections in its order, so that a NaN and a -0 stay as they are */
__attribute__((target("avx2"))) void DivideClampedAvx2(float* y, float s, int64_t n)
{
    const __m256 sv = _mm256_set1_ps(s);
    const __m256 one = _mm256_set1_ps(1.0F);
    const __m256 zero = _mm256_setzero_ps();
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256 v = _mm256_div_ps(_mm256_loadu_ps(y + k), sv);
        v = _mm256_blendv_ps(v, one, _mm256_cmp_ps(v, one, _CMP_GT_OQ));
        v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
        _mm256_storeu_ps(y + k, v);
    }
    for (; k < n; k++)
        y[k] = Clamp01(y[k] / s);
}

/* the division of a row by its sum: with the rows' vector exp (which needs AVX2) eight at a time */
void DivideClamped(float* y, float s, int64_t n)
{
    if (VectorWidth(VM_EXP) != 0) {
        DivideClampedAvx2(y, s, n);
        return;
    }
    for (int64_t k = 0; k < n; k++)
        y[k] = Clamp01(y[k] / s);
}

/* One pass per block computes every exp(x - m) once (ExpShifted: the bytes of ExpTerm), keeps
   it in y and adds it to the vector's sum; the second pass over y divides. The sums are fed in
   increasing k, as the reduction feeds them. */
void SoftmaxKernel(const float* x, float* y, const float* max, float* sum, const DimBlocks& m)
{
    for (int64_t b = 0; b < m.blockNum; b++) {
        const float* xb = x + b * m.blockSize;
        float* yb = y + b * m.blockSize;
        const float* mb = max + b * m.stride;
        float* sb = sum + b * m.stride;
        if (m.stride == 1) {
            const float mx = mb[0];
            ExpShifted(xb, mx, yb, m.strideNum);
            float s = 0.0F;
            for (int64_t k = 0; k < m.strideNum; k++)
                s += yb[k];
            sb[0] = s;
            if (s == 0.0F) {
                for (int64_t k = 0; k < m.strideNum; k++)
                    yb[k] = 0.0F;
            }
            else {
                DivideClamped(yb, s, m.strideNum);
            }
            continue;
        }
        for (int64_t j = 0; j < m.stride; j++)
            sb[j] = 0.0F;
        for (int64_t k = 0; k < m.strideNum; k++) {
            const float* xr = xb + k * m.stride;
            float* yr = yb + k * m.stride;
            ExpShiftedBy(xr, mb, yr, m.stride);
            for (int64_t j = 0; j < m.stride; j++)
                sb[j] += yr[j];
        }
        for (int64_t k = 0; k < m.strideNum; k++) {
            float* yr = yb + k * m.stride;
            for (int64_t j = 0; j < m.stride; j++)
                yr[j] = sb[j] == 0.0F ? 0.0F : Clamp01(yr[j] / sb[j]);
        }
    }
}

} // namespace

void _Softmax(const XTensor* x, XTensor* y, int leadDim)
{
    if (leadDim < 0)
        leadDim = x->order - 1;
    if (x->isSparse || y->isSparse || x->dataType != y->dataType)
        VEK_FAIL("TODO!");
    VEK_CHECK((x->unitNum == y->unitNum), "The tensors must be of the same size!");

    XTensor* max = NewReducedBuf(x, leadDim);
    XTensor* sum = NewReducedBuf(x, leadDim);
    /* the sum of exp(x - max) is formed with the output below, term for term as
       _ReduceSum(x, sum, leadDim, max, 1.0, true) forms it; its checks are those of the max */
    _ReduceMax(x, max, leadDim);

    if (x->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    VEK_CHECK((x->dataType == DEFAULT_DTYPE), "TODO!");

    SoftmaxKernel(static_cast<const float*>(x->data), static_cast<float*>(y->data),
                  static_cast<const float*>(max->data), static_cast<float*>(sum->data),
                  GetDimBlocks(x, leadDim));

    DelTensorBuf(sum);
    DelTensorBuf(max);
}

XTensor Softmax(const XTensor& x, int leadDim)
{
    const int ld = leadDim < 0 ? x.order - 1 : leadDim;
    return GraphForm(
        x, [&](XTensor* y) { _Softmax(&x, y, ld); }, F_SOFTMAX, {&x}, ld);
}

namespace {

/* dedx = (dedy - c) * y of a contiguous vector, piece by piece through the element-wise loops:
   dedy * 1 + -c (which is dedy - c), then times y; dedx may be dedy or y */
void ScaledDifferences(const float* y, const float* dedy, float c, float* dedx, int64_t n)
{
    constexpr int64_t PIECE = 1024;
    float d[PIECE];
    for (int64_t i = 0; i < n; i += PIECE) {
        const int64_t len = std::min(PIECE, n - i);
        ScaleAndShiftLoop(dedy + i, d, len, 1.0F, -c);
        MultiplyLoop(d, y + i, dedx + i, len, 0.0F);
    }
}

/* dedx = (dedy - c) * y per vector, c = sum_k dedy * y */
void SoftmaxBackwardNoLoss(const float* y, const float* dedy, float* dedx, const DimBlocks& m)
{
    for (int64_t b = 0; b < m.blockNum; b++) {
        const int64_t base = b * m.blockSize;
        if (m.stride == 1) {
            float c = 0.0F;
            for (int64_t k = 0; k < m.strideNum; k++)
                c += dedy[base + k] * y[base + k];
            ScaledDifferences(y + base, dedy + base, c, dedx + base, m.strideNum);
            continue;
        }
        for (int64_t j = 0; j < m.stride; j++) {
            float c = 0.0F;
            for (int64_t k = 0; k < m.strideNum; k++) {
                const int64_t i = base + k * m.stride + j;
                c += dedy[i] * y[i];
            }
            for (int64_t k = 0; k < m.strideNum; k++) {
                const int64_t i = base + k * m.stride + j;
                dedx[i] = (dedy[i] - c) * y[i];
            }
        }
    }
}

} // namespace

void _SoftmaxBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, XTensor* padding,
                      int leadDim, LOSS_FUNCTION_NAME lossName)
{
    VEK_CHECK(dedx->isSparse == false, "The gradient tensor must be dense!");
    VEK_CHECK(gold != NULL || lossName == NOLOSS, "Gold standard is required for computing loss!");
    if (leadDim < 0)
        leadDim = y->order - 1;
    if (x->dataType != DEFAULT_DTYPE || y->dataType != DEFAULT_DTYPE)
        VEK_FAIL("TODO!");

    const DimBlocks m = GetDimBlocks(y, leadDim);
    const float* yp = static_cast<const float*>(y->data);
    float* dedxp = static_cast<float*>(dedx->data);

    if (lossName == NOLOSS) {
        /* the fused root of a backward pass brings a gold and no dE/dy */
        if (dedy == nullptr)
            VEK_FAIL("TODO!");
        VEK_CHECK((dedy->unitNum == y->unitNum && dedx->unitNum == y->unitNum),
                  "The tensors must be of the same size!");
        SoftmaxBackwardNoLoss(yp, static_cast<const float*>(dedy->data), dedxp, m);
    }
    else if (lossName == CROSSENTROPYLOSS || lossName == SQUARELOSS) {
        if (!gold->isSparse) {
            VEK_CHECK((XTensor::IsSameShaped(gold, y)), "The tensors must be of the same size!");
            VEK_CHECK((dedx->unitNum == y->unitNum), "The tensors must be of the same size!");
            const float* g = static_cast<const float*>(gold->data);
            for (int i = 0; i < y->unitNum; i++)
                dedxp[i] = yp[i] - g[i];
        }
        else {
            VEK_CHECK((gold->order == 2), "TODO!");
            for (int64_t i = 0; i < m.blockSize; i++)
                dedxp[i] = yp[i];
            const int itemNum = gold->GetSize();
            for (int i = 0; i < itemNum; i++) {
                const int key = gold->GetKeyInSparse(i);
                if (key >= 0 && key < m.blockSize)
                    dedxp[key] -= gold->GetInSparse(i);
            }
        }
    }
    else {
        VEK_FAIL("TODO!");
    }
}

} // namespace vek
