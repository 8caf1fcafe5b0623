#include "XBackwardMath.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../tensor/XGlobal.h"
#include "../tensor/XName.h"
#include "../tensor/core/arithmetic/Div.h"
#include "../tensor/core/arithmetic/DivDim.h"
#include "../tensor/core/arithmetic/MatrixMul.h"
#include "../tensor/core/arithmetic/MatrixMulBatched.h"
#include "../tensor/core/arithmetic/Multiply.h"
#include "../tensor/core/arithmetic/MultiplyDim.h"
#include "../tensor/core/arithmetic/Sub.h"
#include "../tensor/core/arithmetic/Sum.h"
#include "../tensor/core/math/Clip.h"
#include "../tensor/core/math/ElementMap.h"
#include "../tensor/core/math/Negate.h"
#include "../tensor/core/math/Power.h"
#include "../tensor/core/math/ScaleAndShift.h"
#include "../tensor/core/math/Unary.h"
#include "../tensor/core/reduce/ReduceSum.h"
#include "../tensor/core/shape/Unsqueeze.h"
#include "XNoder.h"

namespace vek {

namespace {

using Rule = void (*)(XTensor*, bool);

/* the rule of an operation id; NULL for an id without one */
Rule FindRule(int id)
{
    switch (id) {
    case M_ABSOLUTE:
        return XMathGrad::GradAbsolute;
    case M_EXP:
        return XMathGrad::GradExp;
    case M_LOG:
        return XMathGrad::GradLog;
    case M_SIN:
        return XMathGrad::GradSin;
    case M_COS:
        return XMathGrad::GradCos;
    case M_TAN:
        return XMathGrad::GradTan;
    case M_ROUND:
        return XMathGrad::GradRound;
    case M_CLIP:
        return XMathGrad::GradClip;
    case M_DIV:
        return XMathGrad::GradDiv;
    case M_DIVDIM:
        return XMathGrad::GradDivDim;
    case M_MATRIXMUL:
        return XMathGrad::GradMatrixMul;
    case M_MATRIXMULBATCHED:
        return XMathGrad::GradMatrixMulBatched;
    case M_MULTIPLY:
        return XMathGrad::GradMultiply;
    case M_MULTIPLYDIM:
        return XMathGrad::GradMultiplyDim;
    case M_MULTIPLYBROADCAST:
        return XMathGrad::GradMultiplyBroadcast;
    case M_NEGATE:
        return XMathGrad::GradNegate;
    case M_NORMALIZE:
        return XMathGrad::GradNormalize;
    case M_POWER:
        return XMathGrad::GradPower;
    case M_SCALEANDSHIFT:
        return XMathGrad::GradScaleAndShift;
    case M_OPERATION:
        return XMathGrad::GradMulAndShift;
    case M_SIGN:
        return XMathGrad::GradSign;
    case M_SUB:
        return XMathGrad::GradSub;
    case M_SUBDIM:
        return XMathGrad::GradSubDim;
    case M_SUM:
        return XMathGrad::GradSum;
    case M_SUMDIM:
        return XMathGrad::GradSumDim;
    case M_SUMBROADCAST:
        return XMathGrad::GradSumBroadcast;
    case R_REDUCEMEAN:
        return XMathGrad::GradReduceMean;
    case R_REDUCESUM:
        return XMathGrad::GradReduceSum;
    case R_REDUCESUMSQUARED:
        return XMathGrad::GradReduceSumSquared;
    case R_REDUCEVARIANCE:
        return XMathGrad::GradReduceVariance;
    default:
        return nullptr;
    }
}

/* The quotient rule's steps _Div(G, b, dedA, 1), _Power(b, s, -2), _Multiply(a, s, s),
 * _ScaleAndShiftMe(s, -1, 0) and _Multiply(G, s, dedB, 1) element by element in one loop,
 * each element by the same float operations in the same order: dedA = G / b + 1 * dedA;
 * s = b^-2 by the power's rule for -2 (1e20 for 0, 1 / (b * b) in double rounded to float
 * for a finite b, the library pow otherwise); s = a * s; s = s * -1 + 0;
 * dedB = G * s + 1 * dedB. dedA may be dedB (a / a). */
void QuotientGradOne(const float* gp, const float* ap, const float* bp, float* dA, float* dB, int64_t i)
{
    const float one = 1.0F;
    const float minusOne = -1.0F;
    const float zero = 0.0F;
    const float g = gp[i];
    const float y = bp[i];
    dA[i] = g / y + one * dA[i];
    float t;
    if (y == 0) {
        t = 1e20F;
    }
    else {
        const double d = (double)y;
        t = std::isfinite(y) ? (float)(1.0 / (d * d)) : (float)std::pow(d, -2.0);
    }
    t = ap[i] * t;
    t = t * minusOne + zero;
    dB[i] = g * t + one * dB[i];
}

void QuotientGradPlain(const float* gp, const float* ap, const float* bp, float* dA, float* dB, int64_t num)
{
    for (int64_t i = 0; i < num; i++)
        QuotientGradOne(gp, ap, bp, dA, dB, i);
}

/* eight elements at a time: the reciprocal of the square in double lanes, 0 replaced by
 * 1e20; a group with an infinite or NaN divisor goes element by element */
__attribute__((target("avx2"))) void QuotientGradAVX2(const float* gp, const float* ap, const float* bp,
                                                      float* dA, float* dB, int64_t num)
{
    const __m256 one = _mm256_set1_ps(1.0F);
    const __m256 minusOne = _mm256_set1_ps(-1.0F);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 big = _mm256_set1_ps(1e20F);
    const __m256 inf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256d oneD = _mm256_set1_pd(1.0);
    int64_t i = 0;
    for (; i + 8 <= num; i += 8) {
        const __m256 y = _mm256_loadu_ps(bp + i);
        /* not finite: |y| is not below infinity (NaN compares false) */
        const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(y, absMask), inf, _CMP_LT_OQ);
        if (_mm256_movemask_ps(finite) != 0xff) {
            for (int64_t k = i; k < i + 8; k++)
                QuotientGradOne(gp, ap, bp, dA, dB, k);
            continue;
        }
        const __m256 g = _mm256_loadu_ps(gp + i);
        _mm256_storeu_ps(dA + i,
                         _mm256_add_ps(_mm256_div_ps(g, y), _mm256_mul_ps(one, _mm256_loadu_ps(dA + i))));
        const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(y));
        const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
        const __m128 rlo = _mm256_cvtpd_ps(_mm256_div_pd(oneD, _mm256_mul_pd(lo, lo)));
        const __m128 rhi = _mm256_cvtpd_ps(_mm256_div_pd(oneD, _mm256_mul_pd(hi, hi)));
        __m256 t = _mm256_insertf128_ps(_mm256_castps128_ps256(rlo), rhi, 1);
        t = _mm256_blendv_ps(t, big, _mm256_cmp_ps(y, zero, _CMP_EQ_OQ));
        t = _mm256_mul_ps(_mm256_loadu_ps(ap + i), t);
        t = _mm256_add_ps(_mm256_mul_ps(t, minusOne), zero);
        _mm256_storeu_ps(dB + i,
                         _mm256_add_ps(_mm256_mul_ps(g, t), _mm256_mul_ps(one, _mm256_loadu_ps(dB + i))));
    }
    for (; i < num; i++)
        QuotientGradOne(gp, ap, bp, dA, dB, i);
}

