/* The feed-forward language model sample: learning a Markov chain on both training
 * paths, gradient parity of the hand-written backward pass and the backward network
 * against a double reference, the step limit, and the memory of -mempool. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "TestFNNLMUtil.h"
#include "support/Bits.h"
#include "network/XNet.h"
#include "tensor/core/arithmetic/MatrixMul.h"
#include "tensor/core/arithmetic/Sum.h"
#include "tensor/core/shape/Unsqueeze.h"
#include "tensor/function/LogSoftmax.h"

namespace {

/* ---- gradient parity ---- */

/* the gradient of -sum log p(gold) over the n-grams, in double, as tensors of the model's shapes */
struct RefGrads {
    // Row-major like the model's embedding weight: entry i of word w is at w * eSize + i. Words
    // that occur in no context keep a gradient of 0.
    std::vector<double> embedding;
    // One vector per hidden layer, index 0 being the layer fed by the concatenated embeddings. A
    // weight is stored as [inputs x outputs], so the entry for input r and output c is at r *
    // outputs + c.
    std::vector<std::vector<double>> hiddenW, hiddenB;
    std::vector<double> outputW, outputB;
};

// Runs the double forward pass for one n-gram at a time and walks the chain rule back from the
// output layer to the embeddings. The contributions are added up, not averaged, so a batch's
// gradient is the plain sum over its n-grams, and callers must compare it with a sum as well.
RefGrads RefBackward(fnnlm::FNNModel& m, const std::vector<fnnlm::NGram>& grams)
{
    RefGrads g;
    // Every entry has to start at 0 because the loops below only add to it. The sizes come from
    // the model's tensors, which lets ExpectClose compare element by element.
    g.embedding.assign((size_t)m.embeddingWeight.unitNum, 0.0);
    for (int l = 0; l < m.hDepth; l++) {
        g.hiddenW.push_back(std::vector<double>((size_t)m.hiddenWeights[l].unitNum, 0.0));
        g.hiddenB.push_back(std::vector<double>((size_t)m.hiddenBiases[l].unitNum, 0.0));
    }
    g.outputW.assign((size_t)m.outputWeight.unitNum, 0.0);
    g.outputB.assign((size_t)m.outputBias.unitNum, 0.0);

    /* dE/dx = dE/dy W^T for y = x W, with W [rows x cols] */
    auto back = [](const std::vector<double>& dy, const vek::XTensor& w) {
        // The shape is read from the tensor, so the same lambda serves the output weight and each
        // hidden weight. dy must hold cols values, and the result has rows values, one per input
        // of the layer.
        const int rows = w.dimSize[0];
        const int cols = w.dimSize[1];
        const std::vector<double> wd = fnnlmtest::Doubles(w);
        std::vector<double> dx((size_t)rows, 0.0);
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++)
                dx[r] += dy[c] * wd[(size_t)r * cols + c];
        return dx;
    };
    // Adds the gradient of one layer y = x W + b for one n-gram: x[r] * dy[c] for the weight and
    // dy[c] itself for the bias, whose input is the constant 1. With 5 inputs and 7 outputs, the
    // weight entry of r = 2 and c = 3 is at 2 * 7 + 3 = 17.
    auto outer = [](const std::vector<double>& x, const std::vector<double>& dy, std::vector<double>& dw,
                    std::vector<double>& db) {
        for (size_t r = 0; r < x.size(); r++)
            for (size_t c = 0; c < dy.size(); c++)
                dw[r * dy.size() + c] += x[r] * dy[c];
        for (size_t c = 0; c < dy.size(); c++)
            db[c] += dy[c];
    };

    for (const fnnlm::NGram& gram : grams) {
        const fnnlmtest::RefPass pass = fnnlmtest::RefForward(m, gram.words);
        // The gradient of -log p(gold) by the output state is softmax(z) minus the one-hot gold.
        // If the gold word has probability 0.2, its entry is -0.8, and another word at 0.3 gets
        // +0.3, so the entries add up to 0. The gold word is the last of the n words, at index n -
        // 1.
        std::vector<double> dz(pass.logProbs.size());
        for (size_t v = 0; v < dz.size(); v++)
            dz[v] = std::exp(pass.logProbs[v]) - (v == (size_t)gram.words[m.n - 1] ? 1.0 : 0.0);
        // pass.inputs[hDepth] is what the output layer received: the last hidden layer's result
        // or, with hDepth 0, the concatenated embeddings. No clamp follows this layer, so dz is
        // used without a mask.
        outer(pass.inputs[m.hDepth], dz, g.outputW, g.outputB);
        std::vector<double> dx = back(dz, m.outputWeight);
        // On entry to each round dx is the gradient by the layer's result after the hard tanh. The
        // steps depend on their order: first the clamp's derivative, then the weight and bias
        // gradients, and only then is dx replaced by the gradient by the layer's input, which the
        // next lower layer needs.
        for (int l = m.hDepth - 1; l >= 0; l--) {
            // The hard tanh has slope 1 inside [-1, 1] and 0 outside, and the bounds themselves
            // count as inside. A state of 1.5 therefore stops the gradient, while a state of
            // exactly 1 passes it on. The test uses the state before the clamp, as the clamped
            // value can't tell the two apart.
            for (size_t i = 0; i < dx.size(); i++)
                dx[i] = pass.states[l][i] >= -1 && pass.states[l][i] <= 1 ? dx[i] : 0.0;
            outer(pass.inputs[l], dx, g.hiddenW[l], g.hiddenB[l]);
            dx = back(dx, m.hiddenWeights[l]);
        }
        // dx now covers the n - 1 context words side by side, eSize values each. A word that
        // occurs twice collects both shares: for {1, 1, 6, 0} with eSize 3, dx[0..2] and dx[3..5]
        // both go to entries 3..5 of the embedding, and dx[6..8] to entries 18..20.
        for (int k = 0; k < m.n - 1; k++)
            for (int i = 0; i < m.eSize; i++)
                g.embedding[(size_t)gram.words[k] * m.eSize + i] += dx[(size_t)k * m.eSize + i];
    }
    return g;
}

