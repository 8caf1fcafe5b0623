/*
 * Tests the backward rules of the mathematical operations in three ways: against central
 * differences, against values worked out by hand, and bit for bit against the same rule composed
 * from elementary operations. A typical test builds a node with the forward operation, fills the
 * node's gradient with a chosen G, runs XMathGrad::MakeGrad on the node and reads the gradients of
 * its inputs. Rules add into the gradients they find, so tests that reuse inputs clear them
 * between blocks. The closing death test collects the error cases in one table, each with the
 * message the process must end with.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "MathGradCheck.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "support/Tensors.h"
#include "network/XBackwardMath.h"
#include "network/XNoder.h"

using namespace vek;
using namespace optest;
using mathgrad::GradCase;

namespace {

using In = const std::vector<XTensor*>&;
using mathgrad::TrueDerivativeCases;

/* for the death tests, whose process ends: a node shaped like the first tail, its edge recorded
 * without the contract check (so with any number of tails), the parameters added by addParams, and
 * a zero gradient */
XTensor* EdgeNode(int id, XTensor* t1, XTensor* t2 = nullptr, XTensor* t3 = nullptr,
                  const std::function<void(XTensor*)>& addParams = nullptr)
{
    // The forward operation is not run: c borrows the shape of t1 and its values are never set,
    // which is enough because these rules are meant to stop at a check of the recorded edge.
    XTensor* c = NewTensor(t1);
    XLink::MakeLink(t1, t2, t3, c, id);
    // Calling an empty std::function throws, so the default argument has to be tested before use.
    if (addParams)
        addParams(c);
    // Without a gradient the node would stop at "No gradient found!" and never reach the check
    // that the case is about.
    XNoder::MakeGrad(c);
    return c;
}

// The expected report of a failed check in XBackwardMath.cpp. The condition is part of the
// expected report, so cond must repeat the text of the checked expression exactly, down to its
// spacing.
std::string BackwardCheck(const std::string& cond, const std::string& msg)
{
    return CheckError(cond, "XBackwardMath.cpp", msg);
}

// The expected report of an unconditional failure in XBackwardMath.cpp, which has a message but no
// condition text.
std::string BackwardFail(const std::string& msg)
{
    return FailError("XBackwardMath.cpp", msg);
}

/* the node's rule run once with G in its gradient */
void RunRule(XTensor& c, const std::vector<float>& G, bool isEfficient = false)
{
    // The gradient must exist before G can be written into it, and G must be there before the rule
    // reads it. G holds one value for each element of c.
    XNoder::MakeGrad(&c);
    c.grad->SetData(G.data(), (int)G.size());
    XMathGrad::MakeGrad(&c, isEfficient);
}

} // namespace

// Runs the shared cases with the efficient flag off; each case is judged by numeric differences,
// so no derivative formula is repeated here.
TEST(MathGradCheck, EveryTrueDerivativeAgainstCentralDifferences)
{
    for (const GradCase& gc : TrueDerivativeCases())
        mathgrad::CheckCase(gc, false);
}

// The same cases with the efficient flag on: leaving out unneeded work must not change the
// gradients that are still computed.
TEST(MathGradCheck, EveryTrueDerivativeInEfficientMode)
{
    for (const GradCase& gc : TrueDerivativeCases())
        mathgrad::CheckCase(gc, true);
}

/* the checker itself finds a wrong gradient: a derivative off by 5% fails the 1% tolerance */
TEST(MathGradCheck, TheCheckerSeesAWrongGradient)
{
    // For a square the central difference ((x+h)^2 - (x-h)^2) / 2h is exactly 2x apart from
    // rounding, so the error measured below comes from the planted 5% and not from the step size.
    const mathgrad::Forward square = [](In t) { return Power(*t[0], 2.0F); };
    const support::TensorPtr aHeld = support::Hold(mathgrad::MakeInput({4}, {0.5F, 1, 1.5F, 2}));
    XTensor* a = aHeld.get();
    const std::vector<float> G = {1, -1, 0.5F, 2};
    std::vector<double> numeric = mathgrad::NumericGrad(square, {a}, 0, G, 1e-2F);
    std::vector<float> wrong;
    // The true gradient 2x G is {1, -2, 1.5, 8}; the factor turns it into {1.05, -2.1, 1.575,
    // 8.4}, about 0.05 relative error against a limit of 0.01.
    for (int i = 0; i < 4; i++)
        wrong.push_back(2 * a->Get1D(i) * G[(size_t)i] * 1.05F);
    EXPECT_GT(mathgrad::MaxRelError(wrong, numeric, 0.1), 1e-2);
}

/* a NaN fails the check wherever it stands, on either side, however small the other errors */
TEST(MathGradCheck, TheCheckerFailsANaNAtEveryPosition)
{
    const std::vector<double> numeric = {0.5, -1.0, 2.0, 0.25};
    const std::vector<float> exact = {0.5F, -1.0F, 2.0F, 0.25F};
    // These four values are exact in both float and double, so the error must be exactly zero and
    // a failure in the loop can only come from the planted NaN.
    EXPECT_EQ(mathgrad::MaxRelError(exact, numeric, 0.1), 0.0);
    for (size_t at = 0; at < numeric.size(); at++) {
        SCOPED_TRACE(at);
        std::vector<float> analytic = exact;
        analytic[at] = NAN;
        // Written as "not within the limit" because a comparison with NaN is false: the test holds
        // whether the checker returns NaN or a large number, while EXPECT_GT would fail on a
        // returned NaN.
        EXPECT_FALSE(mathgrad::MaxRelError(analytic, numeric, 0.1) <= 1e-2);
        std::vector<double> numericNaN = numeric;
        numericNaN[at] = NAN;
        EXPECT_FALSE(mathgrad::MaxRelError(exact, numericNaN, 0.1) <= 1e-2);
    }
    /* an analytic side shorter than the numeric one */
    EXPECT_FALSE(mathgrad::MaxRelError({0.5F, -1.0F}, numeric, 0.1) <= 1e-2);
}

