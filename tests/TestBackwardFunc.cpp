/* The gradient rule of the activation functions and the fused seeding of a softmax or
 * log-softmax root, against finite differences and double-precision references, and
 * their error lines. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "GradCheck.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "support/Tensors.h"

using namespace vek;
using gradcheck::ExpectGradients;
using gradcheck::Node;
using gradcheck::Random;

namespace {

XTensor ReshapeTo(XTensor& a, std::vector<int> sizes)
{
    return Reshape(a, (int)sizes.size(), sizes.data());
}

/* softmax of the rows of a (rows, cols) float array, in double */
std::vector<double> SoftmaxRows(const float* x, int rows, int cols)
{
    std::vector<double> p((size_t)rows * cols);
    for (int r = 0; r < rows; r++) {
        double m = x[r * cols];
        for (int c = 1; c < cols; c++)
            m = std::max(m, (double)x[r * cols + c]);
        double s = 0;
        for (int c = 0; c < cols; c++)
            s += std::exp((double)x[r * cols + c] - m);
        for (int c = 0; c < cols; c++)
            p[(size_t)(r * cols + c)] = std::exp((double)x[r * cols + c] - m) / s;
    }
    return p;
}

} // namespace

/* softmax inside the graph, along either dimension, with one consumer of its input and
   with two (its rule runs after the other consumer's, then before it) */
TEST(BackwardFunc, SoftmaxOneAndTwoConsumers)
{
    support::TensorPtr x = support::Hold(Random({3, 4}, 40));
    for (int dim = 0; dim < 2; dim++) {
        SCOPED_TRACE(dim);
        ExpectGradients({x.get()}, [&] { return Transpose(Softmax(*x, dim), 0, 1); });
        ExpectGradients({x.get()}, [&] { return Merge(Softmax(*x, dim), ReshapeTo(*x, {3, 4}), 0); });
        ExpectGradients({x.get()}, [&] { return Merge(ReshapeTo(*x, {3, 4}), Softmax(*x, dim), 0); });
        ExpectGradients({x.get()},
                        [&] {
                            return Merge(Softmax(*x, dim), ReshapeTo(*x, {3, 4}), 0);
                        },
                        {1e-2F, 1e-2F, false});
    }
}

/* a log-softmax root with a gold: its input's gradient is exp(y) - gold, the root gets
   no gradient and the padding is not applied; the same for softmax with y - gold */
TEST(BackwardFunc, FusedRootSeeding)
{
    support::TensorPtr x = support::Hold(Random({2, 3}, 41));
    support::TensorPtr gold = support::Hold(optest::Make({2, 3}, {0, 1, 0, 1, 0, 0}));
    support::TensorPtr padding = support::Hold(optest::Make({2}, {0, 0}));
    x->SetVarFlag(true);
    const std::vector<double> p = SoftmaxRows(static_cast<float*>(x->data), 2, 3);
    for (bool logScale : {true, false}) {
        for (LOSS_FUNCTION_NAME loss : {CROSSENTROPYLOSS, SQUARELOSS}) {
            SCOPED_TRACE(testing::Message() << logScale << " " << loss);
            delete x->grad;
            x->grad = nullptr;
            XTensor y = logScale ? LogSoftmax(*x, 1) : Softmax(*x, 1);
            XNet net;
            net.Backward(y, *gold, *padding, loss);
            EXPECT_EQ(y.grad, nullptr);
            EXPECT_EQ(y.traverseMark, 2);
            ASSERT_NE(x->grad, nullptr);
            for (int k = 0; k < 6; k++)
                EXPECT_NEAR(x->grad->Get2D(k / 3, k % 3), p[(size_t)k] - gold->Get2D(k / 3, k % 3), 1e-6)
                    << k;
        }
    }
}

/* values at least 0.2 away from the kinks of the rectifier (0) and the hard tanh (+-1) */
XTensor* AwayFromKinks()
{
    return optest::Make({2, 3}, {-1.5F, -0.7F, -0.2F, 0.3F, 0.8F, 1.4F});
}

struct Activation {
    const char* name;
    XTensor (*forward)(const XTensor&);
};

const Activation kActivations[] = {
    {"hard tanh", HardTanH}, {"identity", Identity}, {"rectify", Rectify}, {"sigmoid", Sigmoid}};

/* every activation inside the graph, with one consumer of its input and with two */
TEST(BackwardFunc, ActivationsOneAndTwoConsumers)
{
    support::TensorPtr x = support::Hold(AwayFromKinks());
    for (const Activation& f : kActivations) {
        SCOPED_TRACE(f.name);
        ExpectGradients({x.get()}, [&] { return Transpose(f.forward(*x), 0, 1); });
        ExpectGradients({x.get()}, [&] { return Merge(f.forward(*x), ReshapeTo(*x, {2, 3}), 0); });
        ExpectGradients({x.get()}, [&] { return Merge(ReshapeTo(*x, {2, 3}), f.forward(*x), 0); });
    }
}

