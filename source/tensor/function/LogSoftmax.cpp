#include "LogSoftmax.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../core/XOperation.h"
#include "../core/math/VectorMath.h"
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
void LogSoftmaxRowsScalar(const float* x, float* y, const float* max, float* sum, double* cache,
                          const DimBlocks& m)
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

inline bool SameFloat(float a, float b)
{
    uint32_t u, v;
    std::memcpy(&u, &a, sizeof(u));
    std::memcpy(&v, &b, sizeof(v));
    return u == v;
}

/* eight doubles, floats and masks: plain IEEE operations lane by lane */
typedef double D8 __attribute__((vector_size(64)));
typedef float F8 __attribute__((vector_size(32)));
typedef int64_t L8 __attribute__((vector_size(64)));
typedef int32_t I8 __attribute__((vector_size(32)));

/* one element of RowsVectorBody from e', q' and L' (see there), or by the scalar chain */
inline float Settle(double e, double q, double l, float x, float mx, double sd, int64_t& fallbacks)
{
    if (e >= 0x1p-1000 && q >= 0x1p-1000 && q <= 0x1p1000) {
        const double bound = 0x1p-48 * (1.0 + std::fabs(l));
        const float lo = Floored(l - bound);
        if (SameFloat(lo, Floored(l + bound)))
            return lo;
    }
    else if (e < 0x1p-1000) {
        return LOGSOFTMAX_FLOOR;
    }
    fallbacks++;
    return Floored(std::log(std::exp((double)(x - mx)) / sd));
}

/* doubles per piece of the second pass (the quotients and their logarithms stay on the stack) */
constexpr int64_t LOG_PIECE = 512;

/* RowsVectorBody: the same bytes as LogSoftmaxRowsScalar from the C library's vector exp
   and log.

   The sum: the build-time check found (float)vexp(t) to equal (float)exp(t) for every float t
   (a NaN from vexp is recomputed by the scalar exp), so the rounded terms and their sum in the
   same order are the scalar ones.

   The outputs: the scalar loop gives Floored(L) with L = log(Q), Q = fl(E / sd), E = exp(t).
   From the vector results e' = vexp(t), q' = fl(e' / sd) and L' = vlog(q') the output is known
   without L whenever Floored is the same at both ends of an interval around L' that holds L:
   Floored (the rounding to float, then the floor) never decreases on finite doubles, so it is
   that value on the whole interval. The interval's half width B = 2^-48 (1 + |L'|):
   with T = exp(t) exactly and u = 2^-52 (an ulp is at most u times a normal value),
     E = T (1 + a), |a| <= 0.52 u (the scalar exp is within 0.52 ulp),
     e' = T (1 + a'), |a'| <= 4 u (the vector functions are documented within 4 ulp),
     Q = E / sd (1 + b), q' = e' / sd (1 + b'), |b|, |b'| <= u / 2 (one rounding each),
   so |log Q - log q'| <= 1.01 (0.52 + 4 + 0.5 + 0.5) u < 6.1 u, since |log(1 + z)| <= 1.01 |z|
   for tiny z; with |L - log Q| <= 0.52 u |L| and |L' - log q'| <= 4 u |L'| and |L| < |L'| + 1,
     |L - L'| <= (6.7 + 4.6 |L'|) u < 16 u (1 + |L'|) = B,
   and rounding L' -/+ B moves the ends by at most u/2 (|L'| + 1), inside that margin. This
   needs E, e', Q and q' normal and finite: e' and q' in [2^-1000, 2^1000] ensure it (T and the
   exact quotients are then within a few ulp of them).
   When e' < 2^-1000 (and not a NaN), T < 2^-999 and E <= 2^-999; sd, a positive float, is at
   least 2^-149 (or a NaN or infinite), so Q <= 2^-850, zero or a NaN, and L < -589, -inf or a
   NaN: Floored gives the floor in each case.
   Any other element (a NaN, an interval across a float boundary) is computed by the scalar
   chain, exactly as LogSoftmaxRowsScalar computes it. Eight lanes at a time the test is the
   same: with L' finite and below 1000 in size Floored is the rounding to float, then the floor. */