/* c = a + 0.5 b and c = a - 2 b by hand; in efficient mode with only a marked, b gets no gradient */
TEST(MathGrad, SumAndSubtractionByHandAndTheEfficientSkipOfSum)
{
    const support::TensorPtr aHeld = support::Hold(Make({3}, {1, 2, 3}));
    XTensor* a = aHeld.get();
    const support::TensorPtr bHeld = support::Hold(Make({3}, {4, 5, 6}));
    XTensor* b = bHeld.get();
    const std::vector<float> G = {1, -2, 0.5F};
    {
        XTensor c = Sum(*a, *b, 0.5F);
        // The node is a + 0.5 b, so a receives G unchanged and b receives 0.5 G: {1, -2, 0.5}
        // becomes {0.5, -1, 0.25}.
        RunRule(c, G);
        EXPECT_EQ(G, Values(*a->grad));
        EXPECT_EQ((std::vector<float>{0.5F, -1, 0.25F}), Values(*b->grad));
    }
    mathgrad::ClearGrads({a, b});
    {
        XTensor c = Sub(*a, *b, 2.0F);
        RunRule(c, G);
        // The derivative for b is minus the factor, so b gains -2 G = {-2, 4, -1}.
        EXPECT_EQ((std::vector<float>{-2, 4, -1}), Values(*b->grad));
    }
    mathgrad::ClearGrads({a, b});
    {
        XTensor c = Sum(*a, *b, 0.5F);
        c.SetGradFlag(true);
        // The marks are set after the forward call, so it is the state of the flags when the rule
        // runs that counts. b stays unmarked and must not even have a gradient tensor created.
        a->SetGradFlag(true);
        RunRule(c, G, true);
        EXPECT_EQ(G, Values(*a->grad));
        EXPECT_EQ(nullptr, b->grad);
        // A mark of 2 means the node's rule is done; skipping one input must not keep the node
        // from being marked.
        EXPECT_EQ(2, c.traverseMark);
    }
}

/* the products skip the side without isGrad in efficient mode; multiply-and-shift always gives the
 * bias its gradient; without efficient mode every input gets one */
TEST(MathGrad, EfficientModeSkipsOnlyInTheProducts)
{
    const support::TensorPtr xHeld = support::Hold(Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    XTensor* x = xHeld.get();
    const support::TensorPtr wHeld = support::Hold(Make({3, 2}, {1, 0, 0, 1, 1, 1}));
    XTensor* w = wHeld.get();
    const support::TensorPtr biasHeld = support::Hold(Make({2}, {0, 0}));
    XTensor* bias = biasHeld.get();
    // As a 2 by 2 matrix this G is the identity, so a product with it simply shows the other
    // factor: x^T G is x transposed, {1, 4, 2, 5, 3, 6}.
    const std::vector<float> G = {1, 0, 0, 1};
    {
        XTensor c = MatrixMul(*x, *w);
        c.SetGradFlag(true);
        w->SetGradFlag(true);
        RunRule(c, G, true);
        EXPECT_EQ(nullptr, x->grad);
        /* x^T G */
        EXPECT_EQ((std::vector<float>{1, 4, 2, 5, 3, 6}), Values(*w->grad));
    }
    mathgrad::ClearGrads({x, w, bias});
    {
        // Clearing the mark left by the previous block leaves both factors unmarked. The bias is
        // unmarked too but still gains the column sums of G, {1 + 0, 0 + 1}.
        w->SetGradFlag(false);
        XTensor c = MulAndShift(*x, *w, *bias);
        c.SetGradFlag(true);
        RunRule(c, G, true);
        EXPECT_EQ(nullptr, x->grad);
        EXPECT_EQ(nullptr, w->grad);
        ASSERT_NE(nullptr, bias->grad);
        EXPECT_EQ((std::vector<float>{1, 1}), Values(*bias->grad));
    }
    mathgrad::ClearGrads({x, w, bias});
    {
        // x is not marked here, yet the elementwise product still gives it a gradient. Being both
        // inputs, x gains G * x twice, which is 2x for a G of ones.
        XTensor c = Multiply(*x, *x);
        c.SetGradFlag(true);
        RunRule(c, std::vector<float>(6, 1.0F), true);
        ASSERT_NE(nullptr, x->grad);
        EXPECT_EQ((std::vector<float>{2, 4, 6, 8, 10, 12}), Values(*x->grad));
    }
    mathgrad::ClearGrads({x, w, bias});
    {
        XTensor c = MulAndShift(*x, *w, *bias);
        RunRule(c, G, false);
        EXPECT_NE(nullptr, x->grad);
        EXPECT_NE(nullptr, w->grad);
        EXPECT_NE(nullptr, bias->grad);
    }
}

/* in efficient mode a node without isGrad and without a gradient has nothing to pass on */
TEST(MathGrad, ANodeThatNeedsNoGradientPassesNothing)
{
    const support::TensorPtr aHeld = support::Hold(Make({2}, {1, 2}));
    XTensor* a = aHeld.get();
    {
        XTensor c = Exp(*a);
        // The rule is called directly because RunRule would first create a gradient for c, and the
        // case under test is a node that has none. The node is still marked as done.
        XMathGrad::MakeGrad(&c, true);
        EXPECT_EQ(nullptr, a->grad);
        EXPECT_EQ(2, c.traverseMark);
    }
}

/* gradients add up: an existing gradient is kept, and a tensor consumed twice gains both parts */
TEST(MathGrad, RulesAddIntoExistingGradients)
{
    const support::TensorPtr aHeld = support::Hold(Make({2}, {1, 2}));
    XTensor* a = aHeld.get();
    const support::TensorPtr bHeld = support::Hold(Make({2}, {3, 4}));
    XTensor* b = bHeld.get();
    XNoder::MakeGrad(a);
    // Earlier content that the rules must keep. With G = 1 the product adds b and the sum adds 1,
    // so a ends at 10 + 3 + 1 = 14 and 20 + 4 + 1 = 25, while b starts from nothing and ends at {1
    // + 1, 2 + 1}.
    a->grad->SetData(std::vector<float>{10, 20}.data(), 2);
    {
        XTensor c1 = Multiply(*a, *b);
        XTensor c2 = Sum(*a, *b);
        RunRule(c1, {1, 1});
        RunRule(c2, {1, 1});
        EXPECT_EQ((std::vector<float>{14, 25}), Values(*a->grad));
        EXPECT_EQ((std::vector<float>{2, 3}), Values(*b->grad));
    }
}

/* Round and Sign let nothing through: the input's gradient is made, all zeros, and the node is done,
 * so that the rule upstream finds a gradient */
TEST(MathGrad, RoundAndSignGiveAZeroGradient)
{
    for (bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "sign" : "round");
        const support::TensorPtr aHeld = support::Hold(Make({3}, {0.3F, -1.7F, 2.5F}));
        XTensor* a = aHeld.get();
        {
            XTensor c = sign ? Sign(*a) : Round(*a);
            RunRule(c, {1, 2, 3});
            ASSERT_NE(nullptr, a->grad);
            EXPECT_EQ((std::vector<float>{0, 0, 0}), Values(*a->grad));
            EXPECT_EQ(2, c.traverseMark);
        }
    }
}