void QuotientGradLoop(const float* gp, const float* ap, const float* bp, float* dA, float* dB, int64_t num)
{
    static const bool hasAVX2 = __builtin_cpu_supports("avx2");
    if (hasAVX2)
        QuotientGradAVX2(gp, ap, bp, dA, dB, num);
    else
        QuotientGradPlain(gp, ap, bp, dA, dB, num);
}

/* a scratch tensor shaped like t, on t's device and pool */
XTensor* ScratchLike(const XTensor* t)
{
    return NewTensorBuf(t, t->devID, t->mem);
}

/* dedA += G * local(a), element by element, in one loop: the same float operations, in the
 * same order, as a scratch s = local(a) followed by _Multiply(G, s, dedA, 1.0, 0) */
template <typename Local>
void AddTimesLocal(const XTensor* G, const XTensor* a, XTensor* dedA, Local local)
{
    VEK_CHECK_ELEMENTWISE(a, dedA);
    VEK_CHECK_ELEMENTWISE(a, G);
    const float* gp = static_cast<const float*>(G->data);
    const float* ap = static_cast<const float*>(a->data);
    float* dp = static_cast<float*>(dedA->data);
    const int num = a->unitNum;
    for (int i = 0; i < num; i++)
        dp[i] = gp[i] * local(ap[i]) + dp[i];
}

