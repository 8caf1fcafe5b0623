#include "LogSoftmax.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../XName.h"
#include "../core/XOperation.h"
#include "../core/math/VectorMath.h"
#ifdef PLOVIK_HAVE_MVEC
#include "../core/math/VectorMathCalls.h"
#endif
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

/* one output of StridedOutputsVector from e' = vexp(t), q' = fl(e' / sd) and L' = vlog(q'), or by the
   scalar chain.

   The scalar loop gives Floored(L) with L = log(Q), Q = fl(E / sd), E = exp(t). From the vector
   results the output is known without L whenever Floored is the same at both ends of an interval
   around L' that holds L: Floored (the rounding to float, then the floor) never decreases on finite
   doubles, so it is that value on the whole interval. The interval's half width B = 2^-48 (1 + |L'|):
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
   NaN: Floored gives the floor in each case. The vector exp takes the arguments below -705 as
   -705 (the C library's slow lanes avoided): for them e' is still below 2^-1000 and T below
   exp(-705) < 2^-1017, so the same holds. Any other element (a NaN, an interval across a float
   boundary) is computed by the scalar chain. */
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

/* RowsVectorBody: the same bytes as LogSoftmaxRowsScalar from the C library's vector exp, with one
   scalar log per row.

   The sum: the terms are the float results of the vector exp as the library runs it, which the
   build-time check found equal to (float)exp(t) for every float t (a NaN lane is recomputed by
   the scalar exp), so the rounded terms and their sum in the same order are the scalar ones.

   The outputs: the scalar loop gives Floored(L) with L = log(Q), Q = fl(E / sd), E = exp(t), t the
   float x - m. When 1 <= sd < inf, the output is known without E, Q and L whenever Floored is the
   same at both ends of an interval around L' = fl(t - lambda), lambda = log(sd) by the scalar log,
   that holds L: Floored (the rounding to float, then the floor) never decreases on doubles, so it
   is that value on the whole interval. Its half width is B = 2^-48 (1 + |L'|). With T = exp(t)
   exactly, u = 2^-52 (an ulp is at most u times a normal value) and t <= 0 (m is the maximum):
   when L' >= -700, T / sd >= e^-700.1, so E and Q are normal and at most 1, and
     E = T (1 + a), |a| <= 0.52 u (the scalar exp and log are within 0.52 ulp),
     Q = E / sd (1 + b), |b| <= u / 2,
     log Q = t - log(sd) + log(1 + a) + log(1 + b), |log(1 + z)| <= 1.01 |z| for tiny z,
     L = log Q (1 + c), lambda = log(sd) (1 + d), |c|, |d| <= 0.52 u,
     L' = (t - lambda)(1 + f), |f| <= u / 2;
   with t <= 0 <= log(sd), each of |log Q|, log(sd) and |t - lambda| is at most (1 + 2u) |L'| + 2u,
   so
     |L - L'| <= 0.52 u |log Q| + 1.01 (0.52 + 0.5) u + 0.52 u log(sd) + 0.5 u |t - lambda|
              < 2 u (1 + |L'|) < 16 u (1 + |L'|) = B,
   and rounding L' -/+ B moves the ends by at most u/2 (|L'| + 1), inside that margin.
   When L' < -700, T / sd < e^-699.9, so Q (rounded, perhaps below the normal range) is below
   e^-699 and L < -699 or -inf: the floor, which both ends of the interval give too.
   Any other output (a NaN, an interval across a float boundary, a sum out of [1, inf)) is
   computed by the scalar chain, exactly as LogSoftmaxRowsScalar computes it. Eight lanes at a
   time: a group whose lanes all give the same bits at both ends is stored at once, and only a
   group with an unsettled lane goes lane by lane. */
#ifdef PLOVIK_HAVE_MVEC

constexpr double BOUND_SCALE = 0x1p-48;

/* the unsettled lanes among the first `lanes` of a group (their bits of `settled` clear) by the
   scalar chain */
inline void SettleLanes(unsigned settled, int lanes, const float* x, float mx, double sd, float* y,
                        int64_t& fallbacks)
{
    for (unsigned open = ~settled & ((1U << lanes) - 1); open != 0; open &= open - 1) {
        const int j = __builtin_ctz(open);
        y[j] = Floored(std::log(std::exp((double)(x[j] - mx)) / sd));
        fallbacks++;
    }
}

