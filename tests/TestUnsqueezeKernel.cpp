#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tensor/core/shape/UnsqueezeKernel.h"

using namespace vek;

/* The broadcast store against the plain loop, word for word, on random words (NaN patterns of floats
   among them), every copy count from 1 to 20 and source lengths around the vector width; the word past
   the output must stay untouched. */
TEST(UnsqueezeKernel, RepeatWordsEqualsReference)
{
    if (!UnsqueezeHasAVX2())
        GTEST_SKIP() << "this processor has no AVX2: the broadcast store runs the plain path only";
    std::mt19937 rng(3);
    for (int64_t copies = 1; copies <= 20; copies++) {
        for (int64_t num : {0, 1, 7, 8, 9, 17, 64, 333}) {
            std::vector<uint32_t> s(static_cast<size_t>(num) + 1);
            for (uint32_t& w : s)
                w = rng();
            const size_t out = static_cast<size_t>(num * copies) + 1;
            std::vector<uint32_t> want(out, 0xDEADBEEF), got(out, 0xDEADBEEF);
            RepeatWordsReference(s.data() + 1, want.data(), num, copies);
            RepeatWords(s.data() + 1, got.data(), num, copies);
            ASSERT_EQ(want, got) << "copies " << copies << " num " << num;
        }
    }
}

/* the plain loop against hand-written output */
TEST(UnsqueezeKernel, ReferenceRepeatsEachWord)
{
    const uint32_t s[2] = {5, 9};
    uint32_t t[6];
    RepeatWordsReference(s, t, 2, 3);
    const uint32_t want[6] = {5, 5, 5, 9, 9, 9};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(want[i], t[i]) << i;
}
