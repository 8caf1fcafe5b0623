/*
 * Draws masks of zeros and scales from rand() and multiplies tensors by them. The graph forms
 * continue the generator's current sequence, while _Dropout and _DropoutBackward restart it
 * through NewSeededMask, so no mask has to be kept between the two passes. The generator is shared
 * by the whole process, which makes the order of draws part of the result.
 */
#include "Dropout.h"

#include <cstdlib>
#include <vector>

#include "../XGlobal.h"
#include "../core/arithmetic/Multiply.h"
#include "../core/arithmetic/MultiplyDim.h"
#include "../core/getandset/SetData.h"

namespace vek {

namespace {

#define VEK_CHECK_DROP_PROB(dropProb)                                                                        \
    VEK_CHECK(dropProb >= 0.0 && dropProb <= 1.0, "The probability must be 0-1!")

/* num mask values drawn in order */
std::vector<float> DrawMask(int num, float dropProb, float scale)
{
    // One rand() call per element, in index order; a change in count or order gives a different
    // mask for the same seed.
    std::vector<float> mask((size_t)num);
    for (float& m : mask)
        m = RandomBernoulli(dropProb, scale);
    return mask;
}

/* a new 1-D mask of the size of dimension n of t (its type, device and pool), drawn after srand(seed) */
XTensor* NewSeededMask(const XTensor* t, int n, unsigned int seed, float dropProb)
{
    // The scale keeps the expected value: dropProb = 0.2 gives 1.25, and 0.8 * 1.25 = 1.
    const float scale = 1.0F / (1.0F - dropProb);
    // Reseeding must come directly before the draws, and it also restarts the sequence for later
    // users of rand(). The caller owns the returned mask and releases it with DelTensor.
    srand(seed);
    const std::vector<float> values = DrawMask(t->dimSize[n], dropProb, scale);
    XTensor* mask = NewTensor1D(t->dimSize[n], t->dataType, t->devID, t->mem);
    mask->SetData(values.data(), (int)values.size());
    return mask;
}

} // namespace

float RandomBernoulli(float prob, float value)
{
    // With prob = 0.25, a draw of exactly 0.25 is kept and 0.2 gives 0; prob = 0 keeps every draw.
    return prob <= (float)rand() * 0x1p-31F ? value : 0.0F;
}

XTensor Dropout(const XTensor& x, float dropProb, int leadingDim, int leadingDim2)
{
    VEK_CHECK_DROP_PROB(dropProb);
    const float scale = 1.0F / (1.0F - dropProb);
    const int n = leadingDim;
    const int m = leadingDim2;

    XTensor mask;
    if (n < 0 && m < 0) {
        InitTensor(&mask, &x);
        _SetDataRandP(&mask, 0, 1.0F, dropProb, scale);
        return Multiply(x, mask, 0, 0);
    }
    if (m < 0) {
        VEK_CHECK(n >= 0 && n < x.order, "Wrong leadingDim!");
        const std::vector<float> values = DrawMask(x.dimSize[n], dropProb, scale);
        InitTensor1D(&mask, x.dimSize[n], x.dataType, x.devID, x.mem);
        mask.SetData(values.data(), (int)values.size());
        return MultiplyDim(x, mask, n);
    }
    // A negative leadingDim together with a leadingDim2 >= 0 ends up here and fails this check.
    VEK_CHECK(n >= 0 && n < x.order, "Wrong leadingDim!");
    VEK_CHECK(m >= 0 && m < x.order, "Wrong leadingDim!");
    // Sizes of 1 outside n and m let the product repeat the mask there: x of 2 x 3 x 4 with n = 0
    // and m = 2 gets a 2 x 1 x 4 mask, 8 values each shared by 3 elements.
    int dims[MAX_TENSOR_DIM_NUM];
    for (int i = 0; i < x.order; i++)
        dims[i] = 1;
    dims[n] = x.dimSize[n];
    dims[m] = x.dimSize[m];
    InitTensor(&mask, x.order, dims, x.dataType, x.denseRatio, x.devID, x.mem);
    /* one value per mask element: dimSize[n] * dimSize[m] of them, or dimSize[n] when m is n */
    const std::vector<float> values = DrawMask(mask.unitNum, dropProb, scale);
    mask.SetData(values.data(), (int)values.size());
    return MultiplyBroadcast(x, mask);
}

XTensor DropoutWithoutBroadcast(const XTensor& x, float dropProb)
{
    VEK_CHECK_DROP_PROB(dropProb);
    const float scale = 1.0F / (1.0F - dropProb);
    XTensor mask;
    InitTensor(&mask, &x);
    const std::vector<float> values = DrawMask(x.unitNum, dropProb, scale);
    mask.SetData(values.data(), (int)values.size());
    return Multiply(x, mask, 0, 0);
}

void _Dropout(const XTensor* x, XTensor* y, unsigned int seed, float dropProb, int leadingDim)
{
    VEK_CHECK_DROP_PROB(dropProb);
    const int n = leadingDim < 0 ? x->order - 1 : leadingDim;
    VEK_CHECK(n >= 0 && n < x->order, "Wrong leadingDim!");

    XTensor* mask = NewSeededMask(x, n, seed, dropProb);
    _MultiplyDim(x, mask, y, n, 0);
    DelTensor(mask);
}

void _DropoutBackward(const XTensor* y, const XTensor* x, const XTensor* dedy, XTensor* dedx,
                      unsigned int seed, float dropProb, int leadingDim)
{
    VEK_CHECK_DROP_PROB(dropProb);
    const int n = leadingDim < 0 ? x->order - 1 : leadingDim;
    VEK_CHECK(n >= 0 && n < x->order, "Wrong leadingDim!");
    if (x->dataType != X_FLOAT || y->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    /* the mask is drawn along dedy's dimension n */
    VEK_CHECK(n < dedy->order, "Wrong leadingDim!");

    // The product's derivative by x is the mask itself. It matches the forward one only if seed,
    // dropProb, leadingDim and the size along n are the same.
    XTensor* mask = NewSeededMask(dedy, n, seed, dropProb);
    _MultiplyDim(dedy, mask, dedx, n, 0);
    DelTensor(mask);
}

} // namespace vek