/* the one input of an edge, the tail count checked (tailMessage when it is not 1), with its
 * gradient made */
XTensor* UnaryInput(XTensor* node, const char* tailMessage)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 1, tailMessage);
    XTensor* a = income.tails[0];
    XNoder::MakeGrad(a);
    return a;
}

/* the two inputs of an edge and the gradient it passes back, the tail count checked
 * (tailMessage when it is not 2); no gradient is made */
struct BinaryEdge {
    XTensor* a;
    XTensor* b;
    XTensor* G;
};

BinaryEdge ReadBinaryEdge(XTensor* node, const char* tailMessage)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 2, tailMessage);
    return {income.tails[0], income.tails[1], node->grad};
}

/* the same, with the gradients of both inputs made, a's first */
BinaryEdge BinaryInputs(XTensor* node, const char* tailMessage)
{
    const BinaryEdge e = ReadBinaryEdge(node, tailMessage);
    XNoder::MakeGrad(e.a);
    XNoder::MakeGrad(e.b);
    return e;
}

/* a one-input rule whose local derivative is a function of the input: a.grad += G * local(a) */
template <typename Local>
void UnaryTimesLocal(XTensor* node, const char* tailMessage, Local local)
{
    XTensor* a = UnaryInput(node, tailMessage);
    AddTimesLocal(node->grad, a, a->grad, local);
    node->traverseMark = 2;
}

/* holds a tensor reshaped in place and gives it back its shape when it goes */
class ShapeKeeper {
  public:
    explicit ShapeKeeper(XTensor* t) : tensor(t), order(t != nullptr ? t->order : 0)
    {
        for (int i = 0; i < order; i++)
            dims[i] = t->dimSize[i];
    }
    ~ShapeKeeper()
    {
        if (tensor != nullptr)
            tensor->Reshape(order, dims);
    }
    ShapeKeeper(const ShapeKeeper&) = delete;
    ShapeKeeper& operator=(const ShapeKeeper&) = delete;

  private:
    XTensor* tensor;
    int order;
    int dims[MAX_TENSOR_DIM_NUM];
};

/* t viewed as one matrix: every leading dimension folded into the rows (the product of
 * the leading sizes, so that an empty last dimension gives rows of no columns) */
void FoldTo2D(XTensor* t)
{
    if (t != nullptr) {
        int rows = 1;
        for (int i = 0; i < t->order - 1; i++)
            rows *= t->dimSize[i];
        t->Reshape(rows, t->dimSize[t->order - 1]);
    }
}

/* The reduction shared by the dimension-wise rules: R = T summed over every dimension but n
 * (a vector of T's size along n), then, when beta is not exactly 1, R *= beta; then
 * dedB = dedB - R when subtract, else R + dedB. dedB holds T's size along n values whatever
 * its shape. T keeps its shape. */
void AddDimSums(XTensor* T, int n, XTensor* dedB, float beta, bool subtract)
{
    ShapeKeeper keepT(T);
    const int dn = T->dimSize[n];
    const int num = T->unitNum;
    XTensor* Q = nullptr;
    XTensor* R = nullptr;
    if (n == T->order - 1) {
        T->Reshape(num / dn, dn);
        R = NewTensorBuf(1, &dn, dedB->dataType, dedB->denseRatio, dedB->devID, dedB->mem);
        _ReduceSum(T, R, 0, nullptr, 1.0F, false);
    }
    else {
        int P = 1;
        for (int i = 0; i < n; i++)
            P *= T->dimSize[i];
        const int view[3] = {P, dn, num / (P * dn)};
        T->Reshape(3, view);
        const int qDims[2] = {P, dn};
        Q = NewTensorBuf(2, qDims, dedB->dataType, dedB->denseRatio, dedB->devID, dedB->mem);
        _ReduceSum(T, Q, 2, nullptr, 1.0F, false);
        R = NewTensorBuf(1, &dn, dedB->dataType, dedB->denseRatio, dedB->devID, dedB->mem);
        _ReduceSum(Q, R, 0, nullptr, 1.0F, false);
    }
    if (beta != 1.0F)
        _ScaleAndShiftMe(R, beta, 0);
    if (subtract)
        _Sub(dedB, R, dedB, 1.0F);
    else
        _Sum(R, dedB, dedB, 1.0F);
    DelTensorBuf(R);
    DelTensorBuf(Q);
}

