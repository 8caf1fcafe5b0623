/* The vector exp, log, sin, cos and tan against the plain loop (float)f((double)x), bit for bit,
   on every path: the scalar loop, four doubles (AVX2) and eight (AVX-512). A path that this build
   or processor cannot use is skipped, and says why. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/Bits.h"
#include "support/Tensors.h"
#include "tensor/core/math/VectorMath.h"
#include "tensor/core/reduce/ReduceSum.h"

using namespace vek;
using support::Bits;
using support::FromBits;

namespace {

// One row per function under test. The id picks the vector kernel, and reference is the double
// function whose result, rounded to float, is the expected value.
struct Function {
    VectorFunction id;
    const char* name;
    double (*reference)(double);
};

// The tests index this table by position, with numbers from 0 up to VM_FUNCTION_NUM, so a new
// function in that enum needs a row here or the lookup runs past the end. The lambdas settle which
// overload of std::exp and the others is meant: the double one.
const Function kFunctions[] = {{VM_EXP, "exp", [](double x) { return std::exp(x); }},
                               {VM_LOG, "log", [](double x) { return std::log(x); }},
                               {VM_SIN, "sin", [](double x) { return std::sin(x); }},
                               {VM_COS, "cos", [](double x) { return std::cos(x); }},
                               {VM_TAN, "tan", [](double x) { return std::tan(x); }}};

// 0 stands for the scalar loop, 4 for AVX2 and 8 for AVX-512. The name generators below call
// whatever is neither 0 nor 4 "Avx512", so another width needs a change there too.
const int kWidths[] = {0, 4, 8};

/* the path of one width for the life of the object */
class WidthLimit {
  public:
    // The setter hands back the previous limit, which the destructor puts back, so a test that
    // leaves early through a failed ASSERT does not pass its width on to the next one.
    explicit WidthLimit(int width) : old(SetVectorWidthLimit(width)) {}
    ~WidthLimit() { SetVectorWidthLimit(old); }

  private:
    int old;
};

/* random bit patterns (every kind of float, NaNs with payloads and signs among them), the
   values where the functions change regime, and an odd count so that the padded tail runs */
std::vector<float> Inputs()
{
    const float inf = std::numeric_limits<float>::infinity();
    // Some of these sit on either side of a limit: exp(88.72283) still fits a float while
    // exp(88.72284) rounds to infinity, and 709.8 overflows even in double. FromBits(1U) is the
    // smallest subnormal and 0x807fffff the negative subnormal of largest magnitude.
    std::vector<float> v = {0.0F,
                            -0.0F,
                            1.0F,
                            -1.0F,
                            inf,
                            -inf,
                            FromBits(0x7fc00000U),
                            FromBits(0xffc00000U),
                            FromBits(0x7f800001U),
                            FromBits(0xff812345U),
                            FromBits(0x7fc0abcdU),
                            FromBits(1U),
                            FromBits(0x807fffffU),
                            88.72283F,
                            88.72284F,
                            -103.97208F,
                            -87.33655F,
                            -745.1F,
                            709.8F,
                            1.0000001F,
                            0.99999994F,
                            3.1415927F,
                            1.5707964F,
                            -1.5707964F,
                            1e-30F,
                            105414350.0F,
                            1e22F,
                            3.4028235e38F};
    // The fixed seed makes a failure repeatable. The standard prescribes the generator's sequence,
    // but not how uniform_real_distribution maps it, so the later values may differ between
    // standard libraries.
    std::mt19937 random(20261226U);
    for (int i = 0; i < (1 << 18) + 3; i++)
        v.push_back(FromBits((uint32_t)random()));
    /* and plenty of the usual magnitudes */
    std::uniform_real_distribution<float> usual(-30.0F, 30.0F);
    for (int i = 0; i < (1 << 16); i++)
        v.push_back(usual(random));
    // The count is 28 + 262147 + 65536 = 327711, which leaves 3 elements after the last full group
    // of four and 7 after the last full group of eight.
    return v;
}

// Built on first use and then shared by the tests, so it must stay unchanged; the in-place check
// works on a copy.
const std::vector<float>& TheInputs()
{
    static const std::vector<float> inputs = Inputs();
    return inputs;
}

