#include "LogSoftmax.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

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
   NaN: Floored gives the floor in each case. The vector exp takes the arguments below -705 as
   -705 (RawExp4, RawExp8: the C library's slow lanes avoided): for them e' is still below
   2^-1000 and T below exp(-705) < 2^-1017, so the same holds, and (float)e' = +0 = (float)E in
   the sum.
   Any other element (a NaN, an interval across a float boundary) is computed by the scalar
   chain, exactly as LogSoftmaxRowsScalar computes it. Eight lanes at a time the test is the
   same: with L' finite and below 1000 in size Floored is the rounding to float, then the floor;
   a group whose lanes all pass the range tests and give the same bits at both ends is stored at
   once, and only a group with an unsettled lane goes to Settle lane by lane. */
#ifdef PLOVIK_HAVE_MVEC

/* the unsettled lanes of a group of RowsVectorBody (the bits of `settled` clear) by Settle */
inline void SettleLanes(unsigned settled, int lanes, const double* e, const double* q, const double* l,
                        const float* x, float mx, double sd, float* y, int64_t& fallbacks)
{
    for (int j = 0; j < lanes; j++) {
        if ((settled & (1U << j)) == 0)
            y[j] = Settle(e[j], q[j], l[j], x[j], mx, sd, fallbacks);
    }
}

/* outputs per piece of the second pass (its quotients and their logarithms kept for the tests) */
constexpr int OUTPUT_PIECE = 64;
/* the constants of the group test */
constexpr double NORMAL_LOW = 0x1p-1000;
constexpr double NORMAL_HIGH = 0x1p1000;
constexpr double LOG_LIMIT = 1000.0;
constexpr double BOUND_SCALE = 0x1p-48;

/* q' = e' / sd and L' = vlog(q') of a group of eight */
VEK_AVX2 inline void Logs4(const double* e, __m256d sdv, double* q, double* l)
{
    for (int h = 0; h < 8; h += 4) {
        const __m256d qv = _mm256_div_pd(_mm256_loadu_pd(e + h), sdv);
        _mm256_storeu_pd(q + h, qv);
        _mm256_storeu_pd(l + h, _ZGVdN4v_log(qv));
    }
}

/* Half a group of RowsVectorBody from e', q' and L': Floored(L' - B) in lo, the bits of the lanes
   that pass the test of Settle. */
VEK_AVX2 inline unsigned TestHalf4(const double* e, const double* q, const double* l, __m128& lo)
{
    const __m256d ev = _mm256_loadu_pd(e);
    const __m256d qv = _mm256_loadu_pd(q);
    const __m256d lv = _mm256_loadu_pd(l);
    const __m256d al = _mm256_andnot_pd(_mm256_set1_pd(-0.0), lv);
    const __m256d bound = _mm256_mul_pd(_mm256_set1_pd(BOUND_SCALE), _mm256_add_pd(_mm256_set1_pd(1.0), al));
    const __m128 floor = _mm_set1_ps(LOGSOFTMAX_FLOOR);
    /* max(floor, v) is floor > v ? floor : v, the clamp of Floored with a NaN kept */
    lo = _mm_max_ps(floor, _mm256_cvtpd_ps(_mm256_sub_pd(lv, bound)));
    const __m128 hi = _mm_max_ps(floor, _mm256_cvtpd_ps(_mm256_add_pd(lv, bound)));
    const __m256d normal =
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(ev, _mm256_set1_pd(NORMAL_LOW), _CMP_GE_OQ),
                                    _mm256_cmp_pd(qv, _mm256_set1_pd(NORMAL_LOW), _CMP_GE_OQ)),
                      _mm256_and_pd(_mm256_cmp_pd(qv, _mm256_set1_pd(NORMAL_HIGH), _CMP_LE_OQ),
                                    _mm256_cmp_pd(al, _mm256_set1_pd(LOG_LIMIT), _CMP_LT_OQ)));
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(lo), _mm_castps_si128(hi));
    return (unsigned)(_mm256_movemask_pd(normal) & _mm_movemask_ps(_mm_castsi128_ps(same)));
}

/* One group of eight outputs of RowsVectorBody, of which the first `lanes` are kept: the lanes
   that pass the test as they are, the others by Settle (all stored after it, as y may be x). */
VEK_AVX2 inline void Test4(const double* e, const double* q, const double* l, const float* x, float mx,
                           double sd, float* y, int lanes, int64_t& fallbacks)
{
    __m128 lo0, lo1;
    const unsigned low = TestHalf4(e, q, l, lo0);
    const unsigned settled = low | TestHalf4(e + 4, q + 4, l + 4, lo1) << 4;
    if (settled != 0xFFU) {
        float out[8];
        _mm_storeu_ps(out, lo0);
        _mm_storeu_ps(out + 4, lo1);
        SettleLanes(settled, lanes, e, q, l, x, mx, sd, out, fallbacks);
        lo0 = _mm_loadu_ps(out);
        lo1 = _mm_loadu_ps(out + 4);
    }
    _mm_storeu_ps(y, lo0);
    _mm_storeu_ps(y + 4, lo1);
}