/* the broadcast rules give b no gradient and leave the node's mark as it was */
TEST(MathGrad, BroadcastRulesGiveBNothingAndDoNotMark)
{
    const support::TensorPtr aHeld = support::Hold(Make({2, 2}, {1, 2, 3, 4}));
    XTensor* a = aHeld.get();
    const support::TensorPtr bHeld = support::Hold(Make({1, 2}, {10, 20}));
    XTensor* b = bHeld.get();
    for (bool product : {false, true}) {
        SCOPED_TRACE(product ? "product" : "sum");
        mathgrad::ClearGrads({a, b});
        XTensor c = product ? MultiplyBroadcast(*a, *b) : SumBroadcast(*a, *b, 3.0F);
        // A value other than the 2 written by the rules that do mark their node, so that a change
        // made by the broadcast rules would show.
        c.traverseMark = 5;
        RunRule(c, {1, 2, 3, 4});
        EXPECT_EQ(nullptr, b->grad);
        EXPECT_EQ(5, c.traverseMark);
        // For the product a gains G times the repeated row of b: 1*10, 2*20, 3*10, 4*20. For the
        // sum it gains G itself, as the factor 3 belongs to b.
        const std::vector<float> expected =
            product ? std::vector<float>{10, 40, 30, 80} : std::vector<float>{1, 2, 3, 4};
        EXPECT_EQ(expected, Values(*a->grad));
    }
}

/* elements at the clip bounds pass G; elements outside get nothing */
TEST(MathGrad, ClipPassesTheBounds)
{
    const support::TensorPtr aHeld = support::Hold(Make({5}, {-1, 1, -1.5F, 1.5F, 0}));
    XTensor* a = aHeld.get();
    {
        XTensor c = Clip(*a, -1.0F, 1.0F);
        RunRule(c, {1, 2, 3, 4, 5});
        // The inputs -1 and 1 lie on the bounds and keep their G of 1 and 2; -1.5 and 1.5 are cut
        // off and gain 0; the 0 in the middle keeps 5.
        EXPECT_EQ((std::vector<float>{1, 2, 0, 0, 5}), Values(*a->grad));
    }
}

/* the sum reduction with a power or the exponential gives its true derivative, not the plain broadcast
 * of G: sum of x^2 over a row gains 2x G */
TEST(MathGrad, SumReductionWithAPowerIsTheTrueDerivative)
{
    const support::TensorPtr aHeld = support::Hold(Make({2, 2}, {1, 2, 3, 4}));
    XTensor* a = aHeld.get();
    {
        XTensor c = ReduceSum(*a, 1, 2.0F);
        RunRule(c, {1, 0.5F});
        // Each row is reduced to one value, so one element of G serves a whole row: 2*1*1 and
        // 2*2*1 for the first, 2*3*0.5 and 2*4*0.5 for the second.
        EXPECT_EQ((std::vector<float>{2, 4, 3, 4}), Values(*a->grad));
    }
}