// Compares a float tensor with double values by a tolerance that is absolute near zero and
// relative for large values: with 1e-5, a reference of 0 allows a difference of 1e-5 and a
// reference of 99 allows 1e-3.
void ExpectClose(const vek::XTensor& t, const std::vector<double>& ref, double tolerance, const char* name)
{
    SCOPED_TRACE(name);
    const std::vector<double> got = fnnlmtest::Doubles(t);
    // Fatal, because the loop below indexes ref by the size of got.
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], ref[i], tolerance * (1.0 + std::fabs(ref[i]))) << i;
}

// The second tensor takes the role of the reference, so the tolerance scales with its values and
// the order of the arguments matters slightly.
void ExpectSame(const vek::XTensor& a, const vek::XTensor& b, double tolerance, const char* name)
{
    ExpectClose(a, fnnlmtest::Doubles(b), tolerance, name);
}

// Order 4, embeddings of size 3, hidden layers of 5 units and a vocabulary of 7. The concatenated
// context is thus 3 * 3 = 9 wide. HandPass and several tests write 3, 7 and 9 as plain numbers and
// must change together with these sizes.
void Configure(fnnlm::FNNModel& m, int hDepth)
{
    fnnlmtest::BuildModel(m, 4, 3, hDepth, 5, 7);
}

/* one hand-written forward and backward pass of a model of order 4 over 7 words on the
 * n-grams, with everything it leaves behind */
struct HandPass {
    // The tensors live as members so that a test can still read the inputs, the hidden states and
    // the gradients after the constructor has finished. Only the first three inputs are filled,
    // one per context position.
    vek::XTensor inputs[fnnlm::MAX_N_GRAM];
    vek::XTensor gold;
    fnnlm::FNNModel grad;
    fnnlm::FNNNet net;
    vek::XTensor output;

    HandPass(fnnlm::FNNModel& model, std::vector<fnnlm::NGram>& grams)
    {
        // The batch has one row per n-gram. Positions 0 to 2 become the inputs and position 3, the
        // predicted word, becomes the gold. grad is copied from the model to take over its layout
        // and is then cleared, and Forward has to run before Backward, which reads the output and
        // the states kept in net.
        const int count = (int)grams.size();
        for (int k = 0; k < 3; k++)
            fnnlm::MakeWordBatch(inputs[k], grams.data(), count, k, 7, -1, nullptr);
        fnnlm::MakeWordBatch(gold, grams.data(), count, 3, 7, -1, nullptr);
        fnnlm::Copy(grad, model);
        fnnlm::Clear(grad, false);
        fnnlm::Forward(inputs, output, model, net);
        fnnlm::Backward(inputs, output, gold, vek::CROSSENTROPYLOSS, model, grad, net);
    }
};