/* a sigmoid root with a gold and the cross-entropy loss: the root is seeded with -gold/y
   (0 in padded rows) and its own rule runs, so x.grad = -gold * (1 - y) */
TEST(BackwardFunc, ActivationRootWithAGold)
{
    support::TensorPtr x = support::Hold(AwayFromKinks());
    support::TensorPtr gold = support::Hold(optest::Make({2, 3}, {1, 0, 2, 0, 1, 1}));
    support::TensorPtr padding = support::Hold(optest::Make({2}, {1, 0}));
    x->SetVarFlag(true);
    XTensor y = Sigmoid(*x);
    XNet net;
    net.Backward(y, *gold, *padding, CROSSENTROPYLOSS);
    for (int k = 0; k < 6; k++) {
        const double s = 1.0 / (1.0 + std::exp(-(double)x->Get2D(k / 3, k % 3)));
        const double expected = k < 3 ? -gold->Get2D(k / 3, k % 3) * (1.0 - s) : 0.0;
        EXPECT_NEAR(x->grad->Get2D(k / 3, k % 3), expected, 1e-6) << k;
    }
}

/* the fused form of an activation: dedy is first given the loss derivative, then
   dedx = (y - gold) * y * (1 - y) for the sigmoid and the squared loss */
TEST(BackwardFunc, FusedFormOfAnActivation)
{
    support::TensorPtr x = support::Hold(AwayFromKinks());
    support::TensorPtr gold = support::Hold(optest::Make({2, 3}, {1, 0, 1, 0, 1, 0}));
    XTensor y = Sigmoid(*x);
    support::TensorPtr dedy = support::Hold(NewTensor(x.get()));
    support::TensorPtr dedx = support::Hold(NewTensor(x.get()));
    XLossGrad().Compute(gold.get(), &y, x.get(), dedy.get(), dedx.get(), nullptr, F_SIGMOID, nullptr,
                        SQUARELOSS);
    for (int k = 0; k < 6; k++) {
        const double s = 1.0 / (1.0 + std::exp(-(double)x->Get2D(k / 3, k % 3)));
        EXPECT_NEAR(dedx->Get2D(k / 3, k % 3), (s - gold->Get2D(k / 3, k % 3)) * s * (1.0 - s), 1e-6) << k;
    }
}

/* a log-softmax node that is not a root has no gold to work from */
TEST(BackwardFuncDeath, LogSoftmaxInsideTheGraph)
{
    support::TensorPtr x = support::Hold(Random({2, 3}, 42));
    x->SetVarFlag(true);
    EXPECT_EXIT(
        {
            XTensor y = Transpose(LogSoftmax(*x, 1), 0, 1);
            XNet net;
            net.Backward(y);
        },
        ::testing::ExitedWithCode(1),
        optest::ReportAt("LogSoftmax.cpp", "The gold standard cannot be empty!"));
}

namespace {

std::string At(const std::string& message)
{
    return optest::ReportAt("XBackwardFunc.cpp", message);
}

} // namespace

TEST(BackwardFuncDeath, EveryMessage)
{
    support::TensorPtr a = support::Hold(Random({2, 3}, 43));
    support::TensorPtr b = support::Hold(Random({2, 3}, 44));
    auto rule = [](XTensor* node) { XFuncGrad::MakeGrad(node, true); };
    errorlines::ExpectDeaths({
        {"no gradient",
         [&] {
             rule(Node({2, 3}, F_SOFTMAX, {a.get()}, {1}, false));
         },
         At("No gradient found!")},
        {"two inputs",
         [&] {
             rule(Node({2, 3}, F_SOFTMAX, {a.get(), b.get()}, {1}, true));
         },
         At("Too many input tensors for the function!")},
        {"log-softmax dimension",
         [&] {
             rule(Node({2, 3}, F_LOGSOFTMAX, {a.get()}, {2}, true));
         },
         At("wrong leading dimension in logsoftmax!")},
        {"softmax dimension",
         [&] {
             rule(Node({2, 3}, F_SOFTMAX, {a.get()}, {2}, true));
         },
         At("wrong leading dimension in softmax!")},
        {"softmax negative dimension",
         [&] {
             rule(Node({2, 3}, F_SOFTMAX, {a.get()}, {-1}, true));
         },
         At("wrong leading dimension in softmax!")},
        {"dropout",
         [&] {
             rule(Node({2, 3}, F_DROPOUT, {a.get()}, {}, true));
         },
         At("Wrong activation function type!")},
        /* an id without a rule is found out after the checks of the gradient and the tails */
        {"dropout without a gradient",
         [&] {
             rule(Node({2, 3}, F_DROPOUT, {a.get()}, {}, false));
         },
         At("No gradient found!")},
        {"dropout with two inputs",
         [&] {
             rule(Node({2, 3}, F_DROPOUT, {a.get(), b.get()}, {}, true));
         },
         At("Too many input tensors for the function!")},
    });
}
