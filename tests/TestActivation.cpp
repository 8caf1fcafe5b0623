/* The rectifier, hard tanh, sigmoid and identity: forward and backward forms against references
 * written here, central differences of the double-precision functions away from the kinks, the
 * loss step that overwrites dedy, the hand-worked edge cases and every error line. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "FunctionTestUtil.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;
using namespace functest;

namespace {

// Besides being an input value, this prefills dedx in the backward tests: an element that is never
// written, or that is added to rather than assigned, stays NaN and fails its comparison.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using Backward = void (*)(XTensor*, XTensor*, XTensor*, XTensor*, XTensor*, LOSS_FUNCTION_NAME);

// One row per activation, so each test loops over the table and runs the same checks on every
// function. Adding a row brings that function into the looping tests, including the error cases.
struct Activation {
    const char* name;
    // Source file name that the expected error reports are built from.
    const char* file;
    void (*forward)(const XTensor*, XTensor*);
    XTensor (*graph)(const XTensor&);
    Backward backward;
    // Picks the branch of FloatSteps, is the id expected on the edge of the graph form, and is
    // handed to the fused loss computation in the error cases.
    int id;
    /* the function and its derivative in double, written from their definitions */
    double (*f)(double);
    // Takes both x and the forward result y, because sigmoid's derivative is written from y alone
    // and the piecewise ones from x alone. At a kink it gives 1: the rectifier at 0, the hard tanh
    // at -1 and 1.
    double (*df)(double x, double y);
    /* points where the derivative jumps */
    std::vector<double> kinks;
};

// HandWorkedValues picks rows by position (0 rectifier, 1 hard tanh, 2 sigmoid), so new rows
// belong at the end.
const Activation kActivations[] = {
    {"Rectify",
     "Rectify.cpp",
     _Rectify,
     Rectify,
     _RectifyBackward,
     F_RECTIFY,
     [](double x) { return x < 0 ? 0.0 : x; },
     [](double x, double) { return x < 0 ? 0.0 : 1.0; },
     {0}},
    {"HardTanH",
     "HardTanH.cpp",
     _HardTanH,
     HardTanH,
     _HardTanHBackward,
     F_HARDTANH,
     [](double x) { return std::max(-1.0, std::min(1.0, x)); },
     [](double x, double) { return (x > 1 || x < -1) ? 0.0 : 1.0; },
     {-1, 1}},
    {"Sigmoid",
     "Sigmoid.cpp",
     _Sigmoid,
     Sigmoid,
     _SigmoidBackward,
     F_SIGMOID,
     [](double x) { return 1 / (1 + std::exp(-x)); },
     [](double, double y) { return y * (1 - y); },
     {}},
    {"Identity",
     "Identity.cpp",
     _Identity,
     Identity,
     _IdentityBackward,
     F_IDENTITY,
     [](double x) { return x; },
     [](double, double) { return 1.0; },
     {}},
};

/* the forward value as the definition computes it in float: sigmoid's exponent rounded first */
float FloatSteps(const Activation& a, float x)
{
    // The exponential is taken in double, rounded to float, and only then are the sum and the
    // division done in float. Another order of rounding can change the last bit. For x = 0 this is
    // 1 / (1 + 1) = 0.5.
    if (a.id == F_SIGMOID)
        return 1.0F / ((float)std::exp(-(double)x) + 1.0F);
    // The comparison is false for both -0 and NaN, so each is returned as it came; a form such as
    // x > 0 ? x : 0 would turn both into 0.
    if (a.id == F_RECTIFY)
        return 0 > x ? 0.0F : x;
    // NaN fails both comparisons and comes back unchanged, while -1.0000001 becomes -1 and
    // infinities are clamped to 1 or -1.
    if (a.id == F_HARDTANH)
        return x > 1 ? 1.0F : (-1 > x ? -1.0F : x);
    return x;
}

/* a few fixed shapes and twelve random ones */
std::vector<std::vector<int>> CaseShapes()
{
    return Shapes(21, {{1}, {5}, {3, 40}}, 12);
}

} // namespace