/* the four transposition pairs of c = alpha * op(a) * op(b): dedA and dedB gain their parts
 * through mul(x, tx, y, ty, out, alpha, beta 1); a NULL gradient is skipped */
template <typename Mul>
void AddProductGrads(Mul mul, XTensor* a, XTensor* dedA, MATRIX_TRANS_TYPE transA, XTensor* b, XTensor* dedB,
                     MATRIX_TRANS_TYPE transB, XTensor* G, float alpha)
{
    const MATRIX_TRANS_TYPE N = X_NOT_TRANSPOSED;
    const MATRIX_TRANS_TYPE T = X_TRANSPOSED;
    if (transA == N && transB == N) {
        if (dedA != nullptr)
            mul(G, N, b, T, dedA, alpha);
        if (dedB != nullptr)
            mul(a, T, G, N, dedB, alpha);
    }
    else if (transA == T && transB == N) {
        if (dedA != nullptr)
            mul(b, N, G, T, dedA, alpha);
        if (dedB != nullptr)
            mul(a, N, G, N, dedB, alpha);
    }
    else if (transA == N && transB == T) {
        if (dedA != nullptr)
            mul(G, N, b, N, dedA, alpha);
        if (dedB != nullptr)
            mul(G, T, a, N, dedB, alpha);
    }
    else if (transA == T && transB == T) {
        if (dedA != nullptr)
            mul(b, T, G, T, dedA, alpha);
        if (dedB != nullptr)
            mul(G, T, a, T, dedB, alpha);
    }
}

/* the gradient of a in efficient mode only when a needs one, otherwise always */
XTensor* GradIfNeeded(XTensor* a, bool isEfficient)
{
    if (isEfficient && !a->isGrad)
        return nullptr;
    XNoder::MakeGrad(a);
    return a->grad;
}

/* the product part of GradMatrixMul and GradMulAndShift: 2-D operands through the helper, an
 * a of order above 2 used as stored with a 2-D b through 2-D views of a, G and dedA; false for
 * any other combination, with nothing added */
bool AddMatrixProductGrads(XTensor* a, XTensor* dedA, MATRIX_TRANS_TYPE transA, XTensor* b, XTensor* dedB,
                           MATRIX_TRANS_TYPE transB, XTensor* G, float alpha, bool isEfficient)
{
    if (a->order == 2 && b->order == 2) {
        XMathGrad::GradMatrixMul(a, dedA, transA, b, dedB, transB, G, alpha, isEfficient);
        return true;
    }
    if (a->order > 2 && transA == X_NOT_TRANSPOSED && b->order == 2) {
        ShapeKeeper keepA(a), keepG(G), keepDedA(dedA);
        FoldTo2D(a);
        FoldTo2D(G);
        FoldTo2D(dedA);
        XMathGrad::GradMatrixMul(a, dedA, X_NOT_TRANSPOSED, b, dedB, transB, G, alpha, isEfficient);
        return true;
    }
    return false;
}

/* the checks and the gradients of the two reductions around a shift (tail 1): dedA gains
 * G * twice the distance to m times scale, m.grad gains G * (-scale) * twice the summed
 * distance; scale is 1 for the sum of squares and 1/k for the variance */