/* multiply-and-shift records its alpha in slot 3 and scales the input's and the weight's gradients by
 * it, not the bias's */
TEST(MathGrad, MulAndShiftScalesByItsAlpha)
{
    const support::TensorPtr xHeld = support::Hold(Make({1, 2}, {1, 2}));
    XTensor* x = xHeld.get();
    const support::TensorPtr wHeld = support::Hold(Make({2, 2}, {3, 4, 5, 6}));
    XTensor* w = wHeld.get();
    const support::TensorPtr biasHeld = support::Hold(Make({2}, {0, 0}));
    XTensor* bias = biasHeld.get();
    {
        XTensor c = MulAndShift(*x, *w, *bias, 2.0F);
        // An assertion rather than an expectation, because slot 3 may be read only if four
        // parameters were recorded.
        ASSERT_EQ(4, c.income.paramNum);
        ExpectParamF(c, 3, 2.0F);
        // Worked through: G w^T = {1*3 + 0.5*4, 1*5 + 0.5*6} = {5, 8}, doubled to {10, 16}. x^T G
        // = {1, 0.5, 2, 1}, doubled to {2, 1, 4, 2}. The bias is added after the scaling and so
        // gains plain G.
        RunRule(c, {1, 0.5F});
        /* 2 G w^T, 2 x^T G, G */
        EXPECT_EQ((std::vector<float>{10, 16}), Values(*x->grad));
        EXPECT_EQ((std::vector<float>{2, 1, 4, 2}), Values(*w->grad));
        EXPECT_EQ((std::vector<float>{1, 0.5F}), Values(*bias->grad));
    }
}

/* an a of order 3 with an empty last dimension folds into rows of no columns: the product and
 * multiply-and-shift give a and w empty gradients of their shapes and the bias the sums of G */
TEST(MathGrad, AnEmptyLastDimensionFoldsIntoEmptyRows)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 3, 0}));
    XTensor* w = keep(Make({0, 4}));
    XTensor* bias = keep(Make({4}, {0, 0, 0, 0}));
    const std::vector<float> G = mathgrad::Draw(24, 21, -1.0F, 1.0F);
    for (bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "multiply-and-shift" : "product");
        mathgrad::ClearGrads({a, w, bias});
        {
            XTensor c = shift ? MulAndShift(*a, *w, *bias) : MatrixMul(*a, *w);
            ASSERT_EQ(24, c.unitNum);
            // a folds into 6 rows of 0 columns and w has 0 rows of 4, so the product has 6 * 4 =
            // 24 elements, each a sum over nothing and therefore 0. The zero bias keeps the
            // shifted form at 0 as well.
            EXPECT_EQ(std::vector<float>(24, 0.0F), Values(c));
            RunRule(c, G);
            // The shape is compared after the rule has run: whatever folding the rule uses, the
            // node must come out with its order of 3, and so must its gradient and a below.
            EXPECT_EQ((std::vector<int>{2, 3, 4}), std::vector<int>(c.dimSize, c.dimSize + c.order));
            ASSERT_NE(nullptr, c.grad);
            EXPECT_EQ(3, c.grad->order);
        }
        ASSERT_NE(nullptr, a->grad);
        ASSERT_NE(nullptr, w->grad);
        // The gradients of a and w have no elements, so their existence and shape are what can be
        // compared.
        EXPECT_TRUE(XTensor::IsSameShaped(a, a->grad));
        EXPECT_TRUE(XTensor::IsSameShaped(w, w->grad));
        EXPECT_EQ((std::vector<int>{2, 3, 0}), std::vector<int>(a->dimSize, a->dimSize + a->order));
        if (shift) {
            /* the bias gains G summed over the six rows */
            ASSERT_NE(nullptr, bias->grad);
            for (int j = 0; j < 4; j++) {
                float sum = 0;
                for (int r = 0; r < 6; r++)
                    sum += G[(size_t)(r * 4 + j)];
                EXPECT_FLOAT_EQ(sum, bias->grad->Get1D(j)) << j;
            }
        }
    }
}

/* the rules whose scratch-and-multiply runs as one loop give, bit for bit, what the composition of the
 * operations gives: s = local derivative, then a.grad += G * s */