class VectorMathPath : public ::testing::TestWithParam<std::tuple<int, int>> {
  protected:
    void SetUp() override
    {
        f = kFunctions[std::get<0>(GetParam())];
        width = std::get<1>(GetParam());
        // A skip raised in SetUp keeps the test body from running. f is filled in before this
        // because the message uses its name.
        if (!VectorWidthUsable(f.id, width))
            GTEST_SKIP() << "the " << width << "-wide vector " << f.name
                         << " is not used here: not checked at build time, failed the check, "
                            "or the processor does not run it";
    }
    Function f{};
    int width = 0;
};

// Compares integers rather than floats, since a NaN differs from itself and 0.0 equals -0.0 as
// floats. The input is used just for the message and may be longer than the other two, but not
// shorter. Reporting stops after ten differences.
void ExpectSameBits(const std::vector<float>& in, const std::vector<float>& expected,
                    const std::vector<float>& actual, const std::string& what)
{
    ASSERT_EQ(expected.size(), actual.size());
    int shown = 0;
    for (size_t i = 0; i < expected.size() && shown < 10; i++) {
        if (Bits(expected[i]) != Bits(actual[i])) {
            ADD_FAILURE() << what << " of the float with bits 0x" << std::hex << Bits(in[i]) << ": 0x"
                          << Bits(actual[i]) << " instead of 0x" << Bits(expected[i]);
            shown++;
        }
    }
}

TEST_P(VectorMathPath, MapGivesThePlainLoopsBits)
{
    const WidthLimit limit(width);
    // Without this check, a silent fall back to a different path could give the right bits and
    // pass under the wrong name.
    ASSERT_EQ(VectorWidth(f.id), width);
    const std::vector<float>& in = TheInputs();
    std::vector<float> expected(in.size());
    for (size_t i = 0; i < in.size(); i++)
        expected[i] = (float)f.reference((double)in[i]);

    /* every length up to 17 (the tails), then the whole input, then in place */
    for (int64_t n = 0; n <= 17; n++) {
        // The extra element holds 7.0 as a guard behind the output. At n = 0 it is the sole
        // element, so an empty call must write nothing.
        std::vector<float> out((size_t)n + 1, 7.0F);
        // Starting at element 5 puts the infinity, NaN, subnormal and overflow values into these
        // short runs, and moves the source off the start of its storage. Length 17 is two groups
        // of eight and one left over.
        MapVector(f.id, in.data() + 5, out.data(), n);
        for (int64_t i = 0; i < n; i++)
            EXPECT_EQ(Bits(expected[(size_t)(i + 5)]), Bits(out[(size_t)i])) << f.name << " length " << n;
        EXPECT_EQ(7.0F, out[(size_t)n]) << "written past the end at length " << n;
    }
    std::vector<float> out(in.size());
    MapVector(f.id, in.data(), out.data(), (int64_t)in.size());
    ExpectSameBits(in, expected, out, f.name);
    std::vector<float> same = in;
    MapVector(f.id, same.data(), same.data(), (int64_t)same.size());
    ExpectSameBits(in, expected, same, std::string(f.name) + " in place");
}

// Index 0 with width 4 gives "expAvx2". Test names must be unique and made of letters, digits and
// underscores.
std::string PathName(const ::testing::TestParamInfo<std::tuple<int, int>>& info)
{
    const int w = std::get<1>(info.param);
    return std::string(kFunctions[std::get<0>(info.param)].name) + (w == 0   ? "Scalar"
                                                                    : w == 4 ? "Avx2"
                                                                             : "Avx512");
}

INSTANTIATE_TEST_SUITE_P(AllPaths, VectorMathPath,
                         ::testing::Combine(::testing::Range(0, (int)VM_FUNCTION_NUM),
                                            ::testing::ValuesIn(kWidths)),
                         PathName);

class ExpShiftedPath : public ::testing::TestWithParam<int> {};

