/*
 * Checks the element-wise functions of the library: the kernel writing to a second tensor, the
 * in-place form and the graph form that returns a new tensor. The table kOps ties these forms to a
 * reference function, and two tests loop over it, one on special values and one on the vector
 * paths. Comparison and clipping take extra arguments, so they have tests of their own with
 * expected values written out. The vector test changes a library-wide width limit and must put it
 * back, or later tests would run on another path. The last test checks the error reports for
 * unsuitable tensors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "tensor/core/math/VectorMath.h"

using namespace vek;
using namespace optest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/* equal bit patterns, or both NaN (whose sign and payload the library does not fix) */
void ExpectSameFloats(const std::vector<float>& expected, const std::vector<float>& actual,
                      const std::string& what)
{
    // The loop indexes both vectors by the expected length, so a size mismatch has to end the
    // function here.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); i++) {
        // Comparing bits tells -0.0 from 0.0, which == would treat as equal. NaN needs its own
        // branch because its bits may differ between two correct results.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << what << " at " << i;
        else
            EXPECT_EQ(Bits(expected[i]), Bits(actual[i])) << what << " at " << i << ": " << actual[i];
    }
}

// One row of the table: the three forms of a function, the edge type its graph form must record,
// and the function that supplies expected values. Plain function pointers suffice, since the
// reference lambdas capture nothing.
struct UnaryOp {
    const char* name;
    void (*kernel)(const XTensor*, XTensor*);
    void (*inPlace)(XTensor*);
    XTensor (*graph)(const XTensor&);
    int id;
    /* reference, written independently of the library's code */
    float (*reference)(float);
};

// The mathematical references compute in double and round to float once at the end. Absolute and
// Negate work on the sign bit, so they also define the result for zeros. Round takes halves away
// from zero, 2.5 to 3 and -2.5 to -3, and sends 0 through the ceil branch, where ceil(-0.5) gives
// -0.0. In Sign a NaN is neither above zero nor a zero pattern, so it yields -1.
const UnaryOp kOps[] = {
    {"Absolute", _Absolute, _AbsoluteMe, Absolute, M_ABSOLUTE,
     [](float x) { return FromBits(Bits(x) & 0x7fffffffU); }},
    {"Ceil", _Ceil, _CeilMe, Ceil, M_CEIL, [](float x) { return (float)std::ceil((double)x); }},
    {"Exp", _Exp, _ExpMe, Exp, M_EXP, [](float x) { return (float)std::exp((double)x); }},
    {"Floor", _Floor, _FloorMe, Floor, M_FLOOR, [](float x) { return (float)std::floor((double)x); }},
    {"IsNonZero", _IsNonZero, _IsNonZeroMe, IsNonZero, M_ISNONZERO,
     [](float x) { return std::isnan(x) || x > 0 || x < 0 ? 1.0F : 0.0F; }},
    {"IsZero", _IsZero, _IsZeroMe, IsZero, M_ISZERO,
     [](float x) { return (Bits(x) & 0x7fffffffU) == 0 ? 1.0F : 0.0F; }},
    {"Log", _Log, _LogMe, Log, M_LOG, [](float x) { return (float)std::log((double)x); }},
    {"Round", _Round, _RoundMe, Round, M_ROUND,
     [](float x) { return x > 0 ? (float)std::floor((double)x + 0.5) : (float)std::ceil((double)x - 0.5); }},
    {"Sqrt", _Sqrt, _SqrtMe, Sqrt, M_SQRT, [](float x) { return (float)std::sqrt((double)x); }},
    {"Square", _Square, _SquareMe, Square, M_SQUARE, [](float x) { return (float)((double)x * (double)x); }},
    {"Sin", _Sin, _SinMe, Sin, M_SIN, [](float x) { return (float)std::sin((double)x); }},
    {"Cos", _Cos, _CosMe, Cos, M_COS, [](float x) { return (float)std::cos((double)x); }},
    {"Tan", _Tan, _TanMe, Tan, M_TAN, [](float x) { return (float)std::tan((double)x); }},
    {"Sign", _Sign, _SignMe, Sign, M_SIGN,
     [](float x) { return x > 0 ? 1.0F : ((Bits(x) & 0x7fffffffU) == 0 ? 0.0F : -1.0F); }},
    {"Negate", _Negate, _NegateMe, Negate, M_NEGATE, [](float x) { return FromBits(Bits(x) ^ 0x80000000U); }},
};