void ReduceSquaredGrad(XTensor* node, float twoScaled)
{
    const auto [a, m, G] = BinaryInputs(node, "Wrong input tensor number for Reduce!");
    const int dim = node->income.GetParamInt(0);
    const int k = a->dimSize[dim];

    XTensor* s0 = ScratchLike(a);
    XTensor* s1 = ScratchLike(a);
    XTensor* s2 = ScratchLike(a);
    XTensor* r = ScratchLike(m);
    _Unsqueeze(m, s0, dim, k);
    _Sub(a, s0, s1, 1.0F);
    _ReduceSum(s1, r, dim, nullptr, 1.0F, false);
    _ScaleAndShiftMe(s1, twoScaled, 0);
    _Unsqueeze(G, s2, dim, k);
    _Multiply(s1, s2, a->grad, 1.0F, 0);
    _ScaleAndShiftMe(r, -twoScaled, 0);
    _Multiply(G, r, m->grad, 1.0F, 0);
    DelTensorBuf(r);
    DelTensorBuf(s2);
    DelTensorBuf(s1);
    DelTensorBuf(s0);
    node->traverseMark = 2;
}

/* c = a + beta * b or a - beta * b along dimension n: a gains G, b the sums of G over every
 * dimension but n, times beta, added or subtracted */
void SumDimGrad(XTensor* node, const char* tailMessage, bool subtract)
{
    const auto [a, b, G] = BinaryInputs(node, tailMessage);
    const int n = node->income.GetParamInt(0);
    const float beta = node->income.GetParam(1);
    _Sum(a->grad, G, a->grad, 1.0F);
    AddDimSums(G, n, b->grad, beta, subtract);
    node->traverseMark = 2;
}

/* the inputs and parameters of a matrix-product edge (both products record the same) */
struct ProductEdge {
    XTensor* a;
    XTensor* b;
    MATRIX_TRANS_TYPE transA;
    MATRIX_TRANS_TYPE transB;
    float alpha;
};

ProductEdge ReadProductEdge(XTensor* node)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 2, "Wrong input tensor number for MULTIPLY!");
    VEK_CHECK(income.paramNum == 3, "Wrong parameter number for MULTIPLY!");
    return {income.tails[0], income.tails[1], income.GetParamTrans(0), income.GetParamTrans(1),
            income.GetParam(2)};
}

/* the broadcast rules' condition on b: a leaf that is not a variable gets no gradient */
void CheckBroadcastOperand(const XTensor* b)
{
    if (b->income.tailNum != 0 || b->varFlag)
        VEK_FAIL("TODO");
}

} // namespace

void XMathGrad::MakeGrad(XTensor* node, bool isEfficient)
{
    if (!isEfficient)
        VEK_CHECK(node->grad != NULL, "No gradient found!");
    else
        VEK_CHECK(!node->isGrad || node->grad != NULL, "No gradient found!");

    Rule rule = FindRule(node->income.typeID);
    if (rule == nullptr)
        VEK_FAIL("TODO!");
    /* in efficient mode a node without isGrad may have no gradient: then none of its inputs
     * needs one, and there is nothing to pass on (a normalisation node still stops) */
    if (node->grad == nullptr && rule != GradNormalize) {
        node->traverseMark = 2;
        return;
    }
    rule(node, isEfficient);
}

bool XMathGrad::IsMathOP(XTensor* node)
{
    return node != nullptr && (node->income.typeID & MATH_BASE) != 0;
}

bool XMathGrad::HasRule(int id)
{
    return FindRule(id) != nullptr;
}

void XMathGrad::GradMatrixMul(XTensor* a, XTensor* dedA, MATRIX_TRANS_TYPE transA, XTensor* b, XTensor* dedB,
                              MATRIX_TRANS_TYPE transB, XTensor* dedC, float alpha, bool isEfficient)
{
    if (isEfficient && !a->isGrad)
        dedA = nullptr;
    if (isEfficient && !b->isGrad)
        dedB = nullptr;
    AddProductGrads([](XTensor* x, MATRIX_TRANS_TYPE tx, XTensor* y, MATRIX_TRANS_TYPE ty, XTensor* out,
                       float alpha) { _MatrixMul(x, tx, y, ty, out, alpha, 1.0F, nullptr); },
                    a, dedA, transA, b, dedB, transB, dedC, alpha);
}

/* ---- element-wise rules with one input ---- */

void XMathGrad::GradAbsolute(XTensor* node, bool isEfficient)
{
    UnaryTimesLocal(node, "Wrong input tensor number for ABSOLUTE!",
                    [](float x) { return x > 0 ? 1.0F : (x == 0 ? 0.0F : -1.0F); });
}