TEST(MathGrad, FusedRulesMatchTheComposedOperations)
{
    // One rule under test: forward builds the node, and local writes the derivative of the
    // operation at a into the scratch tensor s, using the elementary operations.
    struct Fused {
        const char* name;
        std::function<XTensor(const XTensor&)> forward;
        std::function<void(const XTensor* a, XTensor* s)> local;
    };
    const std::vector<Fused> rules = {
        {"absolute", [](const XTensor& a) { return Absolute(a); },
         [](const XTensor* a, XTensor* s) { _Sign(a, s); }},
        {"exp", [](const XTensor& a) { return Exp(a); }, [](const XTensor* a, XTensor* s) { _Exp(a, s); }},
        {"sin", [](const XTensor& a) { return Sin(a); }, [](const XTensor* a, XTensor* s) { _Cos(a, s); }},
        {"cos", [](const XTensor& a) { return Cos(a); },
         [](const XTensor* a, XTensor* s) {
             // The derivative of the cosine is -sin, composed as the sine followed by a scaling
             // with -1, since the expected side has to go through the separate steps.
             _Sin(a, s);
             _ScaleAndShiftMe(s, -1.0F, 0);
         }},
    };
    const std::vector<float> av = mathgrad::Draw(64, 3, -3.0F, 3.0F);
    std::vector<float> withZeros = av;
    // Both signs of zero are planted because their results can differ in the sign bit alone, which
    // a comparison of floats would not notice and the comparison of bits does.
    withZeros[0] = 0;
    withZeros[1] = -0.0F;
    const std::vector<float> G = mathgrad::Draw(64, 4, -2.0F, 2.0F);
    const std::vector<float> prior = mathgrad::Draw(64, 5, -1.0F, 1.0F);
    for (const Fused& f : rules) {
        SCOPED_TRACE(f.name);
        const support::TensorPtr aHeld = support::Hold(Make({8, 8}, withZeros));
        XTensor* a = aHeld.get();
        const support::TensorPtr sHeld = support::Hold(Make({8, 8}));
        XTensor* s = sHeld.get();
        const support::TensorPtr gHeld = support::Hold(Make({8, 8}, G));
        XTensor* g = gHeld.get();
        const support::TensorPtr expectedHeld = support::Hold(Make({8, 8}, prior));
        XTensor* expected = expectedHeld.get();
        f.local(a, s);
        // The factor 1.0 keeps what expected already holds, so it becomes prior + G * s. The
        // gradient of a is filled with the same prior below, which also tests that the fused loop
        // adds instead of overwriting.
        _Multiply(g, s, expected, 1.0F, 0);
        XNoder::MakeGrad(a);
        a->grad->SetData(prior.data(), 64);
        {
            XTensor c = f.forward(*a);
            RunRule(c, G);
            EXPECT_EQ(BitValues(*expected), BitValues(*a->grad));
        }
    }
}

/* the quotient along a dimension, built in one scratch, equals the composition step by step */
TEST(MathGrad, DivDimMatchesTheComposedOperations)
{
    const std::vector<float> av = mathgrad::Draw(24, 6, -2.0F, 2.0F);
    // The divisors are drawn between 0.5 and 2, away from zero; special divisors are left to the
    // test of the elementwise quotient.
    const std::vector<float> bv = mathgrad::Draw(3, 7, 0.5F, 2.0F);
    const std::vector<float> G = mathgrad::Draw(24, 8, -1.0F, 1.0F);
    const support::TensorPtr aHeld = support::Hold(Make({2, 3, 4}, av));
    XTensor* a = aHeld.get();
    const support::TensorPtr bHeld = support::Hold(Make({3}, bv));
    XTensor* b = bHeld.get();
    const support::TensorPtr gHeld = support::Hold(Make({2, 3, 4}, G));
    XTensor* g = gHeld.get();
    /* R[j] = sum over i, k of G * (-a / b[j]^2) */
    const support::TensorPtr s1Held = support::Hold(Make({2, 3, 4}));
    XTensor* s1 = s1Held.get();
    const support::TensorPtr s2Held = support::Hold(Make({2, 3, 4}));
    XTensor* s2 = s2Held.get();
    const support::TensorPtr s3Held = support::Hold(Make({3}));
    XTensor* s3 = s3Held.get();
    const support::TensorPtr tHeld = support::Hold(Make({2, 3, 4}));
    XTensor* t = tHeld.get();
    // Builds -a, then b^-2, then their product along dimension 1, and finally t = G times that.
    // The factor 0 in the multiplications overwrites the target, unlike the 1.0 used for adding
    // into a gradient.
    _Negate(a, s1);
    _Power(b, s3, -2.0F);
    _MultiplyDim(s1, s3, s2, 1, 0);
    _Multiply(g, s2, t, 0, 0);
    const support::TensorPtr qHeld = support::Hold(Make({2, 3}));
    XTensor* q = qHeld.get();
    const support::TensorPtr rHeld = support::Hold(Make({3}));
    XTensor* r = rHeld.get();
    t->Reshape(3, std::vector<int>{2, 3, 4}.data());
    // Dimension 2 is summed first and dimension 0 second, going from (2, 3, 4) to (2, 3) to (3).
    // Float addition depends on its order, so swapping the two sums could break the equality of
    // bits.
    _ReduceSum(t, q, 2);
    _ReduceSum(q, r, 0);
    {
        XTensor c = DivDim(*a, *b, 1);
        RunRule(c, G);
        EXPECT_EQ(BitValues(*r), BitValues(*b->grad));
    }
}

/* the quotient's rule in one loop equals the composition step by step, bit for bit, with
 * zero, signed-zero and infinite divisors and gradients that hold earlier values; a and
 * b the same tensor too (x / x) */
