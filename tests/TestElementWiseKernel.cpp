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

/* Each loop against its plain reference, byte for byte, on fresh outputs and with the output being an
   input (the in-place forms), for several scales. */
TEST(ElementWiseKernel, LoopsEqualReferenceBytes)
{
    if (!ElementWiseHasAVX2())
        GTEST_SKIP() << "this processor has no AVX2: the loops run the plain path only";
    std::mt19937 rng(11);
    for (int64_t n : kLengths) {
        const Operands o(n, rng);
        for (float s : {0.0F, 1.0F, 0.5F, -0.7F, 3.1F}) {
            /* offset 1: unaligned, the same start in every array */
            std::vector<float> want = o.c, got = o.c;
            SumLoopReference(o.a.data() + 1, o.b.data() + 1, want.data() + 1, n, s);
            SumLoop(o.a.data() + 1, o.b.data() + 1, got.data() + 1, n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "sum n " << n << " beta " << s;

            want = o.c, got = o.c;
            MultiplyLoopReference(o.a.data(), o.b.data(), want.data(), n, s);
            MultiplyLoop(o.a.data(), o.b.data(), got.data(), n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "multiply n " << n << " alpha " << s;

            want = o.c, got = o.c;
            SubLoopReference(o.a.data() + 1, o.b.data() + 1, want.data() + 1, n, s);
            SubLoop(o.a.data() + 1, o.b.data() + 1, got.data() + 1, n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "sub n " << n << " beta " << s;

            want = o.c, got = o.c;
            DivLoopReference(o.a.data(), o.b.data(), want.data(), n, s);
            DivLoop(o.a.data(), o.b.data(), got.data(), n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "div n " << n << " alpha " << s;

            want = o.c, got = o.c;
            ScaleAndShiftLoopReference(o.a.data() + 1, want.data() + 1, n, s, 0.3F);
            ScaleAndShiftLoop(o.a.data() + 1, got.data() + 1, n, s, 0.3F);
            EXPECT_TRUE(SameBytes(want, got)) << "scale and shift n " << n << " scale " << s;

            /* in place: the output is the first input, then the second */
            want = o.a, got = o.a;
            SumLoopReference(want.data(), o.b.data(), want.data(), n, s);
            SumLoop(got.data(), o.b.data(), got.data(), n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "sum in place n " << n;
            want = o.b, got = o.b;
            MultiplyLoopReference(o.a.data(), want.data(), want.data(), n, s);
            MultiplyLoop(o.a.data(), got.data(), got.data(), n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "multiply in place n " << n;
            want = o.a, got = o.a;
            SubLoopReference(want.data(), o.b.data(), want.data(), n, s);
            SubLoop(got.data(), o.b.data(), got.data(), n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "sub in place n " << n;
            want = o.b, got = o.b;
            DivLoopReference(o.a.data(), want.data(), want.data(), n, s);
            DivLoop(o.a.data(), got.data(), got.data(), n, s);
            EXPECT_TRUE(SameBytes(want, got)) << "div in place n " << n;
            want = o.a, got = o.a;
            ScaleAndShiftLoopReference(want.data(), want.data(), n, s, -2.5F);
            ScaleAndShiftLoop(got.data(), got.data(), n, s, -2.5F);
            EXPECT_TRUE(SameBytes(want, got)) << "scale and shift in place n " << n;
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