/* Four outputs by the test of RowsVectorBody from their arguments t and lambda: Floored(L' - B) in
   lo, the bits of the lanes that pass (L' not a NaN, the same bits at both ends). */
VEK_AVX2 inline unsigned TestHalf4(__m128 t, __m256d lambda, __m128& lo)
{
    const __m256d l = _mm256_sub_pd(_mm256_cvtps_pd(t), lambda);
    const __m256d al = _mm256_andnot_pd(_mm256_set1_pd(-0.0), l);
    const __m256d bound = _mm256_mul_pd(_mm256_set1_pd(BOUND_SCALE), _mm256_add_pd(_mm256_set1_pd(1.0), al));
    const __m128 floor = _mm_set1_ps(LOGSOFTMAX_FLOOR);
    /* max(floor, v) is floor > v ? floor : v, the clamp of Floored with a NaN kept */
    lo = _mm_max_ps(floor, _mm256_cvtpd_ps(_mm256_sub_pd(l, bound)));
    const __m128 hi = _mm_max_ps(floor, _mm256_cvtpd_ps(_mm256_add_pd(l, bound)));
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(lo), _mm_castps_si128(hi));
    return (unsigned)(_mm256_movemask_pd(_mm256_cmp_pd(l, l, _CMP_ORD_Q)) &
                      _mm_movemask_ps(_mm_castsi128_ps(same)));
}

/* A group of eight outputs of a row with maximum mx (shift) and lambda = log(sd), of which the first
   `lanes` are kept: the lanes that pass the test as they are, the others by the scalar chain, all
   stored after the inputs are read, as y may be x. */
VEK_AVX2 inline void Outputs4(const float* x, float mx, double lambdaValue, double sd, float* y, int lanes,
                              int64_t& fallbacks)
{
    const __m128 shift = _mm_set1_ps(mx);
    const __m256d lambda = _mm256_set1_pd(lambdaValue);
    __m128 lo0, lo1;
    const unsigned low = TestHalf4(_mm_sub_ps(_mm_loadu_ps(x), shift), lambda, lo0);
    const unsigned settled = low | TestHalf4(_mm_sub_ps(_mm_loadu_ps(x + 4), shift), lambda, lo1) << 4;
    if (settled != 0xFFU) {
        float out[8];
        _mm_storeu_ps(out, lo0);
        _mm_storeu_ps(out + 4, lo1);
        SettleLanes(settled, lanes, x, mx, sd, out, fallbacks);
        lo0 = _mm_loadu_ps(out);
        lo1 = _mm_loadu_ps(out + 4);
    }
    _mm_storeu_ps(y, lo0);
    _mm_storeu_ps(y + 4, lo1);
}

VEK_AVX512 inline void Outputs8(const float* x, float mx, double lambda, double sd, float* y, int lanes,
                                int64_t& fallbacks)
{
    const __m512d l =
        _mm512_sub_pd(Widen8(_mm256_sub_ps(_mm256_loadu_ps(x), _mm256_set1_ps(mx))), _mm512_set1_pd(lambda));
    const __m512d bound =
        _mm512_mul_pd(_mm512_set1_pd(BOUND_SCALE), _mm512_add_pd(_mm512_set1_pd(1.0), _mm512_abs_pd(l)));
    const __m256 floor = _mm256_set1_ps(LOGSOFTMAX_FLOOR);
    __m256 lo = _mm256_max_ps(floor, Narrow8(_mm512_sub_pd(l, bound)));
    const __m256 hi = _mm256_max_ps(floor, Narrow8(_mm512_add_pd(l, bound)));
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(lo), _mm256_castps_si256(hi));
    const unsigned settled = (unsigned)_mm512_cmp_pd_mask(l, l, _CMP_ORD_Q) &
                             (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(same));
    if (settled != 0xFFU) {
        float out[8];
        _mm256_storeu_ps(out, lo);
        SettleLanes(settled, lanes, x, mx, sd, out, fallbacks);
        lo = _mm256_loadu_ps(out);
    }
    _mm256_storeu_ps(y, lo);
}

/* Up to eight terms of a row (NaN lanes in `nan`): a NaN recomputed by the scalar exp of the same
   argument, then each added in order to the sum. */