// Each result is checked twice: against the float reference, which follows the rounding steps, and
// against the double definition within 1e-7, which guards against a mistake shared by the code and
// the float reference.
TEST(Activation, ForwardFormsAgainstTheReferences)
{
    std::mt19937 gen(1);
    // Covers both zeros, NaN, both infinities, the hard tanh's bounds with a value just outside
    // each, and large inputs where sigmoid saturates.
    const std::vector<float> special = {kNaN,       -0.0F, 0.0F,  -1, 1,   -1.0000001F,
                                        1.0000001F, kInf,  -kInf, 40, -40, 1e-8F};
    std::vector<std::vector<int>> shapes = CaseShapes();
    // This shape must stay last: the loop recognises it by its position and feeds it the special
    // values instead of random ones.
    shapes.push_back({(int)special.size()});
    for (const Activation& a : kActivations) {
        for (size_t s = 0; s < shapes.size(); s++) {
            const std::vector<int>& shape = shapes[s];
            const std::vector<float> in =
                s + 1 == shapes.size() ? special : RandomValues(gen, UnitNum(shape), -3, 3);
            std::vector<float> steps;
            for (float x : in)
                steps.push_back(FloatSteps(a, x));
            Tensors t;
            XTensor* x = t.Add(Make(shape, in));
            // No activation gives 7 for the inputs used here, so an element that the forward form
            // leaves unwritten shows up as a mismatch.
            XTensor* y = t.Add(Make(shape, std::vector<float>(in.size(), 7.0F)));
            a.forward(x, y);
            const std::string what = std::string(a.name) + " on " + std::to_string(in.size()) + " values";
            ExpectSameFloats(steps, Values(*y), what);
            for (size_t i = 0; i < in.size(); i++) {
                // Infinite and NaN inputs are left to the float comparison above, since
                // EXPECT_NEAR fails whenever the difference is NaN, as it is for infinity minus
                // infinity.
                if (std::isfinite(in[i])) {
                    EXPECT_NEAR(a.f(in[i]), Values(*y)[i], 1e-7) << what << " at " << i;
                }
            }
            XTensor r = a.graph(*x);
            ExpectSameFloats(steps, Values(r), what + ", graph form");
            ExpectEdge(r, a.id, {x}, 0);
        }
    }
}

TEST(Activation, BackwardWithoutALossAgainstTheReferences)
{
    std::mt19937 gen(2);
    for (const Activation& a : kActivations) {
        for (const std::vector<int>& shape : CaseShapes()) {
            const int n = UnitNum(shape);
            Tensors t;
            const std::vector<float> in = RandomValues(gen, n, -3, 3);
            const std::vector<float> g = RandomValues(gen, n, -2, 2);
            XTensor* x = t.Add(Make(shape, in));
            XTensor* y = t.Add(Make(shape));
            XTensor* dedy = t.Add(Make(shape, g));
            XTensor* dedx = t.Add(Make(shape, std::vector<float>((size_t)n, kNaN)));
            a.forward(x, y);
            a.backward(nullptr, y, x, dedy, dedx, NOLOSS);
            const std::vector<float> yv = Values(*y);
            std::vector<float> steps;
            for (int i = 0; i < n; i++) {
                // Chain rule with the y the forward form produced, so sigmoid's error in y is not
                // counted again here.
                const double want = a.df(in[i], yv[i]) * g[i];
                EXPECT_NEAR(want, Values(*dedx)[i], 1e-6) << a.name << " at " << i;
                // Sigmoid's product is formed in the order y * g * (1 - y), because float
                // multiplication rounds at each step. The piecewise functions expect a plain 0 or
                // g itself; computing 0 * g would give -0 for a negative g.
                steps.push_back(a.id == F_SIGMOID ? yv[i] * g[i] * (1.0F - yv[i])
                                                  : (a.df(in[i], yv[i]) == 0 ? 0.0F : g[i]));
            }
            ExpectSameFloats(steps, Values(*dedx), std::string(a.name) + " float steps");
            EXPECT_EQ(g, Values(*dedy)) << a.name << ": without a loss dedy is only read";
        }
    }
}