// Sixteen values, which must stay in step with the 4 by 4 shape of the first test. 0.49999997 is
// the largest float below one half, the negative values take Log and Sqrt outside their domain,
// and Exp of 100, about 2.7e43, exceeds the float range.
const std::vector<float> kInputs = {2.5F,  -2.5F, 0.49999997F, -0.3F, kNaN,   0.0F,   -0.0F, 1.0F,
                                    -1.0F, 4.0F,  0.5F,        1e-3F, -7.25F, 100.0F, kInf,  -kInf};

} // namespace

TEST(Unary, EveryFormAgainstAReferenceOnSpecialValues)
{
    const std::vector<int> shape = {4, 4};
    for (const UnaryOp& op : kOps) {
        std::vector<float> expected;
        for (float x : kInputs)
            expected.push_back(op.reference(x));
        support::TensorScope keep;
        XTensor* a = keep(Make(shape, kInputs));
        XTensor* b = keep(Make(shape));
        // The in-place form overwrites its argument, so it gets a tensor of its own and a keeps
        // the inputs for the graph form.
        XTensor* in = keep(Make(shape, kInputs));
        op.kernel(a, b);
        ExpectSameFloats(expected, Values(*b), std::string(op.name) + " into b");
        op.inPlace(in);
        ExpectSameFloats(expected, Values(*in), std::string(op.name) + " in place");
        {
            XTensor r = op.graph(*a);
            ExpectSameFloats(expected, Values(r), std::string(op.name) + " graph form");
            EXPECT_TRUE(XTensor::IsSameShaped(a, &r));
            ExpectEdge(r, op.id, {a}, 0);
        }
    }
}

/* the functions with vector paths, by bit pattern against their references on each path the
   build and the processor allow (the scalar loop always); the paths not run are named */
TEST(Unary, VectorFunctionsGiveTheReferenceBitsOnEveryPath)
{
    const std::pair<const char*, VectorFunction> functions[] = {
        {"Exp", VM_EXP}, {"Log", VM_LOG}, {"Sin", VM_SIN}, {"Cos", VM_COS}, {"Tan", VM_TAN}};
    std::vector<float> in = kInputs;
    uint32_t s = 99U;
    // Grown to 1003 values, which leaves a rest of 3 after groups of 4 or of 8, so the end of a
    // vector loop is covered too. Odd positions take arbitrary bit patterns, NaN and infinities
    // possible; even ones take (s >> 8) / 2^20 - 8, which lies in [-8, 8). The generator relies on
    // unsigned arithmetic wrapping modulo 2^32.
    while (in.size() < 1003) {
        s = s * 1664525U + 1013904223U;
        in.push_back(in.size() % 2 ? FromBits(s) : (float)(s >> 8) / (float)(1U << 20) - 8.0F);
    }
    const std::vector<int> shape = {(int)in.size()};
    std::string notRun;
    for (const auto& [name, id] : functions) {
        // The row is looked up by name, through std::string so that the text and not the pointers
        // are compared. The ASSERT below stops on a name that kOps lacks, before op is
        // dereferenced.
        const UnaryOp* op = nullptr;
        for (const UnaryOp& o : kOps)
            if (std::string(o.name) == name)
                op = &o;
        ASSERT_NE(nullptr, op);
        std::vector<float> expected;
        for (float x : in)
            expected.push_back(op->reference(x));
        for (int width : {0, 4, 8}) {
            if (!VectorWidthUsable(id, width)) {
                notRun += std::string(" ") + name + "/" + std::to_string(width);
                continue;
            }
            // The setter hands back the previous limit, which is restored as soon as both kernels
            // have run and before any result is checked.
            const int old = SetVectorWidthLimit(width);
            support::TensorScope keep;
            XTensor* a = keep(Make(shape, in));
            XTensor* b = keep(Make(shape));
            op->kernel(a, b);
            // Must follow the call into b, since it replaces the inputs in a.
            op->inPlace(a);
            SetVectorWidthLimit(old);
            // Unlike ExpectSameFloats, this comparison holds NaN results to the exact bits of the
            // reference as well.
            EXPECT_EQ(Bits(expected), BitValues(*b)) << name << " at width " << width;
            EXPECT_EQ(Bits(expected), BitValues(*a)) << name << " in place at width " << width;
        }
    }
    // Skipped paths are printed and do not fail the test, so a pass on a given machine covers the
    // widths missing from this list.
    if (!notRun.empty())
        std::printf("vector paths not run here (function/width):%s\n", notRun.c_str());
}