TEST_P(ExpShiftedPath, GivesThePlainLoopsBits)
{
    const int width = GetParam();
    if (!VectorWidthUsable(VM_EXP, width))
        GTEST_SKIP() << "the " << width << "-wide vector exp is not used here";
    const WidthLimit limit(width);
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float>& in = TheInputs();
    // The zeros leave x as it is, 1e30 swamps ordinary inputs so that exp gives 0, and -1e38
    // drives them to infinity. An infinite shift meets the equal infinity in the inputs and gives
    // NaN.
    const float shifts[] = {0.0F,  -0.0F,  1.5F, -20.0F, 88.0F,
                            1e30F, -1e38F, inf,  -inf,   std::numeric_limits<float>::quiet_NaN()};
    for (float shift : shifts) {
        std::vector<float> expected(in.size());
        // The difference is taken in float and widened afterwards, and the kernel has to round at
        // the same point. With x = 1.0000001 and shift = -20 the float difference is exactly 21,
        // while a double would keep the small excess.
        for (size_t i = 0; i < in.size(); i++)
            expected[i] = (float)std::exp((double)(in[i] - shift));
        std::vector<float> out(in.size());
        // Three fewer elements make 327708, which is a multiple of four but leaves 4 over for
        // groups of eight, unlike the full count. The unwritten end is cut off before comparing.
        ExpShifted(in.data(), shift, out.data(), (int64_t)in.size() - 3);
        out.resize(in.size() - 3);
        expected.resize(in.size() - 3);
        ExpectSameBits(in, expected, out, "exp(x - " + std::to_string(shift) + ")");
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllPaths, ExpShiftedPath, ::testing::ValuesIn(kWidths), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == 0 ? "Scalar" : info.param == 4 ? "Avx2" : "Avx512");
    });

/* The sum of exp(x - shift) along a dimension (its vector form for stride 1 and the strides of 8
   and more) against a loop written here, for each width of exp, with and without a shift. */
class ExpSumPath : public ::testing::TestWithParam<int> {};