void XMathGrad::GradExp(XTensor* node, bool isEfficient)
{
    UnaryTimesLocal(node, "Wrong input tensor number for EXP!",
                    [](float x) { return (float)std::exp((double)x); });
}

void XMathGrad::GradLog(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for LOG!");
    _Div(node->grad, a, a->grad, 1.0F, 0);
    node->traverseMark = 2;
}

void XMathGrad::GradSin(XTensor* node, bool isEfficient)
{
    UnaryTimesLocal(node, "Wrong input tensor number for SIN!",
                    [](float x) { return (float)std::cos((double)x); });
}

void XMathGrad::GradCos(XTensor* node, bool isEfficient)
{
    /* -sin(a) as the scale-and-shift by -1 and 0 computes it */
    UnaryTimesLocal(node, "Wrong input tensor number for COS!",
                    [](float x) { return (float)std::sin((double)x) * -1.0F + 0.0F; });
}

void XMathGrad::GradTan(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for TAN!");
    XTensor* s = ScratchLike(a);
    _Cos(a, s);
    _PowerMe(s, -2.0F);
    _Multiply(node->grad, s, a->grad, 1.0F, 0);
    DelTensorBuf(s);
    node->traverseMark = 2;
}

void XMathGrad::GradPower(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for POWER!");
    const float p = node->income.GetParam(0);
    XTensor* s = ScratchLike(a);
    _Power(a, s, p - 1);
    _ScaleAndShiftMe(s, p, 0);
    _Multiply(node->grad, s, a->grad, 1.0F, 0);
    DelTensorBuf(s);
    node->traverseMark = 2;
}

void XMathGrad::GradRound(XTensor* node, bool isEfficient)
{
    UnaryInput(node, "Wrong input tensor number for ROUND!");
    node->traverseMark = 2;
}

void XMathGrad::GradSign(XTensor* node, bool isEfficient)
{
    UnaryInput(node, "Wrong input tensor number for SIGN!");
    node->traverseMark = 2;
}

void XMathGrad::GradClip(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for CLIP!");
    const float lower = node->income.GetParam(0);
    const float upper = node->income.GetParam(1);
    XTensor* s = ScratchLike(a);
    _ClipBackward(node, a, node->grad, s, lower, upper);
    _Sum(a->grad, s, a->grad, 1.0F);
    DelTensorBuf(s);
    node->traverseMark = 2;
}

void XMathGrad::GradNegate(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for NEGATE!");
    XTensor* s = ScratchLike(a);
    _ScaleAndShift(node->grad, s, -1.0F, 0);
    _Sum(a->grad, s, a->grad, 1.0F);
    DelTensorBuf(s);
    node->traverseMark = 2;
}

void XMathGrad::GradScaleAndShift(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for SCALEANDSHIFT!");
    const float scale = node->income.GetParam(0);
    _Sum(a->grad, node->grad, a->grad, scale);
    node->traverseMark = 2;
}

void XMathGrad::GradNormalize(XTensor* node, bool isEfficient)
{
    VEK_FAIL("This is really a bad piece of code!!!");
}

/* ---- element-wise rules with two inputs ---- */

void XMathGrad::GradSum(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = ReadBinaryEdge(node, "Wrong input tensor number for SUM!");
    const float beta = node->income.GetParam(0);
    if (!isEfficient || a->isGrad) {
        XNoder::MakeGrad(a);
        _Sum(a->grad, G, a->grad, 1.0F);
    }
    if (!isEfficient || b->isGrad) {
        XNoder::MakeGrad(b);
        _Sum(b->grad, G, b->grad, beta);
    }
    node->traverseMark = 2;
}

void XMathGrad::GradSub(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = BinaryInputs(node, "Wrong input tensor number for SUBSTRACT!");
    const float beta = node->income.GetParam(0);
    _Sum(a->grad, G, a->grad, 1.0F);
    _Sum(b->grad, G, b->grad, -beta);
    node->traverseMark = 2;
}

void XMathGrad::GradMultiply(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = BinaryInputs(node, "Wrong input tensor number for MULTIPLY!");
    VEK_CHECK(XTensor::IsSameShaped(a, b), "Wrong sized input tensors!");
    _Multiply(G, b, a->grad, 1.0F, 0);
    _Multiply(G, a, b->grad, 1.0F, 0);
    node->traverseMark = 2;
}