// Compares three computations of the same batch: the hand-written pass, the recorded network with
// its backward pass, and the double reference. Depth 0 feeds the embeddings straight into the
// output layer, while depth 2 also covers the gradient passed from one hidden layer to another.
TEST(FNNLMTrain, GradientParityOfBothPathsAndADoubleReference)
{
    for (int hDepth : {0, 2}) {
        SCOPED_TRACE(hDepth);
        fnnlmtest::ResetGlobals();
        fnnlmtest::TempDir dir;
        fnnlm::minmax = 0.9F; /* large values: some hidden states pass the clamp of the hard tanh */
        fnnlm::FNNModel init;
        Configure(init, hDepth);
        testing::internal::CaptureStderr();
        // Both models read the same file, so they start from identical parameters, and any
        // rounding in the text form affects the two alike. Building them with Configure alone
        // would not tie their values together.
        fnnlm::Dump(dir.File("model.txt").c_str(), init);
        fnnlm::FNNModel hand;
        fnnlm::FNNModel autodiff;
        Configure(hand, hDepth);
        Configure(autodiff, hDepth);
        fnnlm::Read(dir.File("model.txt").c_str(), hand);
        fnnlm::Read(dir.File("model.txt").c_str(), autodiff);
        testing::internal::GetCapturedStderr();

        /* words repeat inside the batch and inside an n-gram */
        std::vector<fnnlm::NGram> grams = {{{1, 2, 3, 4}}, {{1, 1, 6, 0}}, {{5, 2, 3, 4}},
                                           {{0, 6, 6, 6}}, {{2, 2, 2, 2}}, {{3, 4, 5, 1}}};
        // In {2, 2, 2, 2} all three context positions hit row 2 of the embedding, and words 1 and
        // 2 also recur in other n-grams. This makes the test depend on gradients being added per
        // word and not overwritten.
        const int count = (int)grams.size();
        HandPass pass(hand, grams);
        vek::XTensor& gold = pass.gold;
        vek::XTensor& handOutput = pass.output;
        fnnlm::FNNModel& grad = pass.grad;
        fnnlm::FNNNet& net = pass.net;

        // Marks the parameters as variables, so that the backward network leaves a gradient in
        // their grad fields, which are read below. The order check passes over hidden tensors that
        // have no dimensions, as the list names two layers whatever hDepth is.
        for (vek::XTensor* p : {&autodiff.embeddingWeight, &autodiff.outputWeight, &autodiff.outputBias,
                                &autodiff.hiddenWeights[0], &autodiff.hiddenBiases[0],
                                &autodiff.hiddenWeights[1], &autodiff.hiddenBiases[1]}) {
            if (p->order > 0)
                p->SetVarFlag(true);
        }
        vek::XTensor autoOutput;
        // This overload takes the n-grams themselves and looks the words up by index, where the
        // hand-written path works on one-hot batches. The gold batch made by HandPass is shared,
        // so both paths measure the same loss.
        fnnlm::ForwardAutoDiff(grams.data(), count, autoOutput, autodiff);
        vek::XNet backward;
        backward.Backward(autoOutput, gold, vek::CROSSENTROPYLOSS);

        /* the two paths agree to float rounding */
        ExpectSame(autoOutput, handOutput, 1e-6, "output");
        // The gradients get ten times the tolerance of the outputs, as rounding builds up over the
        // layers and over the n-grams summed into each entry.
        ExpectSame(*autodiff.embeddingWeight.grad, grad.embeddingWeight, 1e-5, "embedding");
        ExpectSame(*autodiff.outputWeight.grad, grad.outputWeight, 1e-5, "output w");
        ExpectSame(*autodiff.outputBias.grad, grad.outputBias, 1e-5, "output b");
        for (int l = 0; l < hDepth; l++) {
            ExpectSame(*autodiff.hiddenWeights[l].grad, grad.hiddenWeights[l], 1e-5, "hidden w");
            ExpectSame(*autodiff.hiddenBiases[l].grad, grad.hiddenBiases[l], 1e-5, "hidden b");
        }

        /* and both agree with the reference in double */
        std::vector<double> refOutput;
        // The reference handles one n-gram at a time. Appending its log-probabilities in batch
        // order gives the row-major layout of the output tensor: 6 rows of 7 values, 42 in all.
        for (const fnnlm::NGram& g : grams) {
            const std::vector<double> lp = fnnlmtest::RefForward(hand, g.words).logProbs;
            refOutput.insert(refOutput.end(), lp.begin(), lp.end());
        }
        ExpectClose(handOutput, refOutput, 1e-6, "reference output");
        // Uses the parameters of hand, which match those of autodiff, so this one reference covers
        // both paths through the comparison above.
        const RefGrads ref = RefBackward(hand, grams);
        ExpectClose(grad.embeddingWeight, ref.embedding, 1e-5, "reference embedding");
        ExpectClose(grad.outputWeight, ref.outputW, 1e-5, "reference output w");
        ExpectClose(grad.outputBias, ref.outputB, 1e-5, "reference output b");
        for (int l = 0; l < hDepth; l++) {
            ExpectClose(grad.hiddenWeights[l], ref.hiddenW[l], 1e-5, "reference hidden w");
            ExpectClose(grad.hiddenBiases[l], ref.hiddenB[l], 1e-5, "reference hidden b");
        }
        /* the test reached the clamp: some hidden state lies outside [-1, 1] */
        if (hDepth > 0) {
            // Without a state outside the interval, the zero branch of the clamp's derivative
            // would not run, and the comparisons above would pass even with a backward pass that
            // ignored the clamp. hiddenStates holds the values before the clamp, which is why they
            // can exceed 1.
            bool clamped = false;
            for (int l = 0; l < hDepth; l++)
                for (double s : fnnlmtest::Doubles(net.hiddenStates[l]))
                    clamped = clamped || std::fabs(s) > 1;
            EXPECT_TRUE(clamped);
        }
    }
}

// Covers the ForwardAutoDiff overload that takes one-hot batches in place of n-grams. Both calls
// share the same inputs and model, so only the way of computing differs.
TEST(FNNLMTrain, OneHotRecordedForwardMatchesTheHandWrittenOne)
{
    fnnlmtest::ResetGlobals();
    fnnlm::minmax = 0.9F;
    fnnlm::FNNModel model;
    Configure(model, 2);
    std::vector<fnnlm::NGram> grams = {{{1, 2, 3, 4}}, {{6, 5, 0, 0}}, {{2, 2, 2, 2}}};
    vek::XTensor inputs[fnnlm::MAX_N_GRAM];
    for (int k = 0; k < 3; k++)
        fnnlm::MakeWordBatch(inputs[k], grams.data(), 3, k, 7, -1, nullptr);
    fnnlm::FNNNet net;
    vek::XTensor hand;
    fnnlm::Forward(inputs, hand, model, net);
    vek::XTensor recorded;
    fnnlm::ForwardAutoDiff(inputs, recorded, model);
    ExpectSame(recorded, hand, 1e-6, "output");
}

// Compares bit patterns, which is stricter than comparing floats: -0.0F == 0.0F holds, but their
// bits differ in the sign. The sizes are checked first because the loop reads both buffers up to
// a.unitNum.
void ExpectSameBytes(const vek::XTensor& a, const vek::XTensor& b, const char* name)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(a.unitNum, b.unitNum);
    const float* x = static_cast<const float*>(a.data);
    const float* y = static_cast<const float*>(b.data);
    for (int i = 0; i < a.unitNum; i++)
        EXPECT_EQ(support::Bits(x[i]), support::Bits(y[i])) << i;
}