TEST(Unary, SpecialValuesByBitPattern)
{
    const float minusZero = -0.0F;
    EXPECT_EQ(Bits(3.0F), Bits(vek::round(2.5F)));
    EXPECT_EQ(Bits(-3.0F), Bits(vek::round(-2.5F)));
    /* in float 0.49999997 + 0.5 would round up to 1 */
    EXPECT_EQ(Bits(0.0F), Bits(vek::round(0.49999997F)));
    EXPECT_EQ(Bits(minusZero), Bits(vek::round(-0.3F)));
    // Zero is not above zero, so it rounds by the rule for negative numbers, ceil(0 - 0.5), and
    // comes out as -0.0.
    EXPECT_EQ(Bits(minusZero), Bits(vek::round(0.0F)));
    EXPECT_TRUE(std::isnan(vek::round(kNaN)));
    EXPECT_EQ(16.0F, vek::square(-4.0F));
    EXPECT_EQ(1.0F, vek::iszero(minusZero));
    EXPECT_EQ(0.0F, vek::iszero(kNaN));
    EXPECT_EQ(1.0F, vek::isnonzero(kNaN));
    EXPECT_EQ(0.0F, vek::isnonzero(minusZero));

    support::TensorScope keep;
    XTensor* a = keep(Make({4}, {kNaN, minusZero, 0.0F, -2.0F}));
    XTensor* b = keep(Make({4}));
    _Sign(a, b);
    // NaN counts as negative here, and both zeros give +0.0, so the sign of -0.0 is lost.
    EXPECT_EQ(Bits({-1.0F, 0.0F, 0.0F, -1.0F}), BitValues(*b));
    _Absolute(a, b);
    EXPECT_EQ(Bits(0.0F), BitValues(*b)[1]);
    _Negate(a, b);
    EXPECT_EQ(Bits(0.0F), BitValues(*b)[1]);
    EXPECT_EQ(Bits(minusZero), BitValues(*b)[2]);
    EXPECT_EQ(Bits(2.0F), BitValues(*b)[3]);
}

TEST(Unary, HandWorkedValues)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({3, 2}, {1, 2, -1, -2, 0, 0.5F}));
    XTensor* b = keep(Make({3, 2}));
    // These values are rounded to four decimals, an error of at most 0.00005, which the tolerance
    // of 0.0001 covers.
    const std::vector<float> cosines = {0.5403F, -0.4161F, 0.5403F, -0.4161F, 1, 0.8776F};
    _Cos(a, b);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(cosines[i], Values(*b)[i], 1e-4);
    const std::vector<float> exps = {2.7183F, 7.3891F, 0.3679F, 0.1353F, 1, 1.6487F};
    _Exp(a, b);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(exps[i], Values(*b)[i], 1e-4);
}