inline float AddTerms(float* e, unsigned nan, int lanes, const float* x, float mx, float s)
{
    for (nan &= (1U << lanes) - 1; nan != 0; nan &= nan - 1)
        e[__builtin_ctz(nan)] = (float)std::exp((double)(x[__builtin_ctz(nan)] - mx));
    for (int j = 0; j < lanes; j++)
        s += e[j];
    return s;
}

/* The terms of eight inputs of a row into e, their NaN lanes returned */
VEK_AVX2 inline unsigned ExpGroup4(const float* x, float mx, float* e)
{
    const __m128 shift = _mm_set1_ps(mx);
    const __m128 a = Settled4<VM_EXP>(_mm_sub_ps(_mm_loadu_ps(x), shift));
    const __m128 b = Settled4<VM_EXP>(_mm_sub_ps(_mm_loadu_ps(x + 4), shift));
    _mm_storeu_ps(e, a);
    _mm_storeu_ps(e + 4, b);
    return (unsigned)(_mm_movemask_ps(_mm_cmpunord_ps(a, a)) | _mm_movemask_ps(_mm_cmpunord_ps(b, b)) << 4);
}

VEK_AVX512 inline unsigned ExpGroup8(const float* x, float mx, float* e)
{
    const __m256 a = Settled8<VM_EXP>(_mm256_sub_ps(_mm256_loadu_ps(x), _mm256_set1_ps(mx)));
    _mm256_storeu_ps(e, a);
    return (unsigned)_mm256_movemask_ps(_mm256_cmp_ps(a, a, _CMP_UNORD_Q));
}

/* the sum s with up to eight more terms of a row added, the last ones of a row through a group
   padded with zeros (`lanes` of them kept); inlined into the entries compiled for the width */
template <int WIDTH>
inline __attribute__((always_inline)) unsigned ExpGroup(const float* x, float mx, float* e)
{
    if constexpr (WIDTH == 8)
        return ExpGroup8(x, mx, e);
    else
        return ExpGroup4(x, mx, e);
}

template <int WIDTH>
inline __attribute__((always_inline)) float Terms(const float* x, float mx, float s, int lanes)
{
    float e[8];
    if (lanes == 8)
        return AddTerms(e, ExpGroup<WIDTH>(x, mx, e), 8, x, mx, s);
    float a[8] = {};
    std::memcpy(a, x, (size_t)lanes * sizeof(float));
    return AddTerms(e, ExpGroup<WIDTH>(a, mx, e), lanes, x, mx, s);
}

template <int WIDTH>
inline __attribute__((always_inline)) void Outputs(const float* x, float mx, double lambda, double sd,
                                                   float* y, int lanes, int64_t& fallbacks)
{
    if constexpr (WIDTH == 8)
        Outputs8(x, mx, lambda, sd, y, lanes, fallbacks);
    else
        Outputs4(x, mx, lambda, sd, y, lanes, fallbacks);
}

/* The outputs of a row with maximum mx and sum sd, eight at a time, the last ones through a padded
   group; with NEXT the terms of the next row (its inputs xn, maximum mxn) beside them, their sum
   returned: the adds, one after another, run beside the outputs. */
template <int WIDTH, bool NEXT>
inline __attribute__((always_inline)) float RowOutputs(const float* x, float mx, double sd, float* y,
                                                       int64_t n, const float* xn, float mxn,
                                                       int64_t& fallbacks)
{
    const double lambda = std::log(sd);
    float sn = 0.0F;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (NEXT)
            sn = Terms<WIDTH>(xn + i, mxn, sn, 8);
        Outputs<WIDTH>(x + i, mx, lambda, sd, y + i, 8, fallbacks);
    }
    if (i < n) {
        float px[8] = {};
        float py[8];
        const int lanes = (int)(n - i);
        if (NEXT)
            sn = Terms<WIDTH>(xn + i, mxn, sn, lanes);
        std::memcpy(px, x + i, (size_t)lanes * sizeof(float));
        Outputs<WIDTH>(px, mx, lambda, sd, py, lanes, fallbacks);
        std::memcpy(y + i, py, (size_t)lanes * sizeof(float));
    }
    return sn;
}

/* The terms of a row alone: the sum of them, in order. */
template <int WIDTH>
inline __attribute__((always_inline)) float RowTerms(const float* x, float mx, int64_t n)
{
    float s = 0.0F;
    for (int64_t k = 0; k < n; k += 8)
        s = Terms<WIDTH>(x + k, mx, s, (int)std::min<int64_t>(8, n - k));
    return s;
}