TEST(MathGrad, DivMatchesTheComposedOperations)
{
    /* 43 values: groups of eight with zero divisors, one with an infinite and one with a
       NaN divisor, and a tail of three */
    const int num = 43;
    std::vector<float> av = mathgrad::Draw(num, 9, -3.0F, 3.0F);
    std::vector<float> bv = mathgrad::Draw(num, 10, -2.0F, 2.0F);
    bv[0] = 0;
    bv[1] = -0.0F;
    // Extreme but finite divisors: b^-2 for 1e-30 is about 1e60 and overflows to infinity, while
    // for 3e38 it is about 1e-77 and underflows to 0.
    bv[3] = 1e-30F;
    bv[5] = 3e38F;
    // With groups of eight, index 10 falls in the second group, 20 in the third, and 41 in the
    // tail of three (40 to 42), so the tail meets a zero divisor as well.
    bv[10] = -std::numeric_limits<float>::infinity();
    bv[20] = std::numeric_limits<float>::quiet_NaN();
    bv[41] = 0;
    // A zero numerator. When a is also the divisor this is 0 / 0: b^-2 is infinite, and 0 times
    // infinity gives NaN in the expected gradient.
    av[4] = 0;
    const std::vector<float> G = mathgrad::Draw(num, 11, -1.0F, 1.0F);
    const std::vector<float> priorA = mathgrad::Draw(num, 12, -1.0F, 1.0F);
    const std::vector<float> priorB = mathgrad::Draw(num, 13, -1.0F, 1.0F);
    for (bool same : {false, true}) {
        SCOPED_TRACE(same);
        support::TensorScope keep;
        XTensor* a = keep(Make({1, num}, av));
        XTensor* b = same ? a : keep(Make({1, num}, bv));
        XTensor* g = keep(Make({1, num}, G));
        XTensor* s = keep(Make({1, num}));
        XTensor* wantA = keep(Make({1, num}, priorA));
        // With x / x both parts land in one gradient, so both expected results share one tensor.
        // The part of the numerator is added first and that of the divisor second, an order the
        // bits may depend on.
        XTensor* wantB = same ? wantA : keep(Make({1, num}, priorB));
        _Div(g, b, wantA, 1.0F, 0);
        // The divisor's part in steps: s = b^-2, then a * s in place, then the sign, which gives
        // -a / b^2; the last multiplication adds G * s to the earlier values.
        _Power(b, s, -2.0F);
        _Multiply(a, s, s, 0, 0);
        _ScaleAndShiftMe(s, -1.0F, 0);
        _Multiply(g, s, wantB, 1.0F, 0);
        XNoder::MakeGrad(a);
        a->grad->SetData(priorA.data(), num);
        // When b is a, a second SetData would replace priorA with priorB in the shared gradient,
        // while the expected tensor started from priorA.
        if (!same) {
            XNoder::MakeGrad(b);
            b->grad->SetData(priorB.data(), num);
        }
        {
            XTensor c = Div(*a, *b);
            RunRule(c, G);
        }
        EXPECT_EQ(BitValues(*wantA), BitValues(*a->grad));
        EXPECT_EQ(BitValues(*wantB), BitValues(*b->grad));
    }
}

/* rules on tensors in a pool give every scratch tensor back to the pool's buffer */
TEST(MathGrad, ScratchGoesBackToThePool)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 1 << 16);
    const int dims[3] = {2, 3, 4};
    const int vdims[2] = {2, 3};
    const support::TensorPtr aHeld = support::Hold(NewTensor(3, dims, X_FLOAT, 1.0F, -1, &pool));
    XTensor* a = aHeld.get();
    const support::TensorPtr mHeld = support::Hold(NewTensor(2, vdims, X_FLOAT, 1.0F, -1, &pool));
    XTensor* m = mHeld.get();
    // A vector as long as the last dimension of a: &dims[2] points at the 4, and the order of 1
    // makes NewTensor read just that one size.
    const support::TensorPtr vHeld = support::Hold(NewTensor(1, &dims[2], X_FLOAT, 1.0F, -1, &pool));
    XTensor* v = vHeld.get();
    const std::vector<float> av = mathgrad::Draw(24, 9, 0.5F, 2.0F);
    a->SetData(av.data(), 24);
    m->SetData(av.data(), 6);
    v->SetData(av.data(), 4);
    /* the buffer keeps the alignment padding of its first piece: the level is taken after one */
    DelTensorBuf(NewTensorBuf(a, -1, &pool));
    const std::uint64_t level = pool.bufUsed;
    // Kept as functions so that a node is built inside the loop and gone at the end of its pass,
    // before the next rule is measured.
    const std::vector<std::function<XTensor()>> forwards = {
        [&] { return DivDim(*a, *v, 2); },
        [&] { return MultiplyDim(*a, *v, 2); },
        [&] { return ReduceVariance(*a, 2, *m); },
        [&] { return Tan(*a); },
        [&] { return Div(*a, *a); },
        [&] { return SubDim(*a, *v, 2); },
    };
    for (size_t i = 0; i < forwards.size(); i++) {
        SCOPED_TRACE(i);
        XTensor c = forwards[i]();
        // The reduction yields 2 * 3 = 6 elements and the other operations 24, so G is sized from
        // the node.
        std::vector<float> G((size_t)c.unitNum, 1.0F);
        RunRule(c, G);
        // Measured while c and the new gradients are still alive, so an equal level means that
        // neither they nor any scratch tensor occupy the buffer after the rule.
        EXPECT_EQ(level, pool.bufUsed);
    }
}