VEK_AVX2 inline void Group4(const double* e, const float* x, float mx, double sd, __m256d sdv, float* y,
                            int lanes, int64_t& fallbacks)
{
    double q[8], l[8];
    Logs4(e, sdv, q, l);
    Test4(e, q, l, x, mx, sd, y, lanes, fallbacks);
}

/* the test of a group from e', q' and L' */
VEK_AVX512 inline void Test8(const double* e, __m512d qv, __m512d lv, const float* x, float mx, double sd,
                             float* y, int lanes, int64_t& fallbacks)
{
    const __m512d ev = _mm512_loadu_pd(e);
    const __m512d al = _mm512_abs_pd(lv);
    const __m512d bound = _mm512_mul_pd(_mm512_set1_pd(BOUND_SCALE), _mm512_add_pd(_mm512_set1_pd(1.0), al));
    const __m256 floor = _mm256_set1_ps(LOGSOFTMAX_FLOOR);
    __m256 lo = _mm256_max_ps(floor, Narrow8(_mm512_sub_pd(lv, bound)));
    const __m256 hi = _mm256_max_ps(floor, Narrow8(_mm512_add_pd(lv, bound)));
    __mmask8 normal = _mm512_cmp_pd_mask(ev, _mm512_set1_pd(NORMAL_LOW), _CMP_GE_OQ);
    normal = _mm512_mask_cmp_pd_mask(normal, qv, _mm512_set1_pd(NORMAL_LOW), _CMP_GE_OQ);
    normal = _mm512_mask_cmp_pd_mask(normal, qv, _mm512_set1_pd(NORMAL_HIGH), _CMP_LE_OQ);
    normal = _mm512_mask_cmp_pd_mask(normal, al, _mm512_set1_pd(LOG_LIMIT), _CMP_LT_OQ);
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(lo), _mm256_castps_si256(hi));
    const unsigned settled = (unsigned)normal & (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(same));
    if (settled != 0xFFU) {
        double q[8], l[8];
        float out[8];
        _mm512_storeu_pd(q, qv);
        _mm512_storeu_pd(l, lv);
        _mm256_storeu_ps(out, lo);
        SettleLanes(settled, lanes, e, q, l, x, mx, sd, out, fallbacks);
        lo = _mm256_loadu_ps(out);
    }
    _mm256_storeu_ps(y, lo);
}

VEK_AVX512 inline void Group8(const double* e, const float* x, float mx, double sd, __m512d sdv, float* y,
                              int lanes, int64_t& fallbacks)
{
    const __m512d qv = _mm512_div_pd(_mm512_loadu_pd(e), sdv);
    Test8(e, qv, _ZGVeN8v_log(qv), x, mx, sd, y, lanes, fallbacks);
}

/* Up to eight terms of a row from their exponents e' in e (NaN lanes in `nan`): a NaN
   recomputed by the scalar exp of the same argument, then each added in order to the sum as a
   float. */
inline float AddTerms(double* e, unsigned nan, int lanes, const float* x, float mx, float s)
{
    for (nan &= (1U << lanes) - 1; nan != 0; nan &= nan - 1)
        e[__builtin_ctz(nan)] = std::exp((double)(x[__builtin_ctz(nan)] - mx));
    for (int j = 0; j < lanes; j++)
        s += (float)e[j];
    return s;
}

/* The exponents of a row into e and the sum of the rounded terms, eight at a time, the last
   ones through a group padded with zeros (`lanes` of them kept). */
VEK_AVX2 inline unsigned ExpGroup4(const float* x, __m128 shift, double* ev)
{
    const __m256d a = RawExp4(_mm_sub_ps(_mm_loadu_ps(x), shift));
    const __m256d b = RawExp4(_mm_sub_ps(_mm_loadu_ps(x + 4), shift));
    _mm256_storeu_pd(ev, a);
    _mm256_storeu_pd(ev + 4, b);
    return (unsigned)(_mm256_movemask_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q)) |
                      _mm256_movemask_pd(_mm256_cmp_pd(b, b, _CMP_UNORD_Q)) << 4);
}

VEK_AVX2 inline float Terms4(const float* x, float mx, __m128 shift, double* e, int lanes, float s)
{
    if (lanes == 8)
        return AddTerms(e, ExpGroup4(x, shift, e), 8, x, mx, s);
    float a[8] = {};
    double ev[8];
    std::memcpy(a, x, (size_t)lanes * sizeof(float));
    const unsigned nan = ExpGroup4(a, shift, ev);
    std::memcpy(e, ev, (size_t)lanes * sizeof(double));
    return AddTerms(e, nan, lanes, x, mx, s);
}