// Rebuilds the hand-written pass from general matrix products and demands the same bits. With
// hDepth 0 the concatenated embeddings go directly into the output layer, so each step can be
// recomputed here with a few library calls.
TEST(FNNLMTrain, OneHotProductsKeepTheBytesOfTheFullProducts)
{
    fnnlmtest::ResetGlobals();
    fnnlm::minmax = 0.9F;
    fnnlm::FNNModel model;
    Configure(model, 0);
    /* a negative zero in the embedding: the product gives +0 for it */
    model.embeddingWeight.Set2D(-0.0F, 2, 1);
    // Word 2 stands in at least one row of every context position, so the row with the negative
    // zero is looked up in each of the three products. It also repeats within an n-gram, which
    // makes several rows add to the same embedding gradient.
    std::vector<fnnlm::NGram> grams = {{{1, 2, 3, 4}}, {{2, 2, 6, 0}}, {{2, 5, 2, 2}}, {{6, 1, 2, 3}}};
    const int count = (int)grams.size();
    HandPass pass(model, grams);
    vek::XTensor* inputs = pass.inputs;
    vek::XTensor& gold = pass.gold;
    vek::XTensor& output = pass.output;
    fnnlm::FNNModel& grad = pass.grad;
    fnnlm::FNNNet& net = pass.net;

    /* the full products, as the library computes them */
    for (int k = 0; k < 3; k++) {
        // A [4 x 7] one-hot batch times the [7 x 3] embedding gives one embedding per row. A plain
        // copy of the row would keep -0, while the product sums 1 * -0 with zeros from the other
        // words and ends at +0.
        vek::XTensor product;
        vek::InitTensor2D(&product, count, 3);
        vek::_MatrixMul(&inputs[k], vek::X_NOT_TRANSPOSED, &model.embeddingWeight, vek::X_NOT_TRANSPOSED,
                        &product);
        ExpectSameBytes(net.contextEmbeddings[k], product, "context embedding");
    }
    /* the state: the product plus the bias repeated for every row */
    vek::XTensor state(&net.lastState);
    vek::_MatrixMul(&net.concatenatedEmbedding, vek::X_NOT_TRANSPOSED, &model.outputWeight,
                    vek::X_NOT_TRANSPOSED, &state);
    vek::XTensor repeated(&net.lastState);
    // Repeats the bias of 7 values along a new first dimension, giving [4 x 7], the shape of the
    // state it is added to.
    vek::_Unsqueeze(&model.outputBias, &repeated, 0, count);
    vek::_Sum(&state, &repeated, &state, 1.0F);
    ExpectSameBytes(net.lastState, state, "state");

    // From here the backward pass is redone in the order the chain rule needs: the loss gradient
    // by the output state, then by the concatenated embeddings, then by the embedding weight.
    vek::XTensor deds(&output);
    vek::_LogSoftmaxBackward(&gold, &output, &net.lastState, nullptr, &deds, nullptr, 1,
                             vek::CROSSENTROPYLOSS);
    vek::XTensor dedc(&net.concatenatedEmbedding);
    vek::_MatrixMul(&deds, vek::X_NOT_TRANSPOSED, &model.outputWeight, vek::X_TRANSPOSED, &dedc);
    vek::XTensor embeddingGrad(&model.embeddingWeight);
    // The products below add to this tensor, so it must start at zero.
    embeddingGrad.SetZeroAll();
    for (int k = 0; k < 3; k++) {
        // Cuts out the columns of dedc that belong to context position k: for k = 1 these are
        // columns 3 to 5. The transposed input [7 x 4] times this [4 x 3] piece gives a [7 x 3]
        // share of the embedding gradient.
        vek::XTensor piece;
        vek::InitTensor2D(&piece, count, 3);
        for (int b = 0; b < count; b++)
            for (int i = 0; i < 3; i++)
                piece.Set2D(dedc.Get2D(b, k * 3 + i), b, i);
        // The last factor of 1 keeps what earlier positions have added. The positions run from 0
        // to 2, and that order matters for a bitwise comparison, since float sums can differ in
        // their last bits when the order changes.
        vek::_MatrixMul(&inputs[k], vek::X_TRANSPOSED, &piece, vek::X_NOT_TRANSPOSED, &embeddingGrad, 1.0F,
                        1.0F);
    }
    ExpectSameBytes(grad.embeddingWeight, embeddingGrad, "embedding gradient");
}

// A lookup by the index of the single 1 would give wrong contexts for such rows. One-hot and
// general rows share a batch here, so a decision taken from the first row alone would be caught.
TEST(FNNLMTrain, InputsThatAreNotOneHotAreMultipliedInFull)
{
    fnnlmtest::ResetGlobals();
    fnnlm::minmax = 0.9F;
    fnnlm::FNNModel model;
    Configure(model, 1);
    /* row 0 of every input is one-hot, row 1 mixes two words, row 2 holds a 2 */
    const float mixed[3][7] = {{0, 0, 1, 0, 0, 0, 0}, {0.25F, 0, 0, 0.75F, 0, 0, 0}, {0, 0, 0, 0, 0, 2, 0}};
    vek::XTensor inputs[fnnlm::MAX_N_GRAM];
    for (int k = 0; k < 3; k++) {
        // All three positions get the same 3 * 7 = 21 values, so each row's context is one
        // embedding mix repeated three times.
        vek::InitTensor2D(&inputs[k], 3, 7);
        inputs[k].SetData(mixed, 21);
    }
    fnnlm::FNNNet net;
    vek::XTensor output;
    fnnlm::Forward(inputs, output, model, net);

    /* the context of each row in double: the input row times the embedding, per position */
    const std::vector<double> e = fnnlmtest::Doubles(model.embeddingWeight);
    for (int r = 0; r < 3; r++) {
        std::vector<double> context;
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3; i++) {
                // For row 1 this is 0.25 * e[0 + i] + 0.75 * e[9 + i], the mix of words 0 and 3.
                // For row 2 it is 2 * e[15 + i], word 5 at double weight.
                double v = 0;
                for (int w = 0; w < 7; w++)
                    v += mixed[r][w] * e[(size_t)w * 3 + i];
                context.push_back(v);
            }
        const std::vector<double> got = fnnlmtest::Doubles(net.concatenatedEmbedding);
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(got[(size_t)r * 9 + i], context[i], 1e-6) << r << " " << i;
    }
}

