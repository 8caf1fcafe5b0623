/* The broadcast store of an unsqueeze along the last dimension of 4-byte elements: t[i * copies + d] =
 * s[i] for i < num and d < copies, with an AVX2 path chosen at run time. Both paths move the words as they
 * are, so they give the same bytes. s and t must not overlap. */
#ifndef PLOVIK_UNSQUEEZEKERNEL_H
#define PLOVIK_UNSQUEEZEKERNEL_H

#include <cstdint>

namespace vek {

void RepeatWords(const uint32_t* s, uint32_t* t, int64_t num, int64_t copies);
void RepeatWordsReference(const uint32_t* s, uint32_t* t, int64_t num, int64_t copies);

/* whether RepeatWords takes its AVX2 path on this processor */
bool UnsqueezeHasAVX2();

} // namespace vek

#endif