VEK_AVX512 inline unsigned ExpGroup8(const float* x, __m256 shift, double* ev)
{
    const __m512d a = RawExp8(_mm256_sub_ps(_mm256_loadu_ps(x), shift));
    _mm512_storeu_pd(ev, a);
    return (unsigned)_mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q);
}

VEK_AVX512 inline float Terms8(const float* x, float mx, __m256 shift, double* e, int lanes, float s)
{
    if (lanes == 8)
        return AddTerms(e, ExpGroup8(x, shift, e), 8, x, mx, s);
    float a[8] = {};
    double ev[8];
    std::memcpy(a, x, (size_t)lanes * sizeof(float));
    const unsigned nan = ExpGroup8(a, shift, ev);
    std::memcpy(e, ev, (size_t)lanes * sizeof(double));
    return AddTerms(e, nan, lanes, x, mx, s);
}

/* The outputs of a row from its exponents e and sum sd, eight at a time, the last ones through a
   group padded with ones; with NEXT the terms of the next row beside them (its exponents into
   en, their sum returned), the adds, one after another, running beside the logarithms. */
template <bool NEXT>
VEK_AVX2 float RowOutputs4(const double* e, const float* x, float mx, double sd, float* y, int64_t n,
                           const float* xn, float mxn, double* en, int64_t& fallbacks)
{
    const __m256d sdv = _mm256_set1_pd(sd);
    const __m128 shift = _mm_set1_ps(mxn);
    float sn = 0.0F;
    int64_t i = 0;
    /* piece by piece the quotients and their logarithms, then the tests */
    for (; i + OUTPUT_PIECE <= n; i += OUTPUT_PIECE) {
        double q[OUTPUT_PIECE];
        double l[OUTPUT_PIECE];
        for (int g = 0; g < OUTPUT_PIECE; g += 8) {
            if (NEXT)
                sn = Terms4(xn + i + g, mxn, shift, en + i + g, 8, sn);
            Logs4(e + i + g, sdv, q + g, l + g);
        }
        for (int g = 0; g < OUTPUT_PIECE; g += 8)
            Test4(e + i + g, q + g, l + g, x + i + g, mx, sd, y + i + g, 8, fallbacks);
    }
    for (; i + 8 <= n; i += 8) {
        if (NEXT)
            sn = Terms4(xn + i, mxn, shift, en + i, 8, sn);
        Group4(e + i, x + i, mx, sd, sdv, y + i, 8, fallbacks);
    }
    if (i < n) {
        double pe[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        float py[8];
        const int lanes = (int)(n - i);
        if (NEXT)
            sn = Terms4(xn + i, mxn, shift, en + i, lanes, sn);
        std::memcpy(pe, e + i, (size_t)lanes * sizeof(double));
        Group4(pe, x + i, mx, sd, sdv, py, lanes, fallbacks);
        std::memcpy(y + i, py, (size_t)lanes * sizeof(float));
    }
    return sn;
}

template <bool NEXT>
VEK_AVX512 float RowOutputs8(const double* e, const float* x, float mx, double sd, float* y, int64_t n,
                             const float* xn, float mxn, double* en, int64_t& fallbacks)
{
    const __m512d sdv = _mm512_set1_pd(sd);
    const __m256 shift = _mm256_set1_ps(mxn);
    float sn = 0.0F;
    int64_t i = 0;
    /* piece by piece the quotients and their logarithms, then the tests */
    for (; i + OUTPUT_PIECE <= n; i += OUTPUT_PIECE) {
        alignas(64) double q[OUTPUT_PIECE];
        alignas(64) double l[OUTPUT_PIECE];
        for (int g = 0; g < OUTPUT_PIECE; g += 8) {
            if (NEXT)
                sn = Terms8(xn + i + g, mxn, shift, en + i + g, 8, sn);
            const __m512d qv = _mm512_div_pd(_mm512_loadu_pd(e + i + g), sdv);
            _mm512_store_pd(q + g, qv);
            _mm512_store_pd(l + g, _ZGVeN8v_log(qv));
        }
        for (int g = 0; g < OUTPUT_PIECE; g += 8)
            Test8(e + i + g, _mm512_load_pd(q + g), _mm512_load_pd(l + g), x + i + g, mx, sd, y + i + g, 8,
                  fallbacks);
    }
    for (; i + 8 <= n; i += 8) {
        if (NEXT)
            sn = Terms8(xn + i, mxn, shift, en + i, 8, sn);
        Group8(e + i, x + i, mx, sd, sdv, y + i, 8, fallbacks);
    }
    if (i < n) {
        double pe[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        float py[8];
        const int lanes = (int)(n - i);
        if (NEXT)
            sn = Terms8(xn + i, mxn, shift, en + i, lanes, sn);
        std::memcpy(pe, e + i, (size_t)lanes * sizeof(double));
        Group8(pe, x + i, mx, sd, sdv, py, lanes, fallbacks);
        std::memcpy(y + i, py, (size_t)lanes * sizeof(float));
    }
    return sn;
}

/* The terms of a row alone: its exponents into e, the sum of them rounded, in order. */
VEK_AVX2 float RowTerms4(const float* x, float mx, double* e, int64_t n)
{
    const __m128 shift = _mm_set1_ps(mx);
    float s = 0.0F;
    for (int64_t k = 0; k < n; k += 8)
        s = Terms4(x + k, mx, shift, e + k, (int)std::min<int64_t>(8, n - k), s);
    return s;
}

VEK_AVX512 float RowTerms8(const float* x, float mx, double* e, int64_t n)
{
    const __m256 shift = _mm256_set1_ps(mx);
    float s = 0.0F;
    for (int64_t k = 0; k < n; k += 8)
        s = Terms8(x + k, mx, shift, e + k, (int)std::min<int64_t>(8, n - k), s);
    return s;
}

/* The rows at the width of the vector functions, 4 or 8: the terms of each row with the outputs
   of the one before (two caches of one row, `cache` and `next`; next may be null: one row at a
   time), the sum of the terms in order, as the scalar loop adds them. */
template <int WIDTH>
inline __attribute__((always_inline)) void RowsVectorBody(const float* x, float* y, const float* max,
                                                          float* sum, double* cache, double* next,
                                                          const DimBlocks& m)
{
    const int64_t n = m.strideNum;
    const auto terms = [n](const float* xb, float mx, double* e) {
        return WIDTH == 8 ? RowTerms8(xb, mx, e, n) : RowTerms4(xb, mx, e, n);
    };
    int64_t fallbacks = 0;
    float s = m.blockNum > 0 ? terms(x, max[0], cache) : 0.0F;
    for (int64_t b = 0; b < m.blockNum; b++) {
        const float* xb = x + b * n;
        float* yb = y + b * n;
        const float mx = max[b];
        sum[b] = s;
        const bool ahead = next != nullptr && b + 1 < m.blockNum;
        const float* xn = xb + n;
        const float mxn = ahead ? max[b + 1] : 0.0F;
        if (s == 0.0F) {
            for (int64_t k = 0; k < n; k++)
                yb[k] = 0.0F;
        }
        else if (ahead) {
            s = WIDTH == 8 ? RowOutputs8<true>(cache, xb, mx, (double)s, yb, n, xn, mxn, next, fallbacks)
                           : RowOutputs4<true>(cache, xb, mx, (double)s, yb, n, xn, mxn, next, fallbacks);
            std::swap(cache, next);
            continue;
        }
        else if (WIDTH == 8) {
            RowOutputs8<false>(cache, xb, mx, (double)s, yb, n, nullptr, 0.0F, nullptr, fallbacks);
        }
        else {
            RowOutputs4<false>(cache, xb, mx, (double)s, yb, n, nullptr, 0.0F, nullptr, fallbacks);
        }
        if (b + 1 < m.blockNum)
            s = terms(xn, max[b + 1], cache);
    }
    CountScalarFallbacks(fallbacks);
}

/* the body compiled for the processors that run the vector functions: AVX2, and AVX-512 */
VEK_AVX2 void RowsVectorAvx2(const float* x, float* y, const float* max, float* sum, double* cache,
                             double* next, const DimBlocks& m)
{
    RowsVectorBody<4>(x, y, max, sum, cache, next, m);
}

VEK_AVX512 void RowsVectorAvx512(const float* x, float* y, const float* max, float* sum, double* cache,
                                 double* next, const DimBlocks& m)
{
    RowsVectorBody<8>(x, y, max, sum, cache, next, m);
}

#endif

/* the width at which the C library's exp and log both passed the check, 0 if none */
int ExpLogWidth()
{
    const int width = std::min(VectorWidth(VM_EXP), VectorWidth(VM_LOG));
    return VectorWidthUsable(VM_EXP, width) && VectorWidthUsable(VM_LOG, width) ? width : 0;
}

/* the vector form when there is such a width; next, a second cache of one row or null */
void LogSoftmaxRows(const float* x, float* y, const float* max, float* sum, double* cache, double* next,
                    const DimBlocks& m)
{
#ifdef PLOVIK_HAVE_MVEC
    const int width = ExpLogWidth();
    if (width != 0)
        return (width == 8 ? RowsVectorAvx512 : RowsVectorAvx2)(x, y, max, sum, cache, next, m);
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
