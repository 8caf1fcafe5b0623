#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tensor/core/arithmetic/ElementWiseKernel.h"

using namespace vek;

namespace {

/* values of many magnitudes with signed zeros, infinities, NaN and subnormals among them, so that any
   change in the operations or their order shows in the bits */
std::vector<float> Values(int64_t count, std::mt19937& rng)
{
    const float specials[] = {0.0F,
                              -0.0F,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              1e-39F,
                              3.4e38F};
    std::uniform_real_distribution<float> value(-1.0F, 1.0F);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> special(0, 63);
    std::vector<float> v(static_cast<size_t>(count));
    for (float& x : v) {
        const int s = special(rng);
        x = s < 8 ? specials[s] : std::ldexp(value(rng), exponent(rng));
    }
    return v;
}

/* the same bits in every element, except that two NaNs match whatever their payloads: which operand's NaN
   an addition passes on depends on the order the compiler gives its operands, in either loop */
bool SameBytes(const std::vector<float>& x, const std::vector<float>& y)
{
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); i++) {
        if (std::isnan(x[i]) && std::isnan(y[i]))
            continue;
        if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0)
            return false;
    }
    return true;
}

/* the lengths around the vector widths and unrolling, and an offset start so that loads are unaligned */
const int64_t kLengths[] = {0, 1, 7, 8, 9, 31, 32, 33, 63, 100, 1000, 4099};

struct Operands {
    std::vector<float> a, b, c;
    Operands(int64_t n, std::mt19937& rng)
        : a(Values(n + 1, rng)), b(Values(n + 1, rng)), c(Values(n + 1, rng))
    {
    }
};

} // namespace

typedef void (*BinaryLoop)(const float* a, const float* b, float* c, int64_t num, float scale);

/* the two-input loops and their plain references */
struct BinaryCase {
    const char* name;
    BinaryLoop plain, fast;
};
const BinaryCase kBinaryLoops[] = {
    {"sum", SumLoopReference, SumLoop},
    {"multiply", MultiplyLoopReference, MultiplyLoop},
    {"sub", SubLoopReference, SubLoop},
    {"div", DivLoopReference, DivLoop},
};

/* Each loop against its plain reference, byte for byte, on fresh outputs and with the output being an
   input (the in-place forms: the first input, then the second), aligned and at an offset of one
   (unaligned, the same start in every array), for several scales. */
TEST(ElementWiseKernel, LoopsEqualReferenceBytes)
{
    if (!ElementWiseHasAVX2())
        GTEST_SKIP() << "this processor has no AVX2: the loops run the plain path only";
    std::mt19937 rng(11);
    for (int64_t n : kLengths) {
        const Operands o(n, rng);
        for (float s : {0.0F, 1.0F, 0.5F, -0.7F, 3.1F}) {
            for (int off = 0; off < 2; off++) {
                for (const BinaryCase& l : kBinaryLoops) {
                    std::vector<float> want = o.c, got = o.c;
                    l.plain(o.a.data() + off, o.b.data() + off, want.data() + off, n, s);
                    l.fast(o.a.data() + off, o.b.data() + off, got.data() + off, n, s);
                    EXPECT_TRUE(SameBytes(want, got))
                        << l.name << " n " << n << " scale " << s << " offset " << off;

                    want = o.a, got = o.a;
                    l.plain(want.data() + off, o.b.data() + off, want.data() + off, n, s);
                    l.fast(got.data() + off, o.b.data() + off, got.data() + off, n, s);
                    EXPECT_TRUE(SameBytes(want, got))
                        << l.name << " in place of a, n " << n << " offset " << off;

                    want = o.b, got = o.b;
                    l.plain(o.a.data() + off, want.data() + off, want.data() + off, n, s);
                    l.fast(o.a.data() + off, got.data() + off, got.data() + off, n, s);
                    EXPECT_TRUE(SameBytes(want, got))
                        << l.name << " in place of b, n " << n << " offset " << off;
                }
                std::vector<float> want = o.c, got = o.c;
                ScaleAndShiftLoopReference(o.a.data() + off, want.data() + off, n, s, 0.3F);
                ScaleAndShiftLoop(o.a.data() + off, got.data() + off, n, s, 0.3F);
                EXPECT_TRUE(SameBytes(want, got))
                    << "scale and shift n " << n << " scale " << s << " offset " << off;

                want = o.a, got = o.a;
                ScaleAndShiftLoopReference(want.data() + off, want.data() + off, n, s, -2.5F);
                ScaleAndShiftLoop(got.data() + off, got.data() + off, n, s, -2.5F);
                EXPECT_TRUE(SameBytes(want, got)) << "scale and shift in place n " << n << " offset " << off;
            }
        }
    }
}

/* the plain references against a hand-worked value each, so that the comparison above compares the
   right arithmetic */
TEST(ElementWiseKernel, ReferencesComputeTheirFormulas)
{
    const float a[2] = {1.5F, -2.0F}, b[2] = {4.0F, 0.25F};
    float c[2] = {10.0F, 20.0F};
    SumLoopReference(a, b, c, 2, 0.5F);
    EXPECT_EQ(3.5F, c[0]);
    EXPECT_EQ(-1.875F, c[1]);
    float d[2] = {10.0F, 20.0F};
    MultiplyLoopReference(a, b, d, 2, 0.5F);
    EXPECT_EQ(11.0F, d[0]);
    EXPECT_EQ(9.5F, d[1]);
    float f[2] = {10.0F, 20.0F};
    SubLoopReference(a, b, f, 2, 0.5F);
    EXPECT_EQ(-0.5F, f[0]);
    EXPECT_EQ(-2.125F, f[1]);
    float q[2] = {10.0F, 20.0F};
    DivLoopReference(a, b, q, 2, 0.5F);
    EXPECT_EQ(5.375F, q[0]);
    EXPECT_EQ(2.0F, q[1]);
    DivLoopReference(a, b, q, 2, 0.0F);
    EXPECT_EQ(0.375F, q[0]);
    EXPECT_EQ(-8.0F, q[1]);
    float e[2];
    ScaleAndShiftLoopReference(a, e, 2, 2.0F, 1.0F);
    EXPECT_EQ(4.0F, e[0]);
    EXPECT_EQ(-3.0F, e[1]);
}