TEST(Compare, EqualAndNotEqualAreComplementaryMasksWithoutAnEdge)
{
    const std::vector<float> in = {1, -2, 0, 4, 5, 1, 2, -0.0F, kNaN, 2};
    support::TensorScope keep;
    XTensor* a = keep(Make({10}, in));
    XTensor* b = keep(Make({10}));
    XTensor* c = keep(Make({10}));
    // The two masks add up to 1 at each position. The NaN at position 8 is unequal to 2, so it
    // gets 0 from _Equal and 1 from _NotEqual.
    _Equal(a, b, 2);
    _NotEqual(a, c, 2);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 0, 0, 1, 0, 0, 1}), Values(*b));
    EXPECT_EQ((std::vector<float>{1, 1, 1, 1, 1, 1, 0, 1, 1, 0}), Values(*c));
    // Positions 2 and 7 hold 0 and -0.0; both match, because the comparison is by value and not by
    // bits.
    _Equal(a, b, 0);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 0, 0, 0, 1, 0, 0}), Values(*b));
    // NaN differs from everything, itself included, so the mask is 1 throughout, even where the
    // input is NaN.
    _NotEqual(a, b, kNaN);
    EXPECT_EQ(std::vector<float>(10, 1.0F), Values(*b));
    EXPECT_EQ(0.0F, myIsEqual(kNaN, kNaN));
    EXPECT_EQ(1.0F, myIsNotEqual(kNaN, kNaN));
    EXPECT_EQ(1.0F, myIsEqual(-0.0F, 0.0F));
    {
        XTensor e = Equal(*a, 1);
        XTensor n = NotEqual(*a, 1);
        EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0}), Values(e));
        EXPECT_EQ((std::vector<float>{0, 1, 1, 1, 1, 0, 1, 1, 1, 1}), Values(n));
        // The results are marked temporary and record no incoming edge, and a gains no outgoing
        // one, so no gradient path leads through a mask.
        for (const XTensor* r : {&e, &n}) {
            EXPECT_TRUE(r->isTemporary);
            EXPECT_EQ(0, r->income.typeID);
            EXPECT_EQ(0, r->income.tailNum);
        }
        EXPECT_EQ(0, a->outgo.tailNum);
    }
    XTensor* in2 = keep(Make({10}, in));
    _EqualMe(in2, 1);
    EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0}), Values(*in2));
    // Works on the mask left by the call above, not on the original values: its ones become 0 and
    // its zeros become 1, which inverts it.
    _NotEqualMe(in2, 1);
    EXPECT_EQ((std::vector<float>{0, 1, 1, 1, 1, 0, 1, 1, 1, 1}), Values(*in2));
}

TEST(Clip, ClipsIntoTheBoundsAndLetsNaNPass)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({5}, {-2, 0.5F, 3, kNaN, 1}));
    XTensor* b = keep(Make({5}));
    _Clip(a, b, 0, 1);
    ExpectSameFloats({0, 0.5F, 1, kNaN, 1}, Values(*b), "Clip");
    /* lower above upper: at or below upper gives lower, above upper gives upper */
    XTensor* c = keep(Make({5}, {0.5F, 1, 1.5F, 3, -4}));
    _ClipMe(c, 2, 1);
    EXPECT_EQ((std::vector<float>{2, 2, 1, 1, 2}), Values(*c));
    {
        XTensor r = Clip(*a, -1, 2);
        ExpectSameFloats({-1, 0.5F, 2, kNaN, 1}, Values(r), "Clip graph form");
        // The edge stores the lower bound as parameter 0 and the upper bound as parameter 1, both
        // as floats.
        ExpectEdge(r, M_CLIP, {a}, 2);
        ExpectParamF(r, 0, -1);
        ExpectParamF(r, 1, 2);
    }
}