/* the parameters in the order of RefGrads: embedding, output weight and bias, then each hidden
 * layer's weight and bias */
std::vector<vek::XTensor*> Parameters(fnnlm::FNNModel& m)
{
    // Returns pointers into m, so the model must outlive the list, and writing through them
    // changes the model. Tests pair these entries by index with other lists, so a change of order
    // has to be made there too.
    std::vector<vek::XTensor*> p = {&m.embeddingWeight, &m.outputWeight, &m.outputBias};
    for (int l = 0; l < m.hDepth; l++) {
        p.push_back(&m.hiddenWeights[l]);
        p.push_back(&m.hiddenBiases[l]);
    }
    return p;
}

/* Train's steps: each batch's gradient, computed afresh, moves the parameters by the rate.
 * Left-over gradients of an earlier step, or one that is not cleared, would show here. */
TEST(FNNLMTrain, TrainingStepsFollowTheReferenceGradients)
{
    /* one line of ten words: six n-grams of order 4, three batches of two */
    const int line[10] = {1, 2, 3, 4, 5, 6, 0, 1, 2, 3};
    // Each combination of depth and path starts from fresh globals, a fresh directory and a fresh
    // model, so no run can inherit parameters or settings from the one before.
    for (int hDepth : {0, 2}) {
        for (bool autoDiff : {false, true}) {
            SCOPED_TRACE(std::string(autoDiff ? "-autodiff" : "hand-written") + ", hidden layers " +
                         std::to_string(hDepth));
            fnnlmtest::ResetGlobals();
            fnnlmtest::TempDir dir;
            fnnlmtest::WriteText(dir.File("train.txt"), "1 2 3 4 5 6 0 1 2 3\n");
            fnnlm::minmax = 0.9F;
            fnnlm::FNNModel model;
            Configure(model, hDepth);
            fnnlm::FNNModel ref;
            Configure(ref, hDepth);
            testing::internal::CaptureStderr();
            // The dump must come before Train, which changes the model in place. ref then starts
            // from the parameters the training started from.
            fnnlm::Dump(dir.File("model.txt").c_str(), model);
            fnnlm::Read(dir.File("model.txt").c_str(), ref);
            // Three steps of two n-grams use up the six n-grams of the line in one epoch.
            fnnlm::nStep = 3;
            fnnlm::wordBatch = 2;
            fnnlm::nEpoch = 1;
            fnnlm::learningRate = 0.1F;
            fnnlm::autoDiff = autoDiff;
            fnnlm::Train(dir.File("train.txt").c_str(), false, model);
            testing::internal::GetCapturedStderr();

            for (int step = 0; step < 3; step++) {
                std::vector<fnnlm::NGram> grams(2);
                // Rebuilds the batch of this step: n-gram b starts at word 2 * step + b. Step 2
                // with b = 1 starts at word 5 and ends at word 8, so the tenth word of the line is
                // never predicted.
                for (int b = 0; b < 2; b++)
                    for (int k = 0; k < 4; k++)
                        grams[b].words[k] = line[2 * step + b + k];
                // Computed once from the parameters before the step. All tensors are then moved
                // with this one set of gradients, as updating a layer before the others' gradients
                // are known would give different results.
                const RefGrads g = RefBackward(ref, grams);
                // Must list the gradients in the order of Parameters, because the update below
                // pairs the two by index.
                std::vector<const std::vector<double>*> grads = {&g.embedding, &g.outputW, &g.outputB};
                for (int l = 0; l < hDepth; l++) {
                    grads.push_back(&g.hiddenW[l]);
                    grads.push_back(&g.hiddenB[l]);
                }
                const std::vector<vek::XTensor*> p = Parameters(ref);
                for (size_t t = 0; t < p.size(); t++) {
                    // The step is computed in double and rounded back to float after every update,
                    // so ref keeps float parameters as the trained model does. The gradient is the
                    // batch's sum, with no division by the batch size.
                    float* v = static_cast<float*>(p[t]->data);
                    for (int i = 0; i < p[t]->unitNum; i++)
                        v[i] = (float)(v[i] - 0.1 * (*grads[t])[(size_t)i]);
                }
            }
            const std::vector<vek::XTensor*> got = Parameters(model);
            const std::vector<vek::XTensor*> want = Parameters(ref);
            for (size_t t = 0; t < got.size(); t++)
                ExpectSame(*got[t], *want[t], 1e-5, ("parameter " + std::to_string(t)).c_str());
        }
    }
}

/* ---- learning ---- */

/* FNNLMMain on a command line; returns what it wrote to standard error */
std::string Main(std::vector<std::string> words)
{
    // The options live in globals, so settings of an earlier run would otherwise carry over into
    // this one.
    fnnlmtest::ResetGlobals();
    fnnlmtest::Args args(std::move(words));
    testing::internal::CaptureStderr();
    EXPECT_EQ(fnnlm::FNNLMMain(args.argc(), args.argv()), 0);
    return testing::internal::GetCapturedStderr();
}

/* the value of the last "[INFO] ppl=" line */
double LastPerplexity(const std::string& log)
{
    // Searches from the end, since a log can hold more than one such line. The 11 skipped below is
    // the length of the searched text, so atof starts right at the number.
    const size_t at = log.rfind("[INFO] ppl=");
    // A fatal assertion can't be used in a function that returns a value, so the check only
    // records the failure and the next line returns 0 instead of reading past the string.
    EXPECT_NE(at, std::string::npos) << log;
    return at == std::string::npos ? 0.0 : std::atof(log.c_str() + at + 11);
}

