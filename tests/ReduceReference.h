/* The reductions written straight from their definition, for the tests to compare with:
 * output by output, one float accumulator fed in increasing position, each line's formula
 * picked literally (no shift or a shift of exactly 0: the unshifted formulas). */
#ifndef PLOVIK_TEST_REDUCEREFERENCE_H
#define PLOVIK_TEST_REDUCEREFERENCE_H

#include <cmath>
#include <cstdint>

namespace reference {

inline float SumTerm(float x, float s, bool shifted, float power, bool isExp)
{
    const float d = shifted ? x - s : x;
    if (power == 1.0F)
        return isExp ? (float)std::exp((double)d) : x;
    if (power == 2.0F)
        return isExp ? (float)std::exp((double)(d * d)) : d * d;
    if (power == 0.5F)
        return isExp ? (float)std::exp(std::sqrt((double)d)) : std::sqrt(d);
    double p = std::pow((double)d, (double)power);
    return isExp ? (float)std::exp(p) : (float)p;
}

inline void ReduceSum(const float* in, float* out, const float* shift, int64_t blockNum, int64_t strideNum,
                      int64_t stride, float power, bool isExp)
{
    for (int64_t b = 0; b < blockNum; b++) {
        for (int64_t k = 0; k < stride; k++) {
            const int64_t o = b * stride + k;
            const float s = shift != nullptr ? shift[o] : 0.0F;
            const bool shifted = shift != nullptr && s != 0.0F;
            float sum = 0.0F;
            for (int64_t r = 0; r < strideNum; r++)
                sum += SumTerm(in[(b * strideNum + r) * stride + k], s, shifted, power, isExp);
            if (power == 1.0F && !isExp && shifted)
                sum = sum - strideNum * s;
            out[o] = sum;
        }
    }
}

inline void ReduceMax(const float* in, float* out, int64_t blockNum, int64_t strideNum, int64_t stride)
{
    for (int64_t b = 0; b < blockNum; b++) {
        for (int64_t k = 0; k < stride; k++) {
            float m = -1e38F;
            for (int64_t r = 0; r < strideNum; r++) {
                const float x = in[(b * strideNum + r) * stride + k];
                if (x > m)
                    m = x;
            }
            out[b * stride + k] = m;
        }
    }
}

} // namespace reference

#endif
