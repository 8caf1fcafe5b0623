/* Gradients accumulate through every rule and every seed: a second pass over a fresh graph,
 * the gradients not cleared, adds the first pass's contribution once more, and a tensor that
 * is a root and also feeds another root gains both seeds' shares. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GradCheck.h"
#include "MathGradCheck.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "support/Tensors.h"

using namespace vek;
using mathgrad::GradCase;

namespace {

using In = const std::vector<XTensor*>&;

/* an X_INT vector of the values */
XTensor* IntVector(std::vector<int> values)
{
    XTensor* t = NewTensor1D((int)values.size(), X_INT);
    t->SetData(values.data(), (int)values.size());
    return t;
}

/* index tensors and list-split pieces that outlive the graphs built from them */
struct Fixtures {
    support::TensorPtr rows = support::Hold(IntVector({2, 0, 2}));
    support::TensorPtr src = support::Hold(IntVector({0, 3}));
    support::TensorPtr tgt = support::Hold(IntVector({2, 0}));
    std::vector<std::unique_ptr<XTensor>> pieces;

    /* the three [4, 2] pieces of a list split of a along dimension 1, merged back in
       another order; the pieces' gradients of an earlier pass are dropped, as a client
       that builds its graph anew drops its intermediate results */
    XTensor SplitIntoAList(const XTensor& a)
    {
        if (pieces.empty()) {
            for (int k = 0; k < 3; k++) {
                pieces.emplace_back(new XTensor());
                InitTensor2D(pieces.back().get(), 4, 2);
            }
        }
        XList list;
        for (auto& piece : pieces) {
            delete piece->grad;
            piece->grad = nullptr;
            list.Add(piece.get());
        }
        Split(a, list, 1, 3);
        XList order;
        order.Add(pieces[2].get());
        order.Add(pieces[0].get());
        order.Add(pieces[1].get());
        return Merge(order, 0);
    }
};

/* a case whose inputs lie in (-hi, -lo] and [lo, hi): away from the kinks of the rectifier
   (0) and of the hard tanh (+-1) */
GradCase AwayFromKinks(GradCase gc)
{
    gc.lo = 0.2F;
    gc.hi = 0.8F;
    gc.signedMagnitude = true;
    return gc;
}

/* the shape and function rules, each fed by its variables directly */
std::vector<GradCase> ShapeAndFunctionCases(Fixtures& fx)
{
    return {
        {"merge", {{2, 3, 4}}, [](In t) { return Merge(*t[0], 1, 0); }, {0}},
        {"merge after a leading dimension", {{2, 3, 4}}, [](In t) { return Merge(*t[0], 2, 1); }, {0}},
        {"list merge",
         {{2, 3}, {2, 3}, {2, 3}},
         [](In t) {
             XList list;
             for (XTensor* x : t)
                 list.Add(x);
             return Merge(list, 1);
         },
         {0, 1, 2}},
        {"list merge of an input listed twice",
         {{2, 3}, {2, 3}},
         [](In t) {
             XList list;
             list.Add(t[0]);
             list.Add(t[1]);
             list.Add(t[0]);
             return Merge(list, 0);
         },
         {0, 1}},
        {"split", {{4, 6}}, [](In t) { return Split(*t[0], 1, 2); }, {0}},
        {"list split", {{4, 6}}, [&fx](In t) { return fx.SplitIntoAList(*t[0]); }, {0}},
        {"reshape",
         {{2, 3, 4}},
         [](In t) {
             int sizes[2] = {6, 4};
             return Reshape(*t[0], 2, sizes);
         },
         {0}},
        {"transpose", {{2, 3, 4}}, [](In t) { return Transpose(*t[0], 0, 2); }, {0}},
        {"unsqueeze", {{2, 3}}, [](In t) { return Unsqueeze(*t[0], 1, 3); }, {0}},
        {"gather", {{4, 3}}, [&fx](In t) { return Gather(*t[0], *fx.rows); }, {0}},
        {"indexed copy", {{3, 5}}, [&fx](In t) { return CopyIndexed(*t[0], 1, *fx.src, *fx.tgt, 2); }, {0}},
        AwayFromKinks({"hard tanh", {{2, 3}}, [](In t) { return HardTanH(*t[0]); }, {0}}),
        {"identity", {{2, 3}}, [](In t) { return Identity(*t[0]); }, {0}},
        AwayFromKinks({"rectify", {{2, 3}}, [](In t) { return Rectify(*t[0]); }, {0}}),
        {"sigmoid", {{2, 3}}, [](In t) { return Sigmoid(*t[0]); }, {0}},
        /* a softmax that is not a root: a root takes the fused seeding */
        {"inner softmax along dimension 1",
         {{2, 3}},
         [](In t) { return ScaleAndShift(Softmax(*t[0], 1), 1.0F, 0.0F); },
         {0}},
        {"inner softmax along dimension 0",
         {{2, 3}},
         [](In t) { return ScaleAndShift(Softmax(*t[0], 0), 1.0F, 0.0F); },
         {0}},
    };
}