void XMathGrad::GradDiv(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = ReadBinaryEdge(node, "Wrong input tensor number for DIVIDE!");
    XNoder::MakeGrad(a);
    XNoder::MakeGrad(b);
    VEK_CHECK(XTensor::IsSameShaped(a, b), "Wrong sized input tensors!");
    const bool fused = !useBLAS && a->dataType == X_FLOAT && G->dataType == X_FLOAT && !a->isSparse &&
                       !b->isSparse && !G->isSparse && !a->grad->isSparse && !b->grad->isSparse &&
                       a->devID < 0 && G->unitNum == a->unitNum && a->grad->unitNum == a->unitNum &&
                       b->grad->unitNum == a->unitNum;
    if (!fused) {
        XTensor* s = ScratchLike(a);
        _Div(G, b, a->grad, 1.0F, 0);
        _Power(b, s, -2.0F);
        _Multiply(a, s, s, 0, 0);
        _ScaleAndShiftMe(s, -1.0F, 0);
        _Multiply(G, s, b->grad, 1.0F, 0);
        DelTensorBuf(s);
    }
    else {
        QuotientGradLoop(static_cast<const float*>(G->data), static_cast<const float*>(a->data),
                         static_cast<const float*>(b->data), static_cast<float*>(a->grad->data),
                         static_cast<float*>(b->grad->data), a->unitNum);
    }
    node->traverseMark = 2;
}

/* ---- dimension-wise rules ---- */

void XMathGrad::GradSumDim(XTensor* node, bool isEfficient)
{
    SumDimGrad(node, "Wrong input tensor number for SUMDIM!", false);
}

void XMathGrad::GradSubDim(XTensor* node, bool isEfficient)
{
    SumDimGrad(node, "Wrong input tensor number for SUBDIM!", true);
}

void XMathGrad::GradMultiplyDim(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = BinaryInputs(node, "Wrong input tensor number for MULTIPLYDIM!");
    const int n = node->income.GetParamInt(0);
    _MultiplyDim(G, b, a->grad, n, 1.0F);
    XTensor* T = ScratchLike(G);
    _Multiply(G, a, T, 0, 0);
    AddDimSums(T, n, b->grad, 1.0F, false);
    DelTensorBuf(T);
    node->traverseMark = 2;
}

void XMathGrad::GradDivDim(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = BinaryInputs(node, "Wrong input tensor number for DIVDIM!");
    const int n = node->income.GetParamInt(0);
    _DivDim(G, b, a->grad, n, 1.0F);
    /* T = G * (-a / b^2 along n), built in place in one scratch shaped like a */
    XTensor* T = ScratchLike(a);
    XTensor* s3 = ScratchLike(b);
    _Negate(a, T);
    _Power(b, s3, -2.0F);
    _MultiplyDim(T, s3, T, n, 0);
    _Multiply(G, T, T, 0, 0);
    AddDimSums(T, n, b->grad, 1.0F, false);
    DelTensorBuf(s3);
    DelTensorBuf(T);
    node->traverseMark = 2;
}

/* ---- broadcast rules ---- */

void XMathGrad::GradSumBroadcast(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = ReadBinaryEdge(node, "Wrong input tensor number for SUMBROADCAST!");
    XNoder::MakeGrad(a);
    _Sum(a->grad, G, a->grad, 1.0F);
    CheckBroadcastOperand(b);
}

void XMathGrad::GradMultiplyBroadcast(XTensor* node, bool isEfficient)
{
    const auto [a, b, G] = ReadBinaryEdge(node, "Wrong input tensor number for MULTIPLYBROADCAST!");
    XNoder::MakeGrad(a);
    _MultiplyBroadcast(G, b, a->grad, 1.0F);
    CheckBroadcastOperand(b);
}

/* ---- matrix products ---- */

void XMathGrad::GradMatrixMul(XTensor* node, bool isEfficient)
{
    const ProductEdge e = ReadProductEdge(node);
    XTensor* dedA = GradIfNeeded(e.a, isEfficient);
    XTensor* dedB = GradIfNeeded(e.b, isEfficient);
    if (!AddMatrixProductGrads(e.a, dedA, e.transA, e.b, dedB, e.transB, node->grad, e.alpha, isEfficient))
        VEK_FAIL("TODO!");
    node->traverseMark = 2;
}