/* E = sum w * f(x): the backward form is the derivative, checked by central differences */
TEST(Activation, BackwardIsTheDerivativeAwayFromTheKinks)
{
    std::mt19937 gen(3);
    // Small enough that the curvature of sigmoid adds an error of about h squared, and workable
    // only because f runs in double: in float, much of such a step would be lost to rounding near
    // 3.
    const double h = 1e-5;
    for (const Activation& a : kActivations) {
        std::vector<float> in = RandomValues(gen, 60, -3, 3);
        for (float& v : in) {
            for (double k : a.kinks) {
                // A difference taken across a kink mixes two slopes: for the rectifier at 0 it
                // gives 0.5, while the rule gives 1. Moving such a value by 0.01 leaves it at
                // least about 0.009 from the kink, far more than h. For example, 0.9995 becomes
                // 1.0095.
                if (std::fabs(v - k) < 1e-3)
                    v += 0.01F;
            }
        }
        const std::vector<float> w = RandomValues(gen, 60, -1, 1);
        Tensors t;
        XTensor* x = t.Add(Make({6, 10}, in));
        XTensor* y = t.Add(Make({6, 10}));
        XTensor* dedy = t.Add(Make({6, 10}, w));
        XTensor* dedx = t.Add(Make({6, 10}));
        a.forward(x, y);
        a.backward(nullptr, y, x, dedy, dedx, NOLOSS);
        for (int i = 0; i < 60; i++) {
            const double fd = w[i] * (a.f(in[i] + h) - a.f(in[i] - h)) / (2 * h);
            EXPECT_NEAR(fd, Values(*dedx)[i], 1e-5) << a.name << " at x = " << in[i];
        }
    }
}

/* With a loss, dedy is first overwritten by the loss derivative and the rule applies to that */
TEST(Activation, LossStepOverwritesDedyFirst)
{
    std::mt19937 gen(4);
    for (const Activation& a : kActivations) {
        for (LOSS_FUNCTION_NAME loss : {CROSSENTROPYLOSS, SQUARELOSS, ONEHOTLOSS}) {
            const std::vector<int> shape = {3, 4};
            // Inputs start at 0.2 so that y is positive for every activation and the cross
            // entropy's division by y stays finite. They reach past 1 so that the hard tanh's flat
            // part is covered too.
            const std::vector<float> in = RandomValues(gen, 12, 0.2F, 2);
            const std::vector<float> gold = RandomValues(gen, 12, 0, 1);
            const std::vector<float> old = RandomValues(gen, 12, -1, 1);
            Tensors t;
            XTensor* x = t.Add(Make(shape, in));
            XTensor* y = t.Add(Make(shape));
            XTensor* g = t.Add(Make(shape, gold));
            XTensor* dedy = t.Add(Make(shape, old));
            XTensor* dedx = t.Add(Make(shape, std::vector<float>(12, kNaN)));
            a.forward(x, y);
            a.backward(g, y, x, dedy, dedx, loss);
            const std::vector<float> yv = Values(*y);
            for (int i = 0; i < 12; i++) {
                // The old dedy stays the expectation for ONEHOTLOSS, which has no branch below.
                // With gold 0.5 and y 0.25, cross entropy gives -0.5 / 0.25 = -2 and the squared
                // loss 0.25 - 0.5 = -0.25.
                double d = old[i];
                if (loss == CROSSENTROPYLOSS)
                    d = -(double)gold[i] / yv[i];
                else if (loss == SQUARELOSS)
                    d = (double)yv[i] - gold[i];
                // The tolerance grows with the expected value, as float rounding does; the
                // division by y can make these derivatives several units large.
                EXPECT_NEAR(d, Values(*dedy)[i], 1e-6 * (1 + std::fabs(d))) << a.name << " loss " << loss;
                const double want = a.df(in[i], yv[i]) * d;
                EXPECT_NEAR(want, Values(*dedx)[i], 1e-6 * (1 + std::fabs(want)))
                    << a.name << " loss " << loss;
            }
        }
    }
}