/* one case, the graph built anew for each pass, in the mode given */
void ExpectTwoPassesAddUp(const GradCase& gc, bool efficient, XTensor* gold = nullptr)
{
    SCOPED_TRACE(gc.name + (efficient ? " (efficient)" : " (non-efficient)"));
    const mathgrad::CaseInputs in = mathgrad::MakeInputs(gc, 31);
    std::vector<XTensor*> vars;
    for (int i : gc.checked)
        vars.push_back(in.tensors[(size_t)i]);
    gradcheck::Options options;
    options.step = gc.step;
    options.tolerance = (float)gc.tolerance;
    options.efficient = efficient;
    gradcheck::ExpectTwoPassesAddUp(
        vars, [&] { return gc.forward(in.tensors); }, options, gold);
}

} // namespace

TEST(BackwardAccumulate, EveryMathRuleAddsOnASecondPass)
{
    for (bool efficient : {true, false})
        for (const GradCase& gc : mathgrad::TrueDerivativeCases())
            ExpectTwoPassesAddUp(gc, efficient);
}

TEST(BackwardAccumulate, EveryShapeAndFunctionRuleAddsOnASecondPass)
{
    Fixtures fx;
    for (bool efficient : {true, false})
        for (const GradCase& gc : ShapeAndFunctionCases(fx))
            ExpectTwoPassesAddUp(gc, efficient);
}

/* the fused seeding of a softmax or log-softmax root adds into its input's gradient */
TEST(BackwardAccumulate, TheFusedRootSeedingAddsOnASecondPass)
{
    const support::TensorPtr gold = support::Hold(optest::Make({2, 3}, {0, 1, 0, 1, 0, 0}));
    const std::vector<GradCase> roots = {
        {"log-softmax root", {{2, 3}}, [](In t) { return LogSoftmax(*t[0], 1); }, {0}},
        {"softmax root", {{2, 3}}, [](In t) { return Softmax(*t[0], 1); }, {0}},
    };
    for (bool efficient : {true, false})
        for (const GradCase& gc : roots)
            ExpectTwoPassesAddUp(gc, efficient, gold.get());
}

namespace {

double Logistic(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}

/* a root h = 2 v and a second root f(h), both seeded with ones: v gains 2 (1 + f'(h)^T 1) */
struct TwoRootCase {
    const char* name;
    std::function<XTensor(const XTensor&)> f;
    /* 1 + (f'(h)^T 1) at one element of h */
    std::function<double(double h)> local;
};

} // namespace

