#include "ReduceKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "../math/VectorMath.h"

namespace vek {

namespace {

/* eight floats; plain element-wise IEEE arithmetic, SSE pairs or one AVX register */
typedef float Vec8 __attribute__((vector_size(32)));
constexpr int64_t VEC = 8;

/* outputs whose lines are summed side by side to hide the add latency */
constexpr int LINE_GROUP = 8;
/* below this stride the outputs go line by line, from it on position by position */
constexpr int64_t LINE_STRIDE_LIMIT = 8;
/* outputs accumulated per pass over the positions (32 KB, the first-level cache) */
constexpr int64_t ROW_CHUNK = 8192;
/* positions added per pass over the run: as many input streams, one accumulator load and store */
constexpr int ROW_STEP = 8;

constexpr float MAX_START = -1e38F;

#define VEK_INLINE inline __attribute__((always_inline))

VEK_INLINE Vec8 Load(const float* p)
{
    Vec8 v;
    __builtin_memcpy(&v, p, sizeof(v));
    return v;
}

VEK_INLINE void Store(float* p, Vec8 v)
{
    __builtin_memcpy(p, &v, sizeof(v));
}

/* the shift a line uses: 0 when there is none or it is exactly 0 (the unshifted formulas) */
VEK_INLINE float LineShift(const float* shift, int64_t o)
{
    return (shift != NULL && shift[o] != 0.0F) ? shift[o] : 0.0F;
}

/* The reductions as term, accumulation and finish steps. x - 0 is x for every x, so the
   unshifted formulas are the shifted ones with s = 0; only the plain sum with power 1
   subtracts its shift once at the end, and only when there is one. Ops with a vector
   form (HAS_VEC) give the same bytes per lane as their scalar form. */

struct SumOne {
    static constexpr bool HAS_VEC = true;
    float Start() const { return 0.0F; }
    float Term(float x, float) const { return x; }
    float Add(float acc, float t) const { return acc + t; }
    Vec8 TermV(Vec8 x, Vec8) const { return x; }
    Vec8 AddV(Vec8 acc, Vec8 t) const { return acc + t; }
    float Finish(float acc, float s, int64_t n) const { return s != 0.0F ? acc - (float)n * s : acc; }
};

/* the sums of the other terms: start at 0, add, nothing to finish */
struct PlainSum {
    float Start() const { return 0.0F; }
    float Add(float acc, float t) const { return acc + t; }
    Vec8 AddV(Vec8 acc, Vec8 t) const { return acc + t; }
    float Finish(float acc, float, int64_t) const { return acc; }
};

struct SumTwo : PlainSum {
    static constexpr bool HAS_VEC = true;
    float Term(float x, float s) const
    {
        float d = x - s;
        return d * d;
    }
    Vec8 TermV(Vec8 x, Vec8 s) const
    {
        Vec8 d = x - s;
        return d * d;
    }
};

struct SumHalf : PlainSum {
    static constexpr bool HAS_VEC = false;
    float Term(float x, float s) const { return std::sqrt(x - s); }
};

struct SumPow : PlainSum {
    static constexpr bool HAS_VEC = false;
    float power;
    float Term(float x, float s) const { return (float)std::pow((double)(x - s), (double)power); }
};

struct ExpOne : PlainSum {
    static constexpr bool HAS_VEC = false;
    float Term(float x, float s) const { return (float)std::exp((double)(x - s)); }
};

struct ExpTwo : PlainSum {
    static constexpr bool HAS_VEC = false;
    float Term(float x, float s) const
    {
        float d = x - s;
        return (float)std::exp((double)(d * d));
    }
};

struct ExpHalf : PlainSum {
    static constexpr bool HAS_VEC = false;
    float Term(float x, float s) const { return (float)std::exp(std::sqrt((double)(x - s))); }
};

struct ExpPow : PlainSum {
    static constexpr bool HAS_VEC = false;
    float power;
    float Term(float x, float s) const { return (float)std::exp(std::pow((double)(x - s), (double)power)); }
};

struct MaxOp {
    static constexpr bool HAS_VEC = true;
    float Start() const { return MAX_START; }
    float Term(float x, float) const { return x; }
    float Add(float acc, float t) const { return t > acc ? t : acc; }
    Vec8 TermV(Vec8 x, Vec8) const { return x; }
    Vec8 AddV(Vec8 acc, Vec8 t) const { return t > acc ? t : acc; }
    float Finish(float acc, float, int64_t) const { return acc; }
};

/* Where the input of the reduction lies and where its outputs go. */
struct Lines {
    const float* input;
    float* output;
    const float* shift;
    int64_t blockNum;
    int64_t strideNum;
    int64_t stride;
};

/* G outputs from `first` on, side by side: G independent accumulators, each fed in
   increasing position. */
template <int G, class Op>
VEK_INLINE void GroupOfLines(const Op& op, const Lines& l, int64_t first)
{
    const float* p[G];
    float acc[G];
    float s[G];
#pragma GCC unroll 8
    for (int j = 0; j < G; j++) {
        const int64_t o = first + j;
        p[j] = l.input + (o / l.stride) * l.strideNum * l.stride + o % l.stride;
        s[j] = LineShift(l.shift, o);
        acc[j] = op.Start();
    }
    for (int64_t r = 0, at = 0; r < l.strideNum; r++, at += l.stride) {
#pragma GCC unroll 8
        for (int j = 0; j < G; j++)
            acc[j] = op.Add(acc[j], op.Term(p[j][at], s[j]));
    }
#pragma GCC unroll 8
    for (int j = 0; j < G; j++)
        l.output[first + j] = op.Finish(acc[j], s[j], l.strideNum);
}

/* small strides: output by output, LINE_GROUP of them at a time */
template <class Op>
VEK_INLINE void ByLines(const Op& op, const Lines& l)
{
    const int64_t outNum = l.blockNum * l.stride;
    int64_t o = 0;
    for (; o + LINE_GROUP <= outNum; o += LINE_GROUP)
        GroupOfLines<LINE_GROUP>(op, l, o);
    if (o + 4 <= outNum) {
        GroupOfLines<4>(op, l, o);
        o += 4;
    }
    if (o + 2 <= outNum) {
        GroupOfLines<2>(op, l, o);
        o += 2;
    }
    if (o < outNum)
        GroupOfLines<1>(op, l, o);
}

/* adds the terms of R consecutive positions, one after the other, to a run of len
   accumulators; row points at the first of them */
template <int R, class Op>
VEK_INLINE void AddPositions(const Op& op, float* acc, const float* row, int64_t stride, const float* s,
                             int64_t len)
{
    int64_t k = 0;
    if constexpr (Op::HAS_VEC) {
        for (; k + VEC <= len; k += VEC) {
            const Vec8 sv = Load(s + k);
            Vec8 a = Load(acc + k);
#pragma GCC unroll 8
            for (int i = 0; i < R; i++)
                a = op.AddV(a, op.TermV(Load(row + i * stride + k), sv));
            Store(acc + k, a);
        }
    }
    for (; k < len; k++) {
        float a = acc[k];
#pragma GCC unroll 8
        for (int i = 0; i < R; i++)
            a = op.Add(a, op.Term(row[i * stride + k], s[k]));
        acc[k] = a;
    }
}

/* other strides: the positions outside, ROW_STEP of them at a time, and a run of contiguous
   outputs inside, the run's accumulators kept in the output itself */
template <class Op>
VEK_INLINE void ByRows(const Op& op, const Lines& l)
{
    float s[ROW_CHUNK];
    for (int64_t b = 0; b < l.blockNum; b++) {
        for (int64_t k0 = 0; k0 < l.stride; k0 += ROW_CHUNK) {
            const int64_t len = std::min(ROW_CHUNK, l.stride - k0);
            const int64_t first = b * l.stride + k0;
            float* acc = l.output + first;
            for (int64_t k = 0; k < len; k++) {
                acc[k] = op.Start();
                s[k] = LineShift(l.shift, first + k);
            }
            const float* row = l.input + b * l.strideNum * l.stride + k0;
            int64_t r = 0;
            for (; r + ROW_STEP <= l.strideNum; r += ROW_STEP, row += ROW_STEP * l.stride)
                AddPositions<ROW_STEP>(op, acc, row, l.stride, s, len);
            for (; r < l.strideNum; r++, row += l.stride)
                AddPositions<1>(op, acc, row, l.stride, s, len);
            for (int64_t k = 0; k < len; k++)
                acc[k] = op.Finish(acc[k], s[k], l.strideNum);
        }
    }
}

template <class Op>
VEK_INLINE void Reduce(const Op& op, const Lines& l)
{
    if (l.stride < LINE_STRIDE_LIMIT)
        ByLines(op, l);
    else
        ByRows(op, l);
}

} // namespace

namespace {

/* The kernels are compiled twice, for AVX2 and for the baseline, and picked at run time. The choice
   is made by a plain test of the processor rather than by an ifunc resolver, which would run before
   the sanitizer runtimes are set up. Both builds perform the same IEEE operations in the same order. */
bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

VEK_INLINE void SumBody(const float* input, float* output, const float* shift, int64_t blockNum,
                        int64_t strideNum, int64_t stride, float power, bool isExp)
{
    const Lines l = {input, output, shift, blockNum, strideNum, stride};
    if (power == 1.0F) {
        if (isExp)
            Reduce(ExpOne(), l);
        else
            Reduce(SumOne(), l);
    }
    else if (power == 2.0F) {
        if (isExp)
            Reduce(ExpTwo(), l);
        else
            Reduce(SumTwo(), l);
    }
    else if (power == 0.5F) {
        if (isExp)
            Reduce(ExpHalf(), l);
        else
            Reduce(SumHalf(), l);
    }
    else {
        if (isExp) {
            ExpPow op;
            op.power = power;
            Reduce(op, l);
        }
        else {
            SumPow op;
            op.power = power;
            Reduce(op, l);
        }
    }
}

VEK_INLINE void MaxBody(const float* input, float* output, int64_t blockNum, int64_t strideNum,
                        int64_t stride)
{
    const Lines l = {input, output, NULL, blockNum, strideNum, stride};
    Reduce(MaxOp(), l);
}

__attribute__((target("avx2"))) void SumAvx2(const float* input, float* output, const float* shift,
                                             int64_t blockNum, int64_t strideNum, int64_t stride, float power,
                                             bool isExp)
{
    SumBody(input, output, shift, blockNum, strideNum, stride, power, isExp);
}

void SumBaseline(const float* input, float* output, const float* shift, int64_t blockNum, int64_t strideNum,
                 int64_t stride, float power, bool isExp)
{
    SumBody(input, output, shift, blockNum, strideNum, stride, power, isExp);
}

__attribute__((target("avx2"))) void MaxAvx2(const float* input, float* output, int64_t blockNum,
                                             int64_t strideNum, int64_t stride)
{
    MaxBody(input, output, blockNum, strideNum, stride);
}

void MaxBaseline(const float* input, float* output, int64_t blockNum, int64_t strideNum, int64_t stride)
{
    MaxBody(input, output, blockNum, strideNum, stride);
}

} // namespace

namespace {

/* The sums of exp(x - s) with the terms from the vector exp (ExpShifted and ExpShiftedBy give
   ExpOne's terms byte for byte), each output fed its terms in increasing position as Reduce feeds
   them: line by line for stride 1, a run of outputs per position for the strides that ByRows
   takes. Returns false for the other strides, which stay with Reduce. */
bool ExpSumByVectors(const Lines& l)
{
    if (l.stride == 1) {
        std::vector<float> terms((size_t)l.strideNum);
        for (int64_t o = 0; o < l.blockNum; o++) {
            ExpShifted(l.input + o * l.strideNum, LineShift(l.shift, o), terms.data(), l.strideNum);
            float acc = 0.0F;
            for (int64_t k = 0; k < l.strideNum; k++)
                acc = acc + terms[(size_t)k];
            l.output[o] = acc;
        }
        return true;
    }
    if (l.stride < LINE_STRIDE_LIMIT)
        return false;
    const int64_t chunk = std::min(ROW_CHUNK, l.stride);
    std::vector<float> terms((size_t)chunk);
    std::vector<float> s((size_t)chunk);
    for (int64_t b = 0; b < l.blockNum; b++) {
        for (int64_t k0 = 0; k0 < l.stride; k0 += ROW_CHUNK) {
            const int64_t len = std::min(ROW_CHUNK, l.stride - k0);
            const int64_t first = b * l.stride + k0;
            float* acc = l.output + first;
            for (int64_t k = 0; k < len; k++) {
                acc[k] = 0.0F;
                s[(size_t)k] = LineShift(l.shift, first + k);
            }
            const float* row = l.input + b * l.strideNum * l.stride + k0;
            for (int64_t r = 0; r < l.strideNum; r++, row += l.stride) {
                ExpShiftedBy(row, s.data(), terms.data(), len);
                for (int64_t k = 0; k < len; k++)
                    acc[k] = acc[k] + terms[(size_t)k];
            }
        }
    }
    return true;
}

} // namespace

void ReduceSumKernel(const float* input, float* output, const float* shift, int64_t blockNum,
                     int64_t strideNum, int64_t stride, float power, bool isExp)
{
    if (isExp && power == 1.0F && VectorWidth(VM_EXP) != 0 &&
        ExpSumByVectors({input, output, shift, blockNum, strideNum, stride}))
        return;
    if (HasAvx2())
        SumAvx2(input, output, shift, blockNum, strideNum, stride, power, isExp);
    else
        SumBaseline(input, output, shift, blockNum, strideNum, stride, power, isExp);
}

void ReduceMaxKernel(const float* input, float* output, int64_t blockNum, int64_t strideNum, int64_t stride)
{
    if (HasAvx2())
        MaxAvx2(input, output, blockNum, strideNum, stride);
    else
        MaxBaseline(input, output, blockNum, strideNum, stride);
}

} // namespace vek