void XMathGrad::GradMatrixMulBatched(XTensor* node, bool isEfficient)
{
    const ProductEdge e = ReadProductEdge(node);
    XNoder::MakeGrad(e.a);
    XNoder::MakeGrad(e.b);
    AddProductGrads([](XTensor* x, MATRIX_TRANS_TYPE tx, XTensor* y, MATRIX_TRANS_TYPE ty, XTensor* out,
                       float alpha) { _MatrixMulBatched(x, tx, y, ty, out, alpha, 1.0F); },
                    e.a, e.a->grad, e.transA, e.b, e.b->grad, e.transB, node->grad, e.alpha);
    node->traverseMark = 2;
}

void XMathGrad::GradMulAndShift(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 3, "wrong input tensor number");
    XTensor* x = income.tails[0];
    XTensor* w = income.tails[1];
    XTensor* b = income.tails[2];
    XTensor* G = node->grad;
    const int n = income.GetParamInt(0);
    const MATRIX_TRANS_TYPE transW = income.GetParamTrans(1);
    const MATRIX_TRANS_TYPE transX = income.GetParamTrans(2);
    const float alpha = income.paramNum > 3 ? income.GetParam(3) : 1.0F;

    const bool plain = x->order == 2 && w->order == 2;
    const bool folded = x->order > 2 && transX == X_NOT_TRANSPOSED && w->order == 2;
    if (!plain && !folded)
        VEK_FAIL("TODO!");

    XTensor* dedW = GradIfNeeded(w, isEfficient);
    XTensor* dedX = GradIfNeeded(x, isEfficient);
    /* the bias always gets its gradient */
    XNoder::MakeGrad(b);
    AddDimSums(G, n, b->grad, 1.0F, false);
    AddMatrixProductGrads(x, dedX, transX, w, dedW, transW, G, alpha, isEfficient);
    node->traverseMark = 2;
}

/* ---- reductions ---- */

void XMathGrad::GradReduceSum(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for Reduce!");
    XLink& income = node->income;
    const int dim = income.GetParamInt(0);
    const float power = income.GetParam(1);
    bool isExp = false;
    std::memcpy(&isExp, income.params + 2 * XLink::paramSize, sizeof(bool));
    XTensor* s = ScratchLike(a);
    _Unsqueeze(node->grad, s, dim, a->dimSize[dim]);
    if (power == 1.0F && !isExp) {
        _Sum(a->grad, s, a->grad, 1.0F);
    }
    else {
        /* d/dx of x^p is p * x^(p-1); of exp(x^p) that times exp(x^p) */
        AddTimesLocal(s, a, a->grad, [=](float x) {
            const double d = (double)x;
            double local = power == 1.0F ? 1.0 : (double)power * std::pow(d, (double)power - 1.0);
            if (isExp)
                local *= std::exp(power == 1.0F ? d : std::pow(d, (double)power));
            return (float)local;
        });
    }
    DelTensorBuf(s);
    node->traverseMark = 2;
}

void XMathGrad::GradReduceMean(XTensor* node, bool isEfficient)
{
    XTensor* a = UnaryInput(node, "Wrong input tensor number for Reduce!");
    const int dim = node->income.GetParamInt(0);
    const int k = a->dimSize[dim];
    XTensor* s = ScratchLike(a);
    _Unsqueeze(node->grad, s, dim, k);
    _ScaleAndShiftMe(s, 1.0F / k, 0);
    _Sum(a->grad, s, a->grad, 1.0F);
    DelTensorBuf(s);
    node->traverseMark = 2;
}

void XMathGrad::GradReduceSumSquared(XTensor* node, bool isEfficient)
{
    ReduceSquaredGrad(node, 2.0F);
}

void XMathGrad::GradReduceVariance(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 2, "Wrong input tensor number for Reduce!");
    const int k = income.tails[0]->dimSize[income.GetParamInt(0)];
    ReduceSquaredGrad(node, 2.0F / k);
}

} // namespace vek