inline __attribute__((always_inline)) void RowsVectorBody(int width, const float* x, float* y,
                                                          const float* max, float* sum, double* cache,
                                                          const DimBlocks& m)
{
    int64_t fallbacks = 0;
    double q[LOG_PIECE];
    double logs[LOG_PIECE];
    for (int64_t b = 0; b < m.blockNum; b++) {
        const float* xb = x + b * m.strideNum;
        float* yb = y + b * m.strideNum;
        const float mx = max[b];
        VectorExpShiftedDoubles(width, xb, mx, cache, m.strideNum);
        float s = 0.0F;
        for (int64_t k = 0; k < m.strideNum; k++) {
            if (std::isnan(cache[k]))
                cache[k] = std::exp((double)(xb[k] - mx));
            s += (float)cache[k];
        }
        sum[b] = s;
        if (s == 0.0F) {
            for (int64_t k = 0; k < m.strideNum; k++)
                yb[k] = 0.0F;
            continue;
        }
        const double sd = (double)s;
        for (int64_t k0 = 0; k0 < m.strideNum; k0 += LOG_PIECE) {
            const int64_t len = std::min(LOG_PIECE, m.strideNum - k0);
            const double* e = cache + k0;
            int64_t i = 0;
            for (; i + 8 <= len; i += 8) {
                D8 v;
                __builtin_memcpy(&v, e + i, sizeof(v));
                v = v / sd;
                __builtin_memcpy(q + i, &v, sizeof(v));
            }
            for (; i < len; i++)
                q[i] = e[i] / sd;
            VectorLogDoubles(width, q, logs, len);
            /* eight at a time the test as below, the unsettled lanes then one by one */
            for (i = 0; i + 8 <= len; i += 8) {
                D8 ev, qv, l;
                __builtin_memcpy(&ev, e + i, sizeof(ev));
                __builtin_memcpy(&qv, q + i, sizeof(qv));
                __builtin_memcpy(&l, logs + i, sizeof(l));
                const D8 al = l < 0.0 ? -l : l;
                const D8 bound = 0x1p-48 * (1.0 + al);
                const F8 floor = F8{} + LOGSOFTMAX_FLOOR;
                F8 lo = __builtin_convertvector(l - bound, F8);
                F8 hi = __builtin_convertvector(l + bound, F8);
                lo = lo < floor ? floor : lo;
                hi = hi < floor ? floor : hi;
                const L8 normal = (ev >= 0x1p-1000) & (qv >= 0x1p-1000) & (qv <= 0x1p1000) & (al < 1000.0);
                const I8 settled = __builtin_convertvector(normal, I8) & ((I8)lo == (I8)hi);
                int32_t lanes[8];
                __builtin_memcpy(lanes, &settled, sizeof(lanes));
                __builtin_memcpy(yb + k0 + i, &lo, sizeof(lo));
                for (int j = 0; j < 8; j++) {
                    if (lanes[j] == 0)
                        yb[k0 + i + j] =
                            Settle(e[i + j], q[i + j], logs[i + j], xb[k0 + i + j], mx, sd, fallbacks);
                }
            }
            for (; i < len; i++)
                yb[k0 + i] = Settle(e[i], q[i], logs[i], xb[k0 + i], mx, sd, fallbacks);
        }
    }
    CountScalarFallbacks(fallbacks);
}

/* the body compiled for the processors that run the vector functions: AVX2, and AVX-512 */
__attribute__((target("avx2"))) void RowsVectorAvx2(int width, const float* x, float* y, const float* max,
                                                    float* sum, double* cache, const DimBlocks& m)
{
    RowsVectorBody(width, x, y, max, sum, cache, m);
}

__attribute__((target("avx2,avx512f,avx512dq"))) void RowsVectorAvx512(int width, const float* x, float* y,
                                                                       const float* max, float* sum,
                                                                       double* cache, const DimBlocks& m)
{
    RowsVectorBody(width, x, y, max, sum, cache, m);
}

/* the width at which the C library's exp and log both passed the check, 0 if none */
int ExpLogWidth()
{
    const int width = std::min(VectorWidth(VM_EXP), VectorWidth(VM_LOG));
    return VectorWidthUsable(VM_EXP, width) && VectorWidthUsable(VM_LOG, width) ? width : 0;
}