/* The rows at the width of the vector exp, 4 or 8: the terms of each row with the outputs of the one
   before when `ahead` (otherwise one row at a time), the sum of the terms in order, as the scalar
   loop adds them. A row whose sum is outside [1, inf) (a NaN or infinite input) goes through
   the scalar chain. */
template <int WIDTH>
inline __attribute__((always_inline)) void RowsVectorBody(const float* x, float* y, const float* max,
                                                          float* sum, bool ahead, const DimBlocks& m)
{
    const int64_t n = m.strideNum;
    int64_t fallbacks = 0;
    float s = m.blockNum > 0 ? RowTerms<WIDTH>(x, max[0], n) : 0.0F;
    for (int64_t b = 0; b < m.blockNum; b++) {
        const float* xb = x + b * n;
        float* yb = y + b * n;
        const float mx = max[b];
        sum[b] = s;
        const bool next = ahead && b + 1 < m.blockNum;
        const float* xn = xb + n;
        const float mxn = next ? max[b + 1] : 0.0F;
        if (s == 0.0F) {
            for (int64_t k = 0; k < n; k++)
                yb[k] = 0.0F;
        }
        else if (!(s >= 1.0F && s <= FLT_MAX)) {
            const double sd = (double)s;
            for (int64_t k = 0; k < n; k++)
                yb[k] = Floored(std::log(std::exp((double)(xb[k] - mx)) / sd));
            fallbacks += n;
        }
        else if (next) {
            s = RowOutputs<WIDTH, true>(xb, mx, (double)s, yb, n, xn, mxn, fallbacks);
            continue;
        }
        else {
            RowOutputs<WIDTH, false>(xb, mx, (double)s, yb, n, nullptr, 0.0F, fallbacks);
        }
        if (b + 1 < m.blockNum)
            s = RowTerms<WIDTH>(xn, max[b + 1], n);
    }
    CountScalarFallbacks(fallbacks);
}

/* the body compiled for the processors that run the vector functions: AVX2, and AVX-512 */
VEK_AVX2 void RowsVectorAvx2(const float* x, float* y, const float* max, float* sum, bool ahead,
                             const DimBlocks& m)
{
    RowsVectorBody<4>(x, y, max, sum, ahead, m);
}

VEK_AVX512 void RowsVectorAvx512(const float* x, float* y, const float* max, float* sum, bool ahead,
                                 const DimBlocks& m)
{
    RowsVectorBody<8>(x, y, max, sum, ahead, m);
}

#endif

/* the width at which the C library's exp and log both passed the check, 0 if none */
int ExpLogWidth()
{
    const int width = std::min(VectorWidth(VM_EXP), VectorWidth(VM_LOG));
    return VectorWidthUsable(VM_EXP, width) && VectorWidthUsable(VM_LOG, width) ? width : 0;
}

/* the vector form when there is such a width (it needs no cache; a second one, next, not null says
   that it may take the terms of a row with the outputs of the one before), the scalar loop
   otherwise */
void LogSoftmaxRows(const float* x, float* y, const float* max, float* sum, double* cache, double* next,
                    const DimBlocks& m)
{
#ifdef PLOVIK_HAVE_MVEC
    const int width = ExpLogWidth();
    if (width != 0)
        return (width == 8 ? RowsVectorAvx512 : RowsVectorAvx2)(x, y, max, sum, next != nullptr, m);
#endif
    (void)next;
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
    VEK_CHECK((x->unitNum == y->unitNum), "The tensors must be of the same size!");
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
        /* one row's exponents, two rows' when there are more rows (the vector form computes the
           terms of a row with the outputs of the one before) */
        const bool two = m.blockNum > 1 && ExpLogWidth() != 0 && m.strideNum <= INT_MAX / 2;
        const int cacheSize = (int)m.strideNum * (two ? 2 : 1);
        XTensor* cache = NewTensorBuf(1, &cacheSize, X_DOUBLE, 1.0F, x->devID, x->mem);
        double* c = static_cast<double*>(cache->data);
        LogSoftmaxRows(xp, yp, maxp, sump, c, two ? c + m.strideNum : nullptr, m);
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
        VEK_CHECK((dedx->unitNum == y->unitNum), "The tensors must be of the same size!");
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