// An end-to-end run through the command line: train, save the model, score a separate test file,
// then check the printed perplexity against the scores written to disk.
TEST(FNNLMTrain, BothPathsLearnAMarkovChain)
{
    fnnlmtest::TempDir dir;
    const int vocab = 32;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(1200, 16, vocab, 1));
    fnnlmtest::WriteText(dir.File("test.txt"), fnnlmtest::MarkovCorpus(100, 16, vocab, 2));
    for (bool autoDiff : {false, true}) {
        SCOPED_TRACE(autoDiff ? "-autodiff" : "hand-written");
        std::vector<std::string> words = {"fnnlm",
                                          "-train",
                                          dir.File("train.txt"),
                                          "-test",
                                          dir.File("test.txt"),
                                          "-output",
                                          dir.File("scores.txt"),
                                          "-model",
                                          dir.File("model.txt"),
                                          "-n",
                                          "3",
                                          "-esize",
                                          "16",
                                          "-vsize",
                                          "32",
                                          "-hdepth",
                                          "1",
                                          "-hsize",
                                          "32",
                                          "-wbatch",
                                          "32",
                                          "-lrate",
                                          "0.01",
                                          "-nepoch",
                                          "3",
                                          "-shuffle"};
        if (autoDiff)
            words.push_back("-autodiff");
        const std::string log = Main(words);
        /* the ideal perplexity is 2, a uniform guess 32; 1200 lines of 13 n-grams make 488 batches an epoch
         */
        const double ppl = LastPerplexity(log);
        // The lower bound sits just under the ideal 2 because a finite test sample can come out
        // slightly better. A figure well below it would mean that the scoring is wrong, not that
        // the model is good.
        EXPECT_GT(ppl, 1.95);
        EXPECT_LT(ppl, 2.3) << log;
        EXPECT_NE(log.find("[INFO] training finished (took "), std::string::npos);
        // 1200 * 13 = 15600 n-grams divided by 32 is 487.5, and the half-filled last batch counts
        // as a step: 488 * 3 = 1464.
        EXPECT_NE(log.find(", step=1464 and epoch=3)\n"), std::string::npos) << log;

        /* the score file: per line the log-probabilities add up to the line's sum, and the
           sums give the printed perplexity */
        const std::vector<std::string> lines = fnnlmtest::Lines(fnnlmtest::ReadText(dir.File("scores.txt")));
        ASSERT_EQ(lines.size(), 100U);
        double total = 0;
        long count = 0;
        for (const std::string& line : lines) {
            // A score line has three fields: the words, the log-probabilities and their sum. If
            // the line had one separator or none, first and last would be equal and the check
            // below would stop before the substring is cut.
            const size_t first = line.find("||| ");
            const size_t last = line.rfind("||| ");
            ASSERT_NE(first, last);
            // The separator is 4 characters long, hence the shift of the start by 4 and the length
            // shortened by the same amount.
            std::istringstream probs(line.substr(first + 4, last - first - 4));
            std::string word;
            double sum = 0;
            int items = 0;
            while (probs >> word) {
                // The first n - 1 words have no prediction and are written as this mark, which
                // must not be counted as a value.
                if (word == "<s>")
                    continue;
                sum += std::atof(word.c_str());
                items++;
            }
            EXPECT_EQ(items, 13); /* 16 words: the first two are context only, the last is never predicted */
            const double lineSum = std::atof(line.c_str() + last + 4);
            EXPECT_NEAR(sum, lineSum, 1e-4);
            total += lineSum;
            count += items;
        }
        // Perplexity is e to the negative mean log-probability per predicted word. The mean is
        // taken over words, not over lines, so count adds up the items of all lines.
        EXPECT_NEAR(std::exp(-total / count), ppl, 0.006);
    }
}

TEST(FNNLMTrain, StepLimitEndsTrainingWithoutAProgressLineOrATest)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(30, 10, 16, 3));
    /* the first test line is short: only its n-grams, not those of the training line
       the step limit cut, may be scored */
    fnnlmtest::WriteText(dir.File("test.txt"), "1 2 3 4\n");
    const std::string log = Main({"fnnlm", "-train", dir.File("train.txt"), "-test", dir.File("test.txt"),
                                  "-output", dir.File("scores.txt"), "-n", "3", "-esize", "4", "-vsize", "16",
                                  "-wbatch", "1", "-nstep", "100", "-nepoch", "5"});
    /* 30 lines of 7 n-grams: 210 batches an epoch, so the limit falls inside the first epoch */
    EXPECT_EQ(log.find("step=100, epoch=1"), std::string::npos) << log;
    // The epoch number counts finished epochs. The limit of 100 steps cuts the first one at 100 of
    // 210 batches, so it is still 0, and with a batch size of 1 the n-gram count equals the step
    // count.
    EXPECT_NE(log.find("step=100, epoch=0, ngram=100, ppl="), std::string::npos) << log;
    EXPECT_NE(log.find("[INFO] training finished (took "), std::string::npos);
    EXPECT_NE(log.find("s, step=100 and epoch=0)\n"), std::string::npos);
    /* one test, the one after training */
    EXPECT_EQ(log.find("[INFO] test finished"), log.rfind("[INFO] test finished"));
    // The four test words give a single n-gram, 1 2 3, since the last word is not predicted. A
    // file with more lines or other words would show n-grams left over from the training text.
    const std::vector<std::string> lines = fnnlmtest::Lines(fnnlmtest::ReadText(dir.File("scores.txt")));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].substr(0, 18), "1 2 3 ||| <s> <s> ");
}