/* the vector form when there is such a width */
void LogSoftmaxRows(const float* x, float* y, const float* max, float* sum, double* cache, const DimBlocks& m)
{
    const int width = ExpLogWidth();
    if (width != 0)
        (width == 8 ? RowsVectorAvx512 : RowsVectorAvx2)(width, x, y, max, sum, cache, m);
    else
        LogSoftmaxRowsScalar(x, y, max, sum, cache, m);
}

/* the work arrays of StridedOutputsVector, one position of all vectors */
struct StridedBuffers {
    std::vector<float> d;
    std::vector<double> e, q, l;
    explicit StridedBuffers(int64_t n) : d((size_t)n), e((size_t)n), q((size_t)n), l((size_t)n) {}
};

/* The outputs of one block with a stride from the vector exp and log, by the rounding test of
   RowsVectorBody (Settle), position by position: the arguments x - m in float, e' = vexp of them,
   q' = e' / sum, L' = vlog(q'). */
void StridedOutputsVector(int width, const float* xb, float* yb, const float* mb, const float* sb,
                          const DimBlocks& m, StridedBuffers& w)
{
    int64_t fallbacks = 0;
    const int64_t n = m.stride;
    for (int64_t k = 0; k < m.strideNum; k++) {
        const float* xr = xb + k * n;
        float* yr = yb + k * n;
        for (int64_t j = 0; j < n; j++)
            w.d[(size_t)j] = xr[j] - mb[j];
        VectorExpShiftedDoubles(width, w.d.data(), 0.0F, w.e.data(), n);
        for (int64_t j = 0; j < n; j++)
            w.q[(size_t)j] = w.e[(size_t)j] / (double)sb[j];
        VectorLogDoubles(width, w.q.data(), w.l.data(), n);
        for (int64_t j = 0; j < n; j++) {
            const size_t u = (size_t)j;
            yr[j] =
                sb[j] == 0.0F ? 0.0F : Settle(w.e[u], w.q[u], w.l[u], xr[j], mb[j], (double)sb[j], fallbacks);
        }
    }
    CountScalarFallbacks(fallbacks);
}

/* vectors with a stride: block by block, the sums in one pass over the block and the
   outputs in a second, each pass contiguous */
void LogSoftmaxStrided(const float* x, float* y, const float* max, float* sum, const DimBlocks& m)
{
    /* one position's terms exp(x - m) of all vectors, as (float)std::exp((double)(x - m)) */
    std::vector<float> terms((size_t)m.stride);
    const int width = ExpLogWidth();
    StridedBuffers buffers(width != 0 ? m.stride : 0);
    for (int64_t b = 0; b < m.blockNum; b++) {
        const float* xb = x + b * m.blockSize;
        float* yb = y + b * m.blockSize;
        const float* mb = max + b * m.stride;
        float* sb = sum + b * m.stride;
        for (int64_t j = 0; j < m.stride; j++)
            sb[j] = 0.0F;
        for (int64_t k = 0; k < m.strideNum; k++) {
            const float* xr = xb + k * m.stride;
            ExpShiftedBy(xr, mb, terms.data(), m.stride);
            for (int64_t j = 0; j < m.stride; j++)
                sb[j] += terms[(size_t)j];
        }
        if (width != 0) {
            StridedOutputsVector(width, xb, yb, mb, sb, m, buffers);
            continue;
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
    /* dedx = (float)std::exp((double)y) over the first block */
    MapVector(VM_EXP, yp, dedxp, m.blockSize);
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
        /* dedx = (float)std::exp((double)y) - gold, the exponent rounded to float first; piece by
           piece through a buffer, so that dedx may be y or gold */
        constexpr int PIECE = 1024;
        float e[PIECE];
        for (int i0 = 0; i0 < y->unitNum; i0 += PIECE) {
            const int len = std::min(PIECE, y->unitNum - i0);
            MapVector(VM_EXP, yp + i0, e, len);
            for (int i = 0; i < len; i++)
                dedxp[i0 + i] = e[i] - g[i0 + i];
        }
    }
    else if (lossName == NOLOSS) {
        VEK_FAIL("TODO!");
    }
    else {
        VEK_FAIL("No loss function is found for (log) softmax!");
    }
}

} // namespace vek