TEST(BackwardAccumulate, ARootThatFeedsAnotherRootKeepsItsOwnSeed)
{
    const std::vector<TwoRootCase> cases = {
        {"sigmoid", [](const XTensor& h) { return Sigmoid(h); },
         [](double h) { return 1.0 + Logistic(h) * (1.0 - Logistic(h)); }},
        {"reshape",
         [](const XTensor& h) {
             int sizes[1] = {6};
             return Reshape(const_cast<XTensor&>(h), 1, sizes);
         },
         [](double) { return 2.0; }},
        {"split", [](const XTensor& h) { return Split(h, 1, 3); }, [](double) { return 2.0; }},
        {"merge", [](const XTensor& h) { return Merge(h, 1, 0); }, [](double) { return 2.0; }},
    };
    const std::vector<float> values = {-1.5F, -0.5F, 0.25F, 0.75F, 1.0F, 2.0F};
    for (bool efficient : {true, false}) {
        for (const TwoRootCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (efficient ? " (efficient)" : " (non-efficient)"));
            const support::TensorPtr v = support::Hold(optest::Make({2, 3}, values));
            v->SetVarFlag(true);
            {
                XTensor h = ScaleAndShift(*v, 2.0F, 0.0F);
                XTensor y = c.f(h);
                XList roots;
                roots.Add(&h);
                roots.Add(&y);
                XNet net;
                net.SetGradEfficientFlag(efficient);
                net.Backward(roots);
            }
            ASSERT_NE(v->grad, nullptr);
            for (int k = 0; k < 6; k++)
                EXPECT_NEAR(v->grad->Get2D(k / 3, k % 3), 2.0 * c.local(2.0 * values[(size_t)k]), 1e-6) << k;
        }
    }
}

/* roots [LogSoftmax(h) with a gold, h]: h gains the fused share p - gold and its own seed 1,
   and v = h / 2 twice that */
TEST(BackwardAccumulate, ARootSeededAfterAFusedRootKeepsTheFusedShare)
{
    const std::vector<float> values = {-1.0F, 0.5F, 2.0F, 0.0F, 1.0F, -0.5F};
    const std::vector<float> goldValues = {0, 1, 0, 0, 0, 1};
    for (bool efficient : {true, false}) {
        SCOPED_TRACE(efficient ? "efficient" : "non-efficient");
        const support::TensorPtr v = support::Hold(optest::Make({2, 3}, values));
        const support::TensorPtr gold = support::Hold(optest::Make({2, 3}, goldValues));
        v->SetVarFlag(true);
        {
            XTensor h = ScaleAndShift(*v, 2.0F, 0.0F);
            XTensor y = LogSoftmax(h, 1);
            XList roots;
            roots.Add(&y);
            roots.Add(&h);
            XList golds;
            golds.Add(gold.get());
            golds.Add(nullptr);
            XNet net;
            net.SetGradEfficientFlag(efficient);
            net.Backward(roots, golds, CROSSENTROPYLOSS);
        }
        ASSERT_NE(v->grad, nullptr);
        for (int r = 0; r < 2; r++) {
            double s = 0;
            for (int c = 0; c < 3; c++)
                s += std::exp(2.0 * values[(size_t)(r * 3 + c)]);
            for (int c = 0; c < 3; c++) {
                const size_t k = (size_t)(r * 3 + c);
                const double p = std::exp(2.0 * values[k]) / s;
                EXPECT_NEAR(v->grad->Get2D(r, c), 2.0 * (p - goldValues[k] + 1.0), 1e-6) << r << c;
            }
        }
    }
}

/* a variable that is itself a root gains its seed on every pass: roots [v, 3 v] give
   1 + 3 = 4, and a second pass 8 */
TEST(BackwardAccumulate, AVariableThatIsARootGainsItsSeedOnEveryPass)
{
    for (bool efficient : {true, false}) {
        SCOPED_TRACE(efficient ? "efficient" : "non-efficient");
        const support::TensorPtr v = support::Hold(optest::Make({2, 2}, {1, 2, 3, 4}));
        v->SetVarFlag(true);
        for (float expected : {4.0F, 8.0F}) {
            XTensor y = ScaleAndShift(*v, 3.0F, 0.0F);
            XList roots;
            roots.Add(v.get());
            roots.Add(&y);
            XNet net;
            net.SetGradEfficientFlag(efficient);
            net.Backward(roots);
            ASSERT_NE(v->grad, nullptr);
            EXPECT_EQ(optest::Values(*v->grad), std::vector<float>(4, expected));
        }
    }
}
