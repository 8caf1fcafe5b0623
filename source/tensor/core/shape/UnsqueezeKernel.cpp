#include "UnsqueezeKernel.h"

#include <immintrin.h>

namespace vek {

namespace {

#define VEK_AVX2 __attribute__((target("avx2")))

/* Fewer than eight copies: eight source words make `copies` whole vectors of output, vector j taking
   lane e from source word (8 * j + e) / copies, picked by one permutation each. */
VEK_AVX2 void RepeatFew(const uint32_t* s, uint32_t* t, int64_t num, int64_t copies)
{
    __m256i pick[7];
    for (int64_t j = 0; j < copies; j++) {
        alignas(32) int lanes[8];
        for (int e = 0; e < 8; e++)
            lanes[e] = (int)((8 * j + e) / copies);
        pick[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    int64_t i = 0;
    for (; i + 8 <= num; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        uint32_t* out = t + i * copies;
        for (int64_t j = 0; j < copies; j++)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * j),
                                _mm256_permutevar8x32_epi32(v, pick[j]));
    }
    for (; i < num; i++) {
        for (int64_t d = 0; d < copies; d++)
            t[i * copies + d] = s[i];
    }
}

/* Eight copies or more: each word broadcast to a vector, stored over its run; the last store of a run
   ends at the run's end and may overlap the one before it with the same word. */
VEK_AVX2 void RepeatMany(const uint32_t* s, uint32_t* t, int64_t num, int64_t copies)
{
    for (int64_t i = 0; i < num; i++) {
        const __m256i v = _mm256_set1_epi32((int)s[i]);
        uint32_t* out = t + i * copies;
        int64_t d = 0;
        for (; d + 8 <= copies; d += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + d), v);
        if (d < copies)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + copies - 8), v);
    }
}

} // namespace

/* The AVX2 path is chosen by a plain test of the processor rather than by an ifunc resolver, which
   would run before the sanitizer runtimes are set up. */
bool UnsqueezeHasAVX2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void RepeatWordsReference(const uint32_t* s, uint32_t* t, int64_t num, int64_t copies)
{
    for (int64_t i = 0; i < num; i++) {
        for (int64_t d = 0; d < copies; d++)
            t[i * copies + d] = s[i];
    }
}

void RepeatWords(const uint32_t* s, uint32_t* t, int64_t num, int64_t copies)
{
    if (copies <= 1 || !UnsqueezeHasAVX2())
        RepeatWordsReference(s, t, num, copies);
    else if (copies < 8)
        RepeatFew(s, t, num, copies);
    else
        RepeatMany(s, t, num, copies);
}

} // namespace vek