TEST_P(ExpSumPath, GivesTheLoopsBits)
{
    const int width = GetParam();
    if (!VectorWidthUsable(VM_EXP, width))
        GTEST_SKIP() << "the " << width << "-wide vector exp is not used here";
    const WidthLimit limit(width);
    struct Case {
        std::vector<int> shape;
        int dim;
    };
    // The strides along the summed dimension are 1, 37, 9, 5 and 2, so the last two fall outside
    // the vector form.
    const Case cases[] = {{{37, 1001}, 1}, {{1001, 37}, 0}, {{5, 300, 9}, 1}, {{4, 30, 5}, 1}, {{3, 2}, 0}};
    std::mt19937 random(3U);
    std::uniform_real_distribution<float> value(-30.0F, 30.0F);
    for (const Case& c : cases) {
        support::TensorScope keep;
        XTensor* x = keep(NewTensor((int)c.shape.size(), c.shape.data()));
        std::vector<int> reduced;
        // Products of the sizes on either side of the summed dimension; after is also its stride.
        // Shape {5, 300, 9} with dim 1 gives before = 5, after = 9 and the reduced shape {5, 9}.
        int before = 1, after = 1;
        for (int i = 0; i < (int)c.shape.size(); i++) {
            if (i != c.dim)
                reduced.push_back(c.shape[(size_t)i]);
            if (i < c.dim)
                before *= c.shape[(size_t)i];
            if (i > c.dim)
                after *= c.shape[(size_t)i];
        }
        XTensor* out = keep(NewTensor((int)reduced.size(), reduced.data()));
        XTensor* shift = keep(NewTensor((int)reduced.size(), reduced.data()));
        float* xp = static_cast<float*>(x->data);
        float* sp = static_cast<float*>(shift->data);
        // In the 3 by 2 case element 5 is a NaN, which makes output 1 NaN and leaves output 0 to
        // be compared by bits.
        for (int i = 0; i < x->unitNum; i++)
            xp[i] = i % 97 == 5 ? std::numeric_limits<float>::quiet_NaN() : value(random);
        for (int i = 0; i < shift->unitNum; i++)
            sp[i] = i % 3 == 0 ? 0.0F : value(random);
        const int n = c.shape[(size_t)c.dim];
        // Both rounds write to the same out tensor, so the second also shows that old contents are
        // overwritten and not added to.
        for (bool shifted : {false, true}) {
            std::vector<float> expected((size_t)out->unitNum);
            for (int b = 0; b < before; b++) {
                for (int j = 0; j < after; j++) {
                    const float s = shifted ? sp[b * after + j] : 0.0F;
                    float acc = 0.0F;
                    // Each exp is rounded to float before it is added, in rising k. Float addition
                    // is not associative, so a sum in a different order could differ in its last
                    // bits. For {5, 300, 9}, b = 1, k = 2, j = 3 reads element (300 + 2) * 9 + 3 =
                    // 2721.
                    for (int k = 0; k < n; k++)
                        acc = acc + (float)std::exp((double)(xp[((size_t)b * n + k) * after + j] - s));
                    expected[(size_t)(b * after + j)] = acc;
                }
            }
            _ReduceSum(x, out, c.dim, shifted ? shift : nullptr, 1.0F, true);
            const float* op = static_cast<const float*>(out->data);
            for (int i = 0; i < out->unitNum; i++) {
                // A NaN just has to be a NaN here, because the payload that survives an addition
                // can depend on the order of the operands.
                if (std::isnan(expected[(size_t)i]))
                    EXPECT_TRUE(std::isnan(op[i])) << "output " << i;
                else
                    EXPECT_EQ(Bits(expected[(size_t)i]), Bits(op[i]))
                        << "output " << i << (shifted ? " shifted" : "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllPaths, ExpSumPath, ::testing::ValuesIn(kWidths), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == 0 ? "Scalar" : info.param == 4 ? "Avx2" : "Avx512");
    });

/* The lanes whose result the vector path settles without calling the C library (exp of a float
   below the bound, log of a zero). The bound, derived by hand: a double at most 2^-150 rounds to
   the float +0 (ties to the even zero), and exp(x) <= 2^-150 for x <= -150 ln 2 =
   -103.97207708..., so the bound is the largest float not above that. */
constexpr float kExpZeroBound = -0x1.9fe36ap+6F;

TEST(VectorMathSettledLanes, TheBoundIsTheLargestFloatWhoseExpIsPlusZero)
{
    EXPECT_EQ(0U, Bits((float)std::exp((double)kExpZeroBound)));
    EXPECT_EQ(1U, Bits((float)std::exp((double)std::nextafter(kExpZeroBound, 0.0F))));
    EXPECT_LT((double)kExpZeroBound, -150 * std::log(2.0));
    EXPECT_GT((double)std::nextafter(kExpZeroBound, 0.0F), -150 * std::log(2.0));
}

/* Every float below the bound gives +0 on every path. The build-time check compares the vector
   forms with the scalar exp over all of them (about a billion floats, each an underflowing scalar
   exp: some seconds of all cores, too slow for a unit test under the sanitizers), so the test
   takes the thousands of floats at each end of the range, every 251st pattern between, and the
   floats just above the bound, in place and not. */
TEST_P(ExpShiftedPath, EveryFloatBelowTheBoundGivesPlusZero)
{
    const int width = GetParam();
    if (!VectorWidthUsable(VM_EXP, width))
        GTEST_SKIP() << "the " << width << "-wide vector exp is not used here";
    const WidthLimit limit(width);
    const uint32_t bound = Bits(kExpZeroBound);
    const uint32_t minusInf = 0xff800000U;
    std::vector<float> in;
    for (uint32_t u = bound - 64; u < bound; u++)
        in.push_back(FromBits(u));
    const size_t above = in.size();
    for (uint64_t u = bound; u <= minusInf; u += (u < bound + 4096 || u + 4096 > minusInf) ? 1 : 251)
        in.push_back(FromBits((uint32_t)u));
    in.push_back(-std::numeric_limits<float>::infinity());
    std::vector<float> out(in.size());
    MapVector(VM_EXP, in.data(), out.data(), (int64_t)in.size());
    std::vector<float> same = in;
    MapVector(VM_EXP, same.data(), same.data(), (int64_t)same.size());
    for (size_t i = 0; i < in.size(); i++) {
        const float expected = (float)std::exp((double)in[i]);
        if (i >= above) {
            ASSERT_EQ(0U, Bits(expected))
                << "the scalar exp of the float with bits 0x" << std::hex << Bits(in[i]);
        }
        ASSERT_EQ(Bits(expected), Bits(out[i])) << "exp of the float with bits 0x" << std::hex << Bits(in[i]);
        ASSERT_EQ(Bits(expected), Bits(same[i]))
            << "in place, the float with bits 0x" << std::hex << Bits(in[i]);
    }
}

/* Blocks of eight in which each subset of the lanes holds a settled input (the other lanes
   ordinary inputs or NaNs), at every offset from the start so that the four-wide blocks and the
   padded tail see them too, against the plain loop and the known result. */
TEST_P(VectorMathPath, SettledLanesInEveryMixOfABlock)
{
    struct Case {
        VectorFunction id;
        std::vector<float> settled;
        float result;
        std::vector<float> others;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {VM_EXP,
         {kExpZeroBound, std::nextafter(kExpZeroBound, -inf), -1e9F, -inf, -3.4028235e38F, -745.2F, -708.5F},
         0.0F,
         {std::nextafter(kExpZeroBound, 0.0F), -8.5F, 0.0F, 3.0F, nan, 88.0F, -87.5F}},
        {VM_LOG, {0.0F, -0.0F}, -inf, {1.0F, 0.5F, FromBits(1U), 3e38F, nan, -1.0F, inf}},
    };
    for (const Case& c : cases) {
        if (c.id != f.id)
            continue;
        const WidthLimit limit(width);
        std::vector<float> in;
        for (int mask = 0; mask < 256; mask++) {
            for (int j = 0; j < 8; j++) {
                const size_t pick = (size_t)(mask * 8 + j);
                in.push_back(mask & (1 << j) ? c.settled[pick % c.settled.size()]
                                             : c.others[pick % c.others.size()]);
            }
        }
        for (int offset = 0; offset < 8; offset++) {
            const int64_t n = (int64_t)in.size() - offset;
            std::vector<float> out((size_t)n);
            MapVector(f.id, in.data() + offset, out.data(), n);
            for (int64_t i = 0; i < n; i++) {
                const float x = in[(size_t)(i + offset)];
                const float expected = (float)f.reference((double)x);
                ASSERT_EQ(Bits(expected), Bits(out[(size_t)i]))
                    << f.name << " of " << x << ", offset " << offset;
                if (std::find(c.settled.begin(), c.settled.end(), x) != c.settled.end()) {
                    ASSERT_EQ(Bits(c.result), Bits(out[(size_t)i])) << f.name << " of " << x;
                }
            }
        }
    }
}

/* Arguments below -705 are raised to -705 by the raw exp: the results stay below 2^-1000, the
   size at which its callers take a term as nothing. */
TEST(VectorMathDoubles, ArgumentsFarBelowZeroGiveResultsBelowTwoToTheMinus1000)
{
    const float inf = std::numeric_limits<float>::infinity();
    /* the last one is not raised and its result is above 2^-1000 */
    const std::vector<float> x = {-705.0F, -705.5F,        -708.5F, -745.2F, -800.0F,
                                  -1e9F,   -3.4028235e38F, -inf,    -690.0F};
    for (int width : {4, 8}) {
        if (!VectorWidthUsable(VM_EXP, width))
            continue;
        std::vector<double> e(x.size());
        VectorExpShiftedDoubles(width, x.data(), 0.0F, e.data(), (int64_t)x.size());
        for (size_t i = 0; i + 1 < x.size(); i++) {
            EXPECT_GE(e[i], 0.0) << width << "-wide exp at " << x[i];
            EXPECT_LT(e[i], 0x1p-1000) << width << "-wide exp at " << x[i];
        }
        EXPECT_GT(e.back(), 0x1p-1000) << width << "-wide exp at -690";
    }
}

/* the raw double kernels stay within a few ulp of the scalar functions (they are not expected to
   equal them); the log-softmax's rounding test rests on that */
TEST(VectorMathDoubles, StayWithinAFewUlpOfTheScalarFunctions)
{
    for (int width : {4, 8}) {
        if (!VectorWidthUsable(VM_EXP, width) || !VectorWidthUsable(VM_LOG, width))
            continue;
        std::mt19937 random(7U);
        // With the shift of 0.5 the exponents run from about -700.5 to -0.5. exp then stays a
        // normal double, near 1e-304 at the low end, and its log stays away from 0, so a relative
        // bound makes sense for both.
        std::uniform_real_distribution<float> t(-700.0F, 0.0F);
        // 4099 leaves a tail of 3 for both widths.
        std::vector<float> x(4099);
        for (float& v : x)
            v = t(random);
        std::vector<double> e(x.size()), l(x.size());
        VectorExpShiftedDoubles(width, x.data(), 0.5F, e.data(), (int64_t)x.size());
        VectorLogDoubles(width, e.data(), l.data(), (int64_t)x.size());
        for (size_t i = 0; i < x.size(); i++) {
            const double se = std::exp((double)(x[i] - 0.5F));
            // 0x1p-52 is the spacing of doubles at 1, so the bound amounts to between 4 and 8 ulp,
            // depending on where se lies between two powers of two.
            EXPECT_LE(std::fabs(e[i] - se), 4 * std::fabs(se) * 0x1p-52) << width << "-wide exp at " << x[i];
            // The reference takes the log of the kernel's own e[i], not x - 0.5, so an error in
            // exp is not counted against log.
            const double sl = std::log(e[i]);
            EXPECT_LE(std::fabs(l[i] - sl), 4 * std::fabs(sl) * 0x1p-52) << width << "-wide log at " << e[i];
        }
    }
}

} // namespace