// 10 lines of 7 n-grams are 70 an epoch, which a batch size of 7 divides evenly into 10 steps.
// Four epochs therefore end at step 40 with 280 n-grams, a total that runs on across the epochs.
TEST(FNNLMTrain, TrainingWithoutATestRunsEveryEpoch)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(10, 10, 16, 4));
    const std::string log = Main({"fnnlm", "-train", dir.File("train.txt"), "-n", "3", "-esize", "4",
                                  "-vsize", "16", "-wbatch", "7", "-nepoch", "4"});
    EXPECT_EQ(log.find("[INFO] test finished"), std::string::npos);
    EXPECT_NE(log.find("step=40, epoch=4, ngram=280, ppl="), std::string::npos) << log;
    EXPECT_NE(log.find("s, step=40 and epoch=4)\n"), std::string::npos) << log;
}

/* ---- size-1 layers and divergence ---- */

/* the parameters of a model, as doubles */
std::vector<std::vector<double>> ParameterValues(fnnlm::FNNModel& m)
{
    std::vector<std::vector<double>> p;
    for (vek::XTensor* t : Parameters(m))
        p.push_back(fnnlmtest::Doubles(*t));
    return p;
}

/* trains a fresh model of the sizes given on the file, on one path; the model's parameters */
std::vector<std::vector<double>> TrainModel(const std::string& file, int hDepth, int hSize, int vSize,
                                            bool autoDiff, const std::vector<std::string>& more = {})
{
    std::vector<std::string> words = {"fnnlm",
                                      "-n",
                                      "3",
                                      "-esize",
                                      "3",
                                      "-hdepth",
                                      std::to_string(hDepth),
                                      "-hsize",
                                      std::to_string(hSize),
                                      "-vsize",
                                      std::to_string(vSize),
                                      "-wbatch",
                                      "4",
                                      "-nepoch",
                                      "2",
                                      "-lrate",
                                      "0.1",
                                      "-minmax",
                                      "0.5"};
    words.insert(words.end(), more.begin(), more.end());
    // The globals are reset before the arguments are loaded, and autoDiff is set after that, so
    // neither the reset nor the loading can undo the choice of path.
    fnnlmtest::ResetGlobals();
    // The same seed on every call is meant to give the runs of both paths equal initial
    // parameters, without which their results could not be compared.
    std::srand(1);
    fnnlmtest::Args args(words);
    fnnlm::FNNModel model;
    testing::internal::CaptureStderr();
    fnnlm::LoadArgs(args.argc(), args.argv(), model);
    fnnlm::Check(model);
    fnnlm::Init(model);
    fnnlm::autoDiff = autoDiff;
    fnnlm::Train(file.c_str(), false, model);
    testing::internal::GetCapturedStderr();
    return ParameterValues(model);
}

/* a layer of one unit trains on both paths (the bias of size 1 is summed along its dimension
   by name), to the same parameters */
TEST(FNNLMTrain, SizeOneLayersTrainOnBothPathsAlike)
{
    struct SizeCase {
        const char* name;
        int hDepth, hSize, vSize;
        std::string corpus;
    };
    // With a vocabulary of 1 the corpus can hold only word 0. Its softmax probability is 1, so p
    // minus gold is 0 and the gradient vanishes; these cases check that the shapes work on both
    // paths. The first case has 16 words and gives real updates.
    const std::vector<SizeCase> cases = {
        {"-hsize 1", 2, 1, 16, fnnlmtest::MarkovCorpus(20, 8, 16, 9)},
        {"-vsize 1", 1, 4, 1, "0 0 0 0 0 0\n0 0 0 0\n"},
        {"-hsize 1 -vsize 1", 1, 1, 1, "0 0 0 0 0 0\n0 0 0 0\n"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fnnlmtest::TempDir dir;
        fnnlmtest::WriteText(dir.File("train.txt"), c.corpus);
        const auto hand = TrainModel(dir.File("train.txt"), c.hDepth, c.hSize, c.vSize, false);
        const auto recorded = TrainModel(dir.File("train.txt"), c.hDepth, c.hSize, c.vSize, true);
        ASSERT_EQ(hand.size(), recorded.size());
        for (size_t t = 0; t < hand.size(); t++) {
            ASSERT_EQ(hand[t].size(), recorded[t].size()) << t;
            for (size_t i = 0; i < hand[t].size(); i++)
                EXPECT_NEAR(hand[t][i], recorded[t][i], 1e-5) << t << " " << i;
        }
    }
}

/* a gold word below the floor of the log-softmax, with every output finite, is no divergence */
TEST(FNNLMTrain, AGoldWordAtTheFloorIsNoDivergence)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), "1 1 1 1 1 1\n");
    for (bool autoDiff : {false, true}) {
        SCOPED_TRACE(autoDiff ? "-autodiff" : "hand-written");
        fnnlmtest::ResetGlobals();
        fnnlm::FNNModel model;
        fnnlm::minmax = 0.01F;
        fnnlmtest::BuildModel(model, 3, 2, 0, 2, 4);
        /* word 0 takes e^40 times the weight of the others: log p(1) is about -40 */
        model.outputBias.Set1D(40.0F, 0);
        fnnlm::autoDiff = autoDiff;
        // Such a small rate leaves the bias near 40, so the training can't change the figure
        // expected below. The small minmax likewise keeps the weights from shifting it.
        fnnlm::learningRate = 1e-6F;
        fnnlm::nEpoch = 1;
        testing::internal::CaptureStderr();
        fnnlm::Train(dir.File("train.txt").c_str(), false, model);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[INFO] training finished (took "), std::string::npos) << log;
        // The e^20 shows the floor at work: without it, a log-probability of -40 would give e^40.
        // e^20 is about 485165195.4, and floats of this size are 32 apart, so the nearest one is
        // 485165184.
        EXPECT_NE(log.find("ppl=485165184.000"), std::string::npos) << log; /* e^20 */
    }
}

