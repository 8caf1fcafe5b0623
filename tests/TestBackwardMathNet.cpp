/* The math and reduction rules reached through the backward network, in efficient and in
 * non-efficient mode, against central differences of the whole pass. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GradCheck.h"
#include "MathGradCheck.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "support/Tensors.h"
#include "network/XNet.h"

using namespace vek;
using mathgrad::GradCase;

namespace {

void CheckThroughTheNet(bool efficient)
{
    for (const GradCase& gc : mathgrad::TrueDerivativeCases()) {
        SCOPED_TRACE(gc.name);
        const mathgrad::CaseInputs in = mathgrad::MakeInputs(gc, 17);
        const std::vector<XTensor*>& inputs = in.tensors;
        std::vector<XTensor*> vars;
        for (int i : gc.checked)
            vars.push_back(inputs[(size_t)i]);
        gradcheck::Options options;
        options.efficient = efficient;
        /* the node of the rule under test is an inner node: the root is a scale-and-shift of it */
        gradcheck::ExpectGradients(
            vars, [&] { return ScaleAndShift(gc.forward(inputs), 1.0F, 0.0F); }, options);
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
    const support::TensorPtr xHeld = support::Hold(optest::Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    XTensor* x = xHeld.get();
    const support::TensorPtr wHeld = support::Hold(optest::Make({3, 2}, {1, 0, 0, 1, 1, 1}));
    XTensor* w = wHeld.get();
    const support::TensorPtr biasHeld = support::Hold(optest::Make({2}, {0.5F, -0.5F}));
    XTensor* bias = biasHeld.get();
    const support::TensorPtr otherHeld = support::Hold(optest::Make({2, 2}, {1, 1, 1, 1}));
    XTensor* other = otherHeld.get();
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
}

/* Round between two differentiable nodes: the exponential's rule finds a gradient (zeros) and the
 * pass goes on */
TEST(MathGradNet, APassGetsThroughRound)
{
    const support::TensorPtr aHeld = support::Hold(optest::Make({3}, {0.2F, 1.6F, -2.4F}));
    XTensor* a = aHeld.get();
    a->SetVarFlag(true);
    {
        XTensor y = Sum(Round(Exp(*a)), *a);
        XNet net;
        net.SetGradEfficientFlag(false);
        net.Backward(y);
        ASSERT_NE(nullptr, a->grad);
        EXPECT_EQ((std::vector<float>{1, 1, 1}), optest::Values(*a->grad));
    }
}

/* The Transformer-block-shaped graph end to end: the pass from the log-softmax root with a one-hot
 * gold and the cross-entropy loss against central differences of E = -sum(gold * output), for
 * every element of every variable */
TEST(MathGradNet, ATransformerBlockAgainstCentralDifferences)
{
    if (!HasGradRule(F_RECTIFY) || !HasGradRule(F_SOFTMAX))
        GTEST_SKIP() << "the rectifier's or softmax's gradient rule is not there yet";
    const mathgrad::BlockShape shape = {2, 3, 8, 2, 16, 5, 6};
    for (bool efficient : {true, false}) {
        SCOPED_TRACE(efficient ? "efficient" : "non-efficient");
        mathgrad::Block block(shape);
        const int goldDims[3] = {shape.batch, shape.length, shape.vocab};
        const support::TensorPtr goldHeld = support::Hold(NewTensor(3, goldDims));
        XTensor* gold = goldHeld.get();
        gold->SetZeroAll();
        for (int i = 0; i < shape.batch * shape.length; i++)
            static_cast<float*>(gold->data)[i * shape.vocab + (i * 3) % shape.vocab] = 1.0F;
        const std::vector<float> goldValues = optest::Values(*gold);
        auto loss = [&] {
            XTensor y = block.Forward();
            const float* p = static_cast<const float*>(y.data);
            double e = 0;
            for (int i = 0; i < y.unitNum; i++)
                e -= (double)goldValues[(size_t)i] * (double)p[i];
            return e;
        };

        std::vector<std::vector<float>> analytic;
        {
            XTensor y = block.Forward();
            XNet net;
            net.SetGradEfficientFlag(efficient);
            net.Backward(y, *gold, CROSSENTROPYLOSS);
            for (XTensor* v : block.Variables()) {
                ASSERT_NE(nullptr, v->grad);
                analytic.push_back(optest::Values(*v->grad));
            }
        }
        const float step = 1e-3F;
        for (size_t vi = 0; vi < block.Variables().size(); vi++) {
            XTensor* v = block.Variables()[vi];
            float* p = static_cast<float*>(v->data);
            std::vector<double> numeric((size_t)v->unitNum);
            for (int j = 0; j < v->unitNum; j++) {
                const float keep = p[j];
                p[j] = keep + step;
                const double up = loss();
                p[j] = keep - step;
                const double down = loss();
                p[j] = keep;
                numeric[(size_t)j] = (up - down) / (2.0 * step);
            }
            EXPECT_LE(mathgrad::MaxRelError(analytic[vi], numeric, 0.1), 2e-2) << "variable " << vi;
        }
    }
}