TEST(Activation, HandWorkedValues)
{
    Tensors t;
    // dedy is all ones, so dedx is the derivative itself. Results are compared with exact
    // equality, so pass only inputs whose results float holds exactly.
    const auto run = [&](const Activation& a, std::vector<float> in, std::vector<float> y,
                         std::vector<float> dedx) {
        const int n = (int)in.size();
        XTensor* x = t.Add(Make({n}, in));
        XTensor* out = t.Add(Make({n}));
        XTensor* dedy = t.Add(Make({n}, std::vector<float>((size_t)n, 1.0F)));
        XTensor* grad = t.Add(Make({n}));
        a.forward(x, out);
        EXPECT_EQ(y, Values(*out)) << a.name;
        a.backward(nullptr, out, x, dedy, grad, NOLOSS);
        EXPECT_EQ(dedx, Values(*grad)) << a.name;
    };
    run(kActivations[0], {-1, 0, 2.5F}, {0, 0, 2.5F}, {0, 1, 1});
    run(kActivations[1], {-2, -1, 0.5F, 1, 3}, {-1, -1, 0.5F, 1, 1}, {0, 1, 1, 1, 0});
    // exp(0) is exactly 1, so y = 1 / 2 and the derivative 0.5 * (1 - 0.5) = 0.25 carry no
    // rounding.
    run(kActivations[2], {0}, {0.5F}, {0.25F});

    /* the rectifier keeps -0 and NaN as they are */
    XTensor* special = t.Add(Make({2}, {-0.0F, kNaN}));
    XTensor* out = t.Add(Make({2}));
    _Rectify(special, out);
    // Compared as bits because -0 and 0 are equal as floats.
    EXPECT_EQ(Bits(-0.0F), BitValues(*out)[0]);
    EXPECT_TRUE(std::isnan(Values(*out)[1]));

    /* the rectifier's bits over a sweep of patterns of both signs (subnormals, infinities
     * and NaN among them): those of 0 > v ? 0 : v */
    std::vector<float> sweep;
    // The counter is 64 bits wide because a 32-bit one could never exceed the bound and the loop
    // would not end. The odd step varies the low bits as well as the high ones, over about 65,000
    // patterns.
    for (std::uint64_t u = 0; u <= 0xffffffffULL; u += 65521)
        sweep.push_back(FromBits((std::uint32_t)u));
    const float inf = std::numeric_limits<float>::infinity();
    // The stride skips most patterns, so the values that matter most are added by hand.
    for (float v : {-0.0F, 0.0F, inf, -inf, kNaN, -kNaN, std::numeric_limits<float>::denorm_min()})
        sweep.push_back(v);
    std::vector<std::uint32_t> expected;
    for (float v : sweep)
        expected.push_back(Bits(0 > v ? 0.0F : v));
    XTensor* swept = t.Add(Make({(int)sweep.size()}, sweep));
    XTensor* sweptOut = t.Add(Make({(int)sweep.size()}));
    _Rectify(swept, sweptOut);
    EXPECT_EQ(expected, BitValues(*sweptOut));

    /* the identity's backward with dedx and dedy one tensor leaves it untouched, even with a loss */
    XTensor* y = t.Add(Make({1, 3}, {1, 1, 2}));
    XTensor* gold = t.Add(Make({1, 3}, {0, 0, 1}));
    XTensor* both = t.Add(Make({1, 3}, {5, 6, 7}));
    _IdentityBackward(nullptr, y, y, both, both, NOLOSS);
    EXPECT_EQ((std::vector<float>{5, 6, 7}), Values(*both));
    _IdentityBackward(gold, y, y, both, both, CROSSENTROPYLOSS);
    // The loss step writes -gold / y into the shared tensor, -1 / 2 for the last element, and the
    // identity passes it on. Float equality accepts either sign of zero in the first two.
    EXPECT_EQ((std::vector<float>{0, 0, -0.5F}), Values(*both));
}