TEST(Clip, BackwardPassesTheGradientOnTheClosedIntervalAndForNaN)
{
    support::TensorScope keep;
    XTensor* x = keep(Make({6}, {0, 1, 1.5F, -0.5F, kNaN, 0.5F}));
    XTensor* y = keep(Make({6}));
    _Clip(x, y, 0, 1);
    XTensor* dedy = keep(Make({6}, {10, 11, 12, 13, 14, 15}));
    // Prefilled with 7 so that the result shows whether entries are overwritten. Positions 2 and
    // 3, with x of 1.5 and -0.5, must become 0, and the others must equal dedy without the 7
    // added; x of 0 and 1 lie on the bounds and still pass their gradient.
    XTensor* dedx = keep(Make({6}, {7, 7, 7, 7, 7, 7}));
    _ClipBackward(y, x, dedy, dedx, 0, 1);
    EXPECT_EQ((std::vector<float>{10, 11, 0, 0, 14, 15}), Values(*dedx));
}

TEST(UnaryDeathTest, ShapeTypeAndSparseChecks)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 3}));
    XTensor* other = keep(Make({3, 2}));
    XTensor* ints = keep(NewTensor(2, a->dimSize, X_INT));
    XTensor* sparse = keep(MakeSparse({2, 3}, 0.5F, {}));
    struct Kernel {
        std::string file;
        std::function<void(const XTensor*, XTensor*)> run;
    };
    // Functions without extra arguments convert to std::function directly; the others are wrapped
    // in lambdas that fix the bounds or the compared value. The file name is part of the expected
    // report.
    const Kernel kernels[] = {
        {"Unary.cpp", _Exp},
        {"Unary.cpp", _Round},
        {"Sign.cpp", _Sign},
        {"Negate.cpp", _Negate},
        {"Clip.cpp", [](const XTensor* s, XTensor* t) { _Clip(s, t, 0, 1); }},
        {"Compare.cpp", [](const XTensor* s, XTensor* t) { _Equal(s, t, 0); }},
        {"Compare.cpp", [](const XTensor* s, XTensor* t) { _NotEqual(s, t, 0); }},
    };
    const std::string kShapeMessage = "Input tensors should have the same type!";
    for (const Kernel& k : kernels) {
        EXPECT_EXIT(k.run(a, other), ::testing::ExitedWithCode(1),
                    CheckError("(XTensor::IsSameShaped(a, b))", k.file, kShapeMessage));
        // A null output is caught by the shape comparison, so it gives the same report as a wrong
        // shape.
        EXPECT_EXIT(k.run(a, NULL), ::testing::ExitedWithCode(1),
                    CheckError("(XTensor::IsSameShaped(a, b))", k.file, kShapeMessage));
        // The same tensor serves as source and output, so the shapes agree and the type check is
        // the one that fails. The sparse case below works the same way.
        EXPECT_EXIT(k.run(ints, ints), ::testing::ExitedWithCode(1),
                    CheckError("(a->dataType == DEFAULT_DTYPE)", k.file, "TODO!"));
        EXPECT_EXIT(k.run(sparse, sparse), ::testing::ExitedWithCode(1),
                    CheckError("(!a->isSparse)", k.file, "TODO!"));
    }
    XTensor* x = keep(Make({6}));
    XTensor* shorter = keep(Make({5}));
    EXPECT_EXIT(_ClipBackward(ints, ints, ints, ints, 0, 1), ::testing::ExitedWithCode(1),
                FailError("Clip.cpp", "TODO!"));
    // x stands in for y, x and dedy, which makes the first half of the condition true; the shorter
    // dedx breaks the second half.
    EXPECT_EXIT(_ClipBackward(x, x, x, shorter, 0, 1), ::testing::ExitedWithCode(1),
                CheckError("(XTensor::IsSameShaped(y, x, dedy) && XTensor::IsSameShaped(y, dedx))",
                           "Clip.cpp", "Input tensors should have the same type!"));
}