/* every message of the rules, each from the rule that raises it */
TEST(MathGradDeathTest, EveryMessage)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    auto m2 = [] { return Make({2, 2}, {1, 2, 3, 4}); };
    // The name gives the number of tails the rule expects, not the number it gets: oneTail records
    // two tails and twoTails records one, so the count check fails. Both return a function, and
    // nothing runs until the death test calls it.
    auto oneTail = [=](int id) { return [=] { XMathGrad::MakeGrad(EdgeNode(id, m2(), m2()), false); }; };
    auto twoTails = [=](int id) { return [=] { XMathGrad::MakeGrad(EdgeNode(id, m2()), false); }; };
    auto tailMessage = [](const char* op) {
        return std::string("Wrong input tensor number for ") + op + "!";
    };
    std::vector<errorlines::DeathCase> cases = {
        {"no gradient",
         [=] {
             XTensor* a = m2();
             XTensor c = Exp(*a);
             XMathGrad::MakeGrad(&c, false);
         },
         BackwardCheck("node->grad != NULL", "No gradient found!")},
        {"no gradient in efficient mode",
         [=] {
             XTensor* a = m2();
             XTensor c = Exp(*a);
             // The flag is what makes the missing gradient an error. An unmarked node without a
             // gradient is passed over silently in efficient mode.
             c.SetGradFlag(true);
             XMathGrad::MakeGrad(&c, true);
         },
         BackwardCheck("!node->isGrad || node->grad != NULL", "No gradient found!")},
        {"an id without a rule",
         [=] {
             XTensor* a = m2();
             // The square root can be computed forward but has no backward rule. RunRule supplies
             // the gradient, so the gradient check passes and the failure comes from the choice of
             // the rule.
             XTensor c = Sqrt(*a);
             RunRule(c, {1, 1, 1, 1});
         },
         BackwardFail("TODO!")},
        {"an id without a rule and no gradient: the gradient is checked first",
         [=] {
             XTensor* a = m2();
             XTensor c = Sqrt(*a);
             XMathGrad::MakeGrad(&c, false);
         },
         BackwardCheck("node->grad != NULL", "No gradient found!")},
        {"the maximum has no rule",
         [=] {
             XTensor* a = m2();
             XTensor c = ReduceMax(*a, 0);
             RunRule(c, {1, 1});
         },
         BackwardFail("TODO!")},
    };
    // The text is both the title of the case and the name inside the expected message, so it has
    // to follow the wording of the rule and not the identifier; M_SUB below, for example, reports
    // SUBSTRACT.
    const std::vector<std::pair<int, const char*>> unary = {
        {M_ABSOLUTE, "ABSOLUTE"}, {M_COS, "COS"},     {M_EXP, "EXP"},
        {M_LOG, "LOG"},           {M_ROUND, "ROUND"}, {M_SIGN, "SIGN"},
        {M_SIN, "SIN"},           {M_TAN, "TAN"},     {M_CLIP, "CLIP"},
        {M_NEGATE, "NEGATE"},     {M_POWER, "POWER"}, {M_SCALEANDSHIFT, "SCALEANDSHIFT"},
    };
    for (const auto& u : unary)
        cases.push_back(
            {u.second, oneTail(u.first), BackwardCheck("income.tailNum == 1", tailMessage(u.second))});
    const std::vector<std::pair<int, const char*>> binary = {
        {M_SUM, "SUM"},
        {M_SUB, "SUBSTRACT"},
        {M_SUMDIM, "SUMDIM"},
        {M_SUBDIM, "SUBDIM"},
        {M_MULTIPLY, "MULTIPLY"},
        {M_MULTIPLYDIM, "MULTIPLYDIM"},
        {M_DIV, "DIVIDE"},
        {M_DIVDIM, "DIVDIM"},
        {M_SUMBROADCAST, "SUMBROADCAST"},
        {M_MULTIPLYBROADCAST, "MULTIPLYBROADCAST"},
        {M_MATRIXMUL, "MULTIPLY"},
        {M_MATRIXMULBATCHED, "MULTIPLY"},
    };
    for (const auto& b : binary)
        cases.push_back(
            {b.second, twoTails(b.first), BackwardCheck("income.tailNum == 2", tailMessage(b.second))});
    for (int id : {M_MATRIXMUL, M_MATRIXMULBATCHED}) {
        cases.push_back({"parameter count",
                         [=] {
                             // Both tails are present, so the tail check passes; two parameters
                             // are recorded where the rule wants three, the two transposition
                             // flags and the scaling factor.
                             XTensor* c = EdgeNode(id, m2(), m2(), nullptr, [](XTensor* h) {
                                 XLink::AddParamToHeadTrans(h, X_NOT_TRANSPOSED);
                                 XLink::AddParamToHeadTrans(h, X_NOT_TRANSPOSED);
                             });
                             XMathGrad::MakeGrad(c, false);
                         },
                         BackwardCheck("income.paramNum == 3", "Wrong parameter number for MULTIPLY!")});
    }
    const std::vector<errorlines::DeathCase> more = {
        {"multiply-and-shift tails", twoTails(M_OPERATION),
         BackwardCheck("income.tailNum == 3", "wrong input tensor number")},
        {"reduce-sum with a shift",
         [=] {
             XTensor* a = m2();
             const support::TensorPtr shiftHeld = support::Hold(Make({2}, {0, 1}));
             XTensor* shift = shiftHeld.get();
             // The shift is recorded as a second input, and the rule of the plain sum accepts a
             // single one.
             XTensor c = ReduceSum(*a, 0, *shift);
             RunRule(c, {1, 1});
         },
         BackwardCheck("income.tailNum == 1", "Wrong input tensor number for Reduce!")},
        {"mean tails", oneTail(R_REDUCEMEAN),
         BackwardCheck("income.tailNum == 1", "Wrong input tensor number for Reduce!")},
        {"sum of squares tails", twoTails(R_REDUCESUMSQUARED),
         BackwardCheck("income.tailNum == 2", "Wrong input tensor number for Reduce!")},
        {"variance tails", twoTails(R_REDUCEVARIANCE),
         BackwardCheck("income.tailNum == 2", "Wrong input tensor number for Reduce!")},
        {"multiply of differing shapes",
         [=] {
             // Both inputs hold four elements but differ in shape, (2, 2) against (4), which shows
             // that the rule compares shapes and not element counts. EdgeNode is used to get such
             // a pair recorded.
             XMathGrad::MakeGrad(EdgeNode(M_MULTIPLY, m2(), Make({4}, {1, 2, 3, 4})), false);
         },
         BackwardCheck("XTensor::IsSameShaped(a, b)", "Wrong sized input tensors!")},
        {"divide of differing shapes",
         [=] {
             XMathGrad::MakeGrad(EdgeNode(M_DIV, m2(), Make({4}, {1, 2, 3, 4})), false);
         },
         BackwardCheck("XTensor::IsSameShaped(a, b)", "Wrong sized input tensors!")},
        {"broadcast sum with a variable b",
         [=] {
             XTensor* a = m2();
             const support::TensorPtr bHeld = support::Hold(Make({1, 2}, {1, 2}));
             XTensor* b = bHeld.get();
             // A variable needs a gradient, which the broadcast rule cannot give to b, so it
             // stops. A plain b, neither variable nor computed, is simply left without one.
             b->SetVarFlag(true);
             XTensor c = SumBroadcast(*a, *b);
             RunRule(c, {1, 1, 1, 1});
         },
         BackwardFail("TODO")},
        {"broadcast product with a computed b",
         [=] {
             XTensor* a = m2();
             const support::TensorPtr b0Held = support::Hold(Make({1, 2}, {1, 2}));
             XTensor* b0 = b0Held.get();
             XTensor* b = new XTensor();
             *b = Exp(*b0);
             // Here b carries no variable flag; being the result of Exp is enough for the rule to
             // refuse it.
             XTensor c = MultiplyBroadcast(*a, *b);
             RunRule(c, {1, 1, 1, 1});
         },
         BackwardFail("TODO")},
        {"matrix product with a transposed a of order 3",
         [=] {
             const support::TensorPtr aHeld = support::Hold(Make({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}));
             XTensor* a = aHeld.get();
             XTensor* b = m2();
             XTensor* c = EdgeNode(M_MATRIXMUL, a, b, nullptr, [](XTensor* h) {
                 // The first flag belongs to a and the second to b. With the factor added the
                 // count of three is met, so the rule gets as far as the combination of shape and
                 // transposition it refuses.
                 XLink::AddParamToHeadTrans(h, X_TRANSPOSED);
                 XLink::AddParamToHeadTrans(h, X_NOT_TRANSPOSED);
                 XLink::AddParamToHead(h, 1.0F);
             });
             XMathGrad::MakeGrad(c, false);
         },
         BackwardFail("TODO!")},
        {"multiply-and-shift with a weight of order 3",
         [=] {
             XTensor* x = m2();
             const support::TensorPtr wHeld =
                 support::Hold(Make({2, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
             XTensor* w = wHeld.get();
             const support::TensorPtr bHeld = support::Hold(Make({3}, {1, 2, 3}));
             XTensor* b = bHeld.get();
             XTensor c = MulAndShift(*x, *w, *b);
             RunRule(c, std::vector<float>((size_t)c.unitNum, 1.0F));
         },
         BackwardFail("TODO!")},
        {"multiply-and-shift with a transposed x of order 3",
         [=] {
             const support::TensorPtr xHeld = support::Hold(Make({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}));
             XTensor* x = xHeld.get();
             XTensor* w = m2();
             const support::TensorPtr bHeld = support::Hold(Make({2}, {1, 2}));
             XTensor* b = bHeld.get();
             const support::TensorPtr cHeld = support::Hold(NewTensor(x));
             XTensor* c = cHeld.get();
             // The edge is recorded by hand, without a forward call, so c needs a shape but no
             // values. The flag of the weight comes before the flag of x, and the factor is last,
             // in slot 3.
             XLink::Record(c, M_OPERATION, {x, w, b}, 2, X_NOT_TRANSPOSED, X_TRANSPOSED, 1.0F);
             XNoder::MakeGrad(c);
             XMathGrad::MakeGrad(c, false);
         },
         BackwardFail("TODO!")},
        {"normalisation",
         [=] {
             XTensor* in = m2();
             const support::TensorPtr meanHeld = support::Hold(Make({2}, {0, 0}));
             XTensor* mean = meanHeld.get();
             const support::TensorPtr varHeld = support::Hold(Make({2}, {1, 1}));
             XTensor* var = varHeld.get();
             const support::TensorPtr saHeld = support::Hold(Make({2, 2}, {1, 1, 1, 1}));
             XTensor* sa = saHeld.get();
             const support::TensorPtr sbHeld = support::Hold(Make({2, 2}, {0, 0, 0, 0}));
             XTensor* sb = sbHeld.get();
             // The forward normalisation runs normally; the failure is raised when its node is
             // asked for a gradient.
             XTensor c = Normalize(*in, 0, *mean, *var, *sa, *sb, 0.0F);
             RunRule(c, {1, 1, 1, 1});
         },
         BackwardFail("This is really a bad piece of code!!!")},
    };
    // Joined into one table so that a single call runs the generated cases and the handwritten
    // ones alike.
    cases.insert(cases.end(), more.begin(), more.end());
    errorlines::ExpectDeaths(cases);
}