TEST(ActivationDeathTest, EveryMessage)
{
    Tensors t;
    XTensor* x = t.Add(Make({2, 3}));
    XTensor* y = t.Add(Make({2, 3}));
    // Same number of elements as x but another shape, so the gold case fails only if shapes, not
    // just counts, are compared.
    XTensor* other = t.Add(Make({3, 2}));
    XTensor* ints = t.Add(NewTensor(2, x->dimSize, X_INT));
    XTensor* small = t.Add(Make({5}));
    std::vector<errorlines::DeathCase> cases;
    // The lambdas keep a reference to the table row, which outlives the loop, and run only once
    // all cases are gathered.
    for (const Activation& a : kActivations) {
        const std::string file = a.file;
        // The identity's forward form reports from the value copy with another message, so its
        // case is added after the loop.
        if (a.id != F_IDENTITY) {
            cases.push_back({"int x", [&a, ints, y] { a.forward(ints, y); }, FailError(file, "TODO!")});
            cases.push_back({"int y", [&a, x, ints] { a.forward(x, ints); }, FailError(file, "TODO!")});
        }
        cases.push_back({"gold shape", [&a, other, x, y] { a.backward(other, y, x, y, x, NOLOSS); },
                         CheckError("(gold == NULL || XTensor::IsSameShaped(gold, y))", file,
                                    "The tensors must be of the same size!")});
        cases.push_back({"int x backward", [&a, ints, x, y] { a.backward(nullptr, y, ints, y, x, NOLOSS); },
                         FailError(file, "TODO!")});
        /* the loss step brings the checks of the cross entropy */
        cases.push_back(
            {"no gold, cross entropy", [&a, x, y] { a.backward(nullptr, y, x, y, x, CROSSENTROPYLOSS); },
             ReportAt("CrossEntropy.cpp", "The output tensor and gold tensor must be of the same size!")});
        /* a smaller tensor would be read or written past its end */
        if (a.id != F_IDENTITY)
            cases.push_back(
                {"small y", [&a, x, small] { a.forward(x, small); },
                 CheckError("(x->unitNum == y->unitNum)", file, "The tensors must be of the same size!")});
        // Each of the three cases below shrinks one tensor and keeps y at full size, so each part
        // of this condition is tripped on its own.
        const std::string sizes = CheckError(
            "(x->unitNum == y->unitNum && dedy->unitNum == y->unitNum && dedx->unitNum == y->unitNum)", file,
            "The tensors must be of the same size!");
        cases.push_back(
            {"small x backward", [&a, x, y, small] { a.backward(nullptr, y, small, y, x, NOLOSS); }, sizes});
        cases.push_back({"small dedy backward",
                         [&a, x, y, small] { a.backward(nullptr, y, x, small, x, NOLOSS); }, sizes});
        cases.push_back({"small dedx backward",
                         [&a, x, y, small] { a.backward(nullptr, y, x, y, small, NOLOSS); }, sizes});
        /* no dE/dy to work from, with or without a loss to make it */
        cases.push_back({"no dedy", [&a, x, y] { a.backward(nullptr, y, x, nullptr, x, NOLOSS); },
                         FailError(file, "TODO!")});
        // x doubles as the gold here: it has y's shape, so the gold check passes and the missing
        // dedy is what gets reported.
        cases.push_back({"no dedy, squared loss", [&a, x, y] { a.backward(x, y, x, nullptr, x, SQUARELOSS); },
                         FailError(file, "TODO!")});
        cases.push_back({"no dedy, fused seeding",
                         [&a, x, y] {
                             // Enters through the loss gradient class instead of the backward
                             // function, yet the report is expected from the activation's own
                             // file.
                             XLossGrad().Compute(x, y, x, nullptr, x, nullptr, a.id, nullptr,
                                                 CROSSENTROPYLOSS);
                         },
                         FailError(file, "TODO!")});
    }
    /* the identity's forward form is the value copy, with its checks */
    cases.push_back(
        {"identity copy", [x, small] { _Identity(x, small); },
         CheckError("(s->unitNum == t->unitNum)", "CopyValues.cpp", "Unmatched data item number!")});
    // Runs the cases while t still holds the tensors, which the lambdas capture as raw pointers.
    errorlines::ExpectDeaths(cases);
}