void RunMain(std::vector<std::string> words)
{
    // Runs in the child process of a death test. Ending in std::exit means that a training that
    // does not diverge still leaves the process, with the status of FNNLMMain and without the
    // expected message.
    fnnlmtest::ResetGlobals();
    fnnlmtest::Args args(std::move(words));
    std::exit(fnnlm::FNNLMMain(args.argc(), args.argv()));
}

/* parameters that leave the finite numbers stop the training with a message, and no model is
   saved: the output layer's state each step, every parameter after each epoch */
TEST(FNNLMTrainDeathTest, DivergenceStopsTheTraining)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(40, 10, 16, 6));
    const std::vector<std::string> base = {"fnnlm",
                                           "-train",
                                           dir.File("train.txt"),
                                           "-model",
                                           dir.File("model.txt"),
                                           "-n",
                                           "3",
                                           "-esize",
                                           "4",
                                           "-vsize",
                                           "16",
                                           "-hdepth",
                                           "1",
                                           "-hsize",
                                           "8",
                                           "-wbatch",
                                           "8",
                                           "-nepoch",
                                           "2"};
    // Returns a closure that holds its own copy of the words. Capturing them by reference would
    // leave it pointing at a local that is gone by the time the table of deaths runs it.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> words = base;
        words.insert(words.end(), more.begin(), more.end());
        return [words]() { RunMain(words); };
    };
    // A regular expression in which the fixed text is escaped and the source line and the step are
    // left open, since the step of the overflow differs between the cases. The closing \n$
    // requires the message to be the end of the output.
    const std::string diverged = "Error! calling 'isFinite' \\(FNNLM\\.cpp line [0-9]+\\): " +
                                 optest::Literal("The training diverged: the output is not finite at step ") +
                                 "[0-9]+" + optest::Literal(" (use a smaller -lrate or -minmax)!") + "\n$";
    // Two ways to leave the float range: a huge rate spoils parameters that began small, and a
    // huge minmax makes them too large from the start. The rate is also tried with the memory
    // pool, on both paths.
    errorlines::ExpectDeaths({
        {"-lrate 1e30", with({"-lrate", "1e30"}), diverged},
        {"-lrate 1e30 -autodiff", with({"-lrate", "1e30", "-autodiff"}), diverged},
        {"-lrate 1e30 -mempool", with({"-lrate", "1e30", "-mempool"}), diverged},
        {"-lrate 1e30 -autodiff -mempool", with({"-lrate", "1e30", "-autodiff", "-mempool"}), diverged},
        {"-minmax 1e30", with({"-minmax", "1e30"}), diverged},
        {"-minmax 1e30 -autodiff", with({"-minmax", "1e30", "-autodiff"}), diverged},
    });
    /* an embedding that is never a context word never reaches the output: the check after the
       epoch finds it */
    EXPECT_EXIT(
        {
            fnnlmtest::ResetGlobals();
            fnnlmtest::TempDir child;
            fnnlmtest::WriteText(child.File("train.txt"), "1 2 3 9\n4 5 6 9\n");
            fnnlm::FNNModel model;
            fnnlmtest::BuildModel(model, 3, 2, 0, 2, 10);
            model.embeddingWeight.Set2D(std::nanf(""), 9, 1);
            fnnlm::Train(child.File("train.txt").c_str(), false, model);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        fnnlmtest::CheckLine(
            "isFinite", "The training diverged: the parameters are not finite after step 2 (use a smaller "
                        "-lrate or -minmax)!"));
}

/* ---- the memory of -mempool ---- */

/* the bytes the linear pool has handed out */
unsigned long long PoolUse(const vek::XMem* mem)
{
    // Adds up the used bytes from block 0 to finalBlockID inclusive; the second condition keeps
    // the index inside the array. It measures what was handed out and not the size of the blocks,
    // so growth shows even when it still fits into a block. mem must not be null.
    unsigned long long used = 0;
    for (int i = 0; i <= mem->finalBlockID && i < mem->blockNum; i++)
        used += mem->blocks[i].used;
    return used;
}

TEST(FNNLMTrain, MempoolStaysTheSameSizeWhileTraining)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(40, 12, 16, 5));
    for (bool autoDiff : {false, true}) {
        SCOPED_TRACE(autoDiff ? "-autodiff" : "hand-written");
        // Index 0 holds the use after one epoch, index 1 after three. Everything else is equal in
        // the two runs, so a difference can only come from the number of steps.
        unsigned long long uses[2];
        for (int epochs : {1, 3}) {
            fnnlmtest::ResetGlobals();
            fnnlmtest::Args args({"fnnlm", "-mempool", "-n", "3", "-esize", "8", "-vsize", "16", "-hdepth",
                                  "1", "-hsize", "8", "-wbatch", "16"});
            fnnlm::FNNModel model;
            testing::internal::CaptureStderr();
            fnnlm::LoadArgs(args.argc(), args.argv(), model);
            fnnlm::Init(model);
            fnnlm::autoDiff = autoDiff;
            fnnlm::nEpoch = epochs;
            fnnlm::Train(dir.File("train.txt").c_str(), false, model);
            testing::internal::GetCapturedStderr();
            // Confirms that -mempool gave the model a pool, and must be fatal because PoolUse
            // reads through the pointer. The use is measured while the model is still alive.
            ASSERT_NE(model.mem, nullptr);
            uses[epochs == 1 ? 0 : 1] = PoolUse(model.mem);
        }
        /* 40 batches an epoch: batch memory kept in the pool would show three times over */
        EXPECT_EQ(uses[0], uses[1]);
    }
}

} // namespace
