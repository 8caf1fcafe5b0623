/* The math and reduction rules reached through the backward network, in efficient and in
 * non-efficient mode, against central differences of the whole pass. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GradCheck.h"
#include "MathGradCheck.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "network/XNet.h"

using namespace vek;
using mathgrad::GradCase;

namespace {

/* the case's inputs, drawn as the single-rule check draws them */
std::vector<XTensor*> MakeInputs(const GradCase& gc, unsigned seed)
{
    std::vector<XTensor*> inputs;
    for (size_t i = 0; i < gc.shapes.size(); i++) {
        int n = 1;
        for (int d : gc.shapes[i])
            n *= d;
        inputs.push_back(mathgrad::MakeInput(
            gc.shapes[i], mathgrad::Draw(n, seed + 11 * (unsigned)i, gc.lo, gc.hi, gc.signedMagnitude)));
    }
    return inputs;
}

void CheckThroughTheNet(bool efficient)
{
    for (const GradCase& gc : mathgrad::TrueDerivativeCases()) {
        SCOPED_TRACE(gc.name);
        std::vector<XTensor*> inputs = MakeInputs(gc, 17);
        std::vector<XTensor*> vars;
        for (int i : gc.checked)
            vars.push_back(inputs[(size_t)i]);
        gradcheck::Options options;
        options.efficient = efficient;
        /* the node of the rule under test is an inner node: the root is a scale-and-shift of it */
        gradcheck::ExpectGradients(vars, [&] { return ScaleAndShift(gc.forward(inputs), 1.0F, 0.0F); }, options);
        for (XTensor* t : inputs)
            DelTensor(t);
    }
}

} // namespace

TEST(MathGradNet, EveryTrueDerivativeInEfficientMode)
{
    CheckThroughTheNet(true);
}

TEST(MathGradNet, EveryTrueDerivativeInNonEfficientMode)
{
    CheckThroughTheNet(false);
}

/* in efficient mode an input that is not a variable gets no gradient from the sum, the product and
 * multiply-and-shift's x and w, and its gradient is dropped once the leaf is reached; the variables
 * keep theirs */
TEST(MathGradNet, EfficientModeKeepsOnlyTheVariablesGradients)
{
    XTensor* x = optest::Make({2, 3}, {1, 2, 3, 4, 5, 6});
    XTensor* w = optest::Make({3, 2}, {1, 0, 0, 1, 1, 1});
    XTensor* bias = optest::Make({2}, {0.5F, -0.5F});
    XTensor* other = optest::Make({2, 2}, {1, 1, 1, 1});
    w->SetVarFlag(true);
    for (bool efficient : {true, false}) {
        SCOPED_TRACE(efficient ? "efficient" : "non-efficient");
        mathgrad::ClearGrads({x, w, bias, other});
        XTensor h = MulAndShift(*x, *w, *bias, 2.0F);
        XTensor y = Sum(h, *other);
        XNet net;
        net.SetGradEfficientFlag(efficient);
        net.Backward(y);
        /* 2 x^T ones */
        EXPECT_EQ((std::vector<float>{10, 10, 14, 14, 18, 18}), optest::Values(*w->grad));
        if (efficient) {
            EXPECT_EQ(nullptr, x->grad);
            EXPECT_EQ(nullptr, other->grad);
        }
        else {
            ASSERT_NE(nullptr, x->grad);
            ASSERT_NE(nullptr, other->grad);
            EXPECT_EQ((std::vector<float>{2, 2, 4, 2, 2, 4}), optest::Values(*x->grad));
            ASSERT_NE(nullptr, bias->grad);
            EXPECT_EQ((std::vector<float>{2, 2}), optest::Values(*bias->grad));
        }
    }
    for (XTensor* t : {x, w, bias, other})
        DelTensor(t);
}

/* Round between two differentiable nodes: the exponential's rule finds a gradient (zeros) and the
 * pass goes on */
TEST(MathGradNet, APassGetsThroughRound)
{
    XTensor* a = optest::Make({3}, {0.2F, 1.6F, -2.4F});
    a->SetVarFlag(true);
    {
        XTensor y = Sum(Round(Exp(*a)), *a);
        XNet net;
        net.SetGradEfficientFlag(false);
        net.Backward(y);
        ASSERT_NE(nullptr, a->grad);
        EXPECT_EQ((std::vector<float>{1, 1, 1}), optest::Values(*a->grad));
    }
    DelTensor(a);
}
