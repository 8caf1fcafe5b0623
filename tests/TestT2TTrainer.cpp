/* The Transformer trainer and the sample's entry: learning on synthetic corpora (a
 * language model on lines that repeat their first half, a translation model on a
 * copy task), one step's parameter change against the mean cross-entropy gradient
 * computed in double, the rate schedule, plain and Adam updates, checkpoints, the
 * skipped-batch path, the score file, and every message as a death test. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "TestT2TTrainerUtil.h"
#include "support/Bits.h"
#include "support/Tensors.h"
#include "sample/transformer/Transformer.h"
#include "tensor/XList.h"
#include "tensor/core/arithmetic/Div.h"
#include "tensor/core/arithmetic/Multiply.h"
#include "tensor/core/arithmetic/MultiplyDim.h"
#include "tensor/core/arithmetic/Sum.h"
#include "tensor/core/arithmetic/SumDim.h"
#include "tensor/core/math/Power.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/math/Unary.h"
#include "tensor/core/movement/CopyValues.h"
#include "tensor/core/reduce/ReduceSum.h"
#include "tensor/core/reduce/ReduceSumAll.h"
#include "tensor/core/shape/Reshape.h"

using namespace t2ttest;
using transformer::T2TModel;
using transformer::T2TTrainer;
using vek::XList;
using vek::XTensor;

namespace {

/* one score line: its ids, its log-probabilities and its sum */
struct ScoreLine {
    // The ids are the words a position reads, not the word it predicts: for the line "1 2 3" the
    // file lists 1 and 2, and the value beside 1 is the log-probability of 2.
    std::vector<int> ids;
    std::vector<double> probs;
    double sum = 0;
};

// A line reads "ids ||| log-probabilities ||| sum". The separator count in part decides where a
// token goes: 0 sends it to ids, 1 to probs, and after the second separator it becomes the sum.
// Tokens are split at white space, so a separator is recognised only when it stands alone between
// blanks.
std::vector<ScoreLine> ReadScores(const std::string& fn)
{
    std::vector<ScoreLine> out;
    for (const std::string& line : Lines(ReadText(fn))) {
        ScoreLine s;
        std::istringstream in(line);
        std::string tok;
        int part = 0;
        while (in >> tok) {
            if (tok == "|||") {
                part++;
                continue;
            }
            if (part == 0)
                s.ids.push_back(std::stoi(tok));
            else if (part == 1)
                s.probs.push_back(std::stod(tok));
            else
                s.sum = std::stod(tok);
        }
        // Exactly two separators make a complete line. The check is an EXPECT and the line is
        // still pushed, so the caller's comparison of the line count stays meaningful when one
        // line is malformed.
        EXPECT_EQ(2, part) << line;
        out.push_back(s);
    }
    return out;
}

/* each line's sum is the sum of its printed values (rounded to 4 digits each), and the
 * perplexity of all the values over the word count is the printed one */
void ExpectConsistentScores(const std::vector<ScoreLine>& scores, double ppl, long words)
{
    // The word count comes from the caller and not from the number of values, because a
    // translation line carries a final position that scores 0 and is not counted as a word. Such a
    // value adds nothing to total, so the perplexity exp(-total / words) is unaffected by it.
    double total = 0;
    for (const ScoreLine& s : scores) {
        EXPECT_EQ(s.ids.size(), s.probs.size());
        double sum = 0;
        for (double p : s.probs)
            sum += p;
        // The slack has two parts: a relative one for the printed sum, and 5e-4 for each value,
        // since the rounding errors of the printed values add up with the length of the line.
        EXPECT_NEAR(s.sum, sum, 1e-3 * (1 + std::fabs(sum)) + 5e-4 * s.probs.size());
        total += s.sum;
    }
    EXPECT_NEAR(ppl, std::exp(-total / words), 2e-3 * ppl);
}

} // namespace

/* ---- learning ---- */

/* Lines of 12 words whose second half repeats the first, words uniform over 1 .. 19:
 * 5 of the 11 predicted words are uniform, the other 6 determined, so the ideal
 * perplexity is 19^(5/11) = 3.81; a model that learns nothing stays near 19. */
TEST(T2TTrainerLearning, LanguageModelOnARepeatTask)
{
    TempDir dir;
    // The fixed seed makes both corpora the same on each run, so the perplexity limits below are
    // checked on the same data each time. The training lines are drawn before the test lines from
    // one generator.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> word(1, 19);
    for (const char* name : {"train.txt", "test.txt"}) {
        std::string text;
        const int lines = std::string(name) == "train.txt" ? 4000 : 200;
        for (int l = 0; l < lines; l++) {
            std::vector<int> half(6);
            for (int& w : half)
                w = word(rng);
            // The index k % 6 writes the half twice. Words 2 to 6 of a line are fresh draws and
            // words 7 to 12 can be copied from six places back; word 1 is only read, never
            // predicted, which leaves 5 + 6 = 11 predictions.
            for (int k = 0; k < 12; k++)
                text += std::to_string(half[k % 6]) + (k < 11 ? " " : "\n");
        }
        WriteText(dir.File(name), text);
    }
    // The vocabulary of 20 has to cover the largest id in the files, 19, with ids counted from 0.
    // Training and test run in a single call of the entry, so the test scores the model as it
    // stands after training.
    const std::string err = RunMain({"prog",
                                     "-train",
                                     dir.File("train.txt"),
                                     "-test",
                                     dir.File("test.txt"),
                                     "-output",
                                     dir.File("scores.txt"),
                                     "-model",
                                     dir.File("lm.model"),
                                     "-vsize",
                                     "20",
                                     "-vsizetgt",
                                     "20",
                                     "-d",
                                     "32",
                                     "-nhead",
                                     "4",
                                     "-nlayer",
                                     "1",
                                     "-fnnh",
                                     "64",
                                     "-adam",
                                     "-lrate",
                                     "1",
                                     "-nwarmup",
                                     "100",
                                     "-sbatch",
                                     "8",
                                     "-wbatch",
                                     "512",
                                     "-nstep",
                                     "300",
                                     "-nepoch",
                                     "10"});
    // The training lines print a word= field as well, so the text is cut at the start of the
    // test's line before the fields are read. Reading from the beginning could pick up the count
    // of a training line.
    const size_t at = err.find("[INFO] test finished");
    ASSERT_NE(std::string::npos, at) << err;
    const double ppl = Field(err.substr(at), "ppl");
    const long words = (long)Field(err.substr(at), "word");
    EXPECT_EQ(200 * 11, words);
    // The lower limit matters as much as the upper one. Five words in eleven are uniform draws
    // that no model can foresee, so a perplexity well below 3.81 would mean that a position can
    // see the word it has to predict, for instance through a causal mask that lets later keys in.
    EXPECT_GT(ppl, 3.5);
    EXPECT_LT(ppl, 4.3) << err;
    std::printf("repeat task: test perplexity %.3f, ideal 3.81\n", ppl);
    EXPECT_NE(std::string::npos, err.find("training finished (took ")) << err;

    const std::vector<ScoreLine> scores = ReadScores(dir.File("scores.txt"));
    ASSERT_EQ(200u, scores.size());
    for (const ScoreLine& s : scores)
        EXPECT_EQ(11u, s.ids.size());
    ExpectConsistentScores(scores, ppl, words);
}

/* Sources of 4 to 8 words over 3 .. 19, targets "1 <source> 2 2" (the last target word
 * is never predicted): a copying model reaches 1; the printed perplexity is squared,
 * since the test's gold is the 2.0 one-hot. */
TEST(T2TTrainerLearning, TranslationModelOnACopyTask)
{
    TempDir dir;
    std::mt19937 rng(11);
    // Ids 1 and 2 are kept out of the random words because the targets use them as the first word
    // and the closing words. A source word can therefore not be mistaken for either.
    std::uniform_int_distribution<int> word(3, 19);
    std::uniform_int_distribution<int> length(4, 8);
    long testWords = 0;
    for (const char* name : {"train.txt", "test.txt"}) {
        std::string text;
        const bool isTest = std::string(name) == "test.txt";
        for (int l = 0; l < (isTest ? 100 : 4000); l++) {
            std::string src;
            std::string tgt = "1";
            const int n = length(rng);
            for (int k = 0; k < n; k++) {
                const std::string w = std::to_string(word(rng));
                src += (k > 0 ? " " : "") + w;
                tgt += " " + w;
            }
            text += src + " ||| " + tgt + " 2 2\n";
            // The loss positions of a target are its n source words and the first 2. For n = 4 the
            // target "1 a b c d 2 2" has 7 words, the decoder reads the first 6, and 5 of these
            // positions carry a loss, which is n + 1.
            if (isTest)
                testWords += n + 1;
        }
        WriteText(dir.File(name), text);
    }
    const std::string err = RunMain({"prog",      "-mt",
                                     "-train",    dir.File("train.txt"),
                                     "-test",     dir.File("test.txt"),
                                     "-output",   dir.File("scores.txt"),
                                     "-model",    dir.File("mt.model"),
                                     "-vsize",    "20",
                                     "-vsizetgt", "20",
                                     "-d",        "32",
                                     "-nhead",    "4",
                                     "-nlayer",   "1",
                                     "-fnnh",     "64",
                                     "-adam",     "-lrate",
                                     "1",         "-nwarmup",
                                     "100",       "-sbatch",
                                     "8",         "-wbatch",
                                     "256",       "-nstep",
                                     "1000",      "-nepoch",
                                     "20"});
    const size_t at = err.find("[INFO] test finished");
    ASSERT_NE(std::string::npos, at) << err;
    const double ppl = Field(err.substr(at), "ppl");
    const long words = (long)Field(err.substr(at), "word");
    EXPECT_EQ(testWords, words);
    // The printed value is a square, so the limit of 1.3 corresponds to a perplexity of about 1.14
    // per word.
    EXPECT_LT(ppl, 1.3) << err;
    std::printf("copy task: test perplexity %.3f (squared)\n", ppl);

    /* the decoder positions of every target: its words but the last, the final one
     * without a loss scores 0 */
    const std::vector<ScoreLine> scores = ReadScores(dir.File("scores.txt"));
    ASSERT_EQ(100u, scores.size());
    for (const ScoreLine& s : scores) {
        // This has to be an ASSERT, since front and back on an empty vector are undefined.
        ASSERT_FALSE(s.probs.empty());
        EXPECT_EQ(1, s.ids.front());
        EXPECT_EQ(2, s.ids.back());
        // A printed "-0.0000" passes too, as negative zero compares equal to zero.
        EXPECT_EQ(0.0, s.probs.back());
    }
    ExpectConsistentScores(scores, ppl, words);
}

/* ---- one step against the gradient in double ---- */

namespace {

using t2tref::Mat;

/* the parameters of a one-layer language model in the order of GetParams */
struct LMParams {
    int d, v, h, nhead;
    // Layout of p for width d, vocabulary v and hidden size h: 0 is the output weight (d x v); 1
    // to 4 are the feed-forward weights and biases (d x h, h, h x d, d); 5 is the fused query, key
    // and value weight (d x 3d); 6 is the attention's output weight (d x d); 7 and 8 are gain and
    // bias of the norm after the feed-forward part; 9 and 10 those of the norm after attention; 11
    // is the embedding table (v x d). RefLoss picks its matrices by these indices, so a change in
    // the order of GetParams has to be followed here.
    std::vector<std::vector<double>> p;
};

// Views a flat row-major parameter as a matrix. The assignment replaces the zeros that Mat
// allocated, so r * c has to equal v.size(); nothing here checks it, and a mismatch would show up
// as reads from the wrong row or beyond the end.
Mat M(const std::vector<double>& v, int r, int c)
{
    Mat m(r, c);
    m.v = v;
    return m;
}

/* the mean cross entropy of a sentence under the model, in double */
double RefLoss(const LMParams& P, const std::vector<int>& w)
{
    const int d = P.d, v = P.v, h = P.h;
    // A sentence of n words gives n - 1 positions: position i reads w[i] and predicts w[i + 1].
    // The sentence 4 6 0 2 5 thus has 4 terms in the mean.
    const int len = (int)w.size() - 1;
    const Mat table = M(P.p[11], v, d), pos = t2tref::PositionTable(len, d, d);
    Mat x(len, d);
    // The embedding is multiplied by sqrt(d) before the position values are added, so the position
    // table itself is not scaled. With d = 4 the factor is 2.
    for (int i = 0; i < len; i++)
        for (int j = 0; j < d; j++)
            x.at(i, j) = table.at(w[i], j) * std::sqrt((double)d) + pos.at(i, j);
    // The three projections lie side by side in one matrix: columns 0 to d - 1 make the queries, d
    // to 2d - 1 the keys and 2d to 3d - 1 the values.
    const Mat fused = M(P.p[5], d, 3 * d);
    const Mat a =
        t2tref::Attention(x, x, t2tref::Columns(fused, 0, d), t2tref::Columns(fused, d, d),
                          t2tref::Columns(fused, 2 * d, d), M(P.p[6], d, d), P.nhead, t2tref::Causal(len));
    // The normalisation comes after the residual sum, not before the attention. The right side
    // still uses the old x, the input of the attention, and x is replaced only once the sum is
    // complete; the feed-forward part below follows the same pattern.
    x = t2tref::LayerNorm(t2tref::Add(a, x), M(P.p[9], 1, d), M(P.p[10], 1, d));
    const Mat f = t2tref::FeedForward(x, M(P.p[1], d, h), M(P.p[2], 1, h), M(P.p[3], h, d), M(P.p[4], 1, d));
    x = t2tref::LayerNorm(t2tref::Add(f, x), M(P.p[7], 1, d), M(P.p[8], 1, d));
    const Mat z = t2tref::MatMul(x, M(P.p[0], d, v));
    double loss = 0;
    for (int i = 0; i < len; i++) {
        // The largest logit of the row is subtracted before the exponentials. The largest term is
        // then exp(0) = 1, so the sum cannot overflow and its logarithm is never taken of zero,
        // while the softmax itself is unchanged.
        double top = z.at(i, 0);
        for (int j = 0; j < v; j++)
            top = std::max(top, z.at(i, j));
        double s = 0;
        for (int j = 0; j < v; j++)
            s += std::exp(z.at(i, j) - top);
        loss -= z.at(i, w[i + 1]) - top - std::log(s);
    }
    return loss / len;
}

// Copies the parameters into doubles, so the caller can nudge them without touching the model.
// Doubles are needed for the differences taken later: near 1 a float has steps of about 1.2e-7,
// and the loss change caused by a nudge of 1e-5 would drown in rounding.
LMParams FromModel(T2TModel& m, int d, int v, int h, int nhead)
{
    LMParams P{d, v, h, nhead, {}};
    for (XTensor* t : Params(m)) {
        const float* f = static_cast<const float*>(t->data);
        P.p.emplace_back(f, f + t->unitNum);
    }
    return P;
}

} // namespace

/* With -nstep 3 -nstepcheckpoint 1 and plain descent, checkpoint 2 is checkpoint 1 moved
 * by -lr(u = 1) times the gradient of batch 2 (the second line). The gradient of the
 * mean cross entropy, by central differences of the double forward pass, must match:
 * the 2.0 gold taken literally would give (p - 2 onehot) / n at the logits instead. */
TEST(T2TTrainerGradient, OneStepMovesByTheMeanCrossEntropyGradient)
{
    TempDir dir;
    WriteText(dir.File("train.txt"), "1 3 5 2\n4 6 0 2 5\n3 3 1\n");
    // With a sentence limit and a word limit of 1, each line forms its own batch, and with one
    // checkpoint per step the files step.001 and step.002 enclose exactly the update made from the
    // second line.
    Args a(Tiny({"-nstep", "3", "-nstepcheckpoint", "1", "-lrate", "1", "-nwarmup", "1", "-sbatch", "1",
                 "-wbatch", "1"}));
    {
        T2TTrainer trainer;
        trainer.Init(a.argc(), a.argv());
        T2TModel model;
        model.InitModel(a.argc(), a.argv());
        testing::internal::CaptureStderr();
        trainer.Train(dir.File("train.txt").c_str(), "", dir.File("m").c_str(), &model);
        testing::internal::GetCapturedStderr();
    }
    // The comparison rests on the two files alone. Both models are built with the arguments used
    // for training, so their tensors have the shapes stored in the checkpoints.
    T2TModel before;
    T2TModel after;
    before.InitModel(a.argc(), a.argv());
    after.InitModel(a.argc(), a.argv());
    testing::internal::CaptureStderr();
    before.Read(dir.File("m.step.001").c_str());
    after.Read(dir.File("m.step.002").c_str());
    testing::internal::GetCapturedStderr();
    struct stat st;
    EXPECT_NE(0, stat(dir.File("m.step.003").c_str(), &st)); /* the step limit ends training first */

    // The schedule worked out for d = 4, a warm-up of 1 and u = 1: d^-0.5 = 0.5, times the smaller
    // of 2^-0.5 = 0.707 and 2 x 1^-1.5 = 2, gives 0.354. The decaying branch applies, as the
    // warm-up is already over.
    const double lr = 1.0 / std::sqrt(4.0) * std::min(std::pow(2.0, -0.5), 2.0);
    const std::vector<int> sentence = {4, 6, 0, 2, 5};
    // The arguments are width 4, vocabulary 7, hidden size 6 and 2 heads. P is changed and
    // restored during the loop, so it is not const; Q stays as read.
    LMParams P = FromModel(before, 4, 7, 6, 2);
    const LMParams Q = FromModel(after, 4, 7, 6, 2);
    int checked = 0;
    double largest = 0;
    for (size_t i = 0; i < P.p.size(); i++)
        for (size_t j = 0; j < P.p[i].size(); j++) {
            const double x = P.p[i][j];
            const double step = 1e-5;
            P.p[i][j] = x + step;
            const double up = RefLoss(P, sentence);
            P.p[i][j] = x - step;
            const double down = RefLoss(P, sentence);
            // The saved value is put back by assignment. Undoing the nudge by adding step again
            // could leave a rounding error that would then distort the gradients of the elements
            // that follow.
            P.p[i][j] = x;
            const double g = (up - down) / (2 * step);
            // Plain descent gives after = before - lr x gradient, so dividing the change by -lr
            // recovers the gradient the trainer used. The division by 0.354 also enlarges the
            // rounding of the two stored float values almost threefold, which the absolute part of
            // the tolerance has to absorb.
            const double moved = (Q.p[i][j] - x) / -lr;
            EXPECT_NEAR(g, moved, 3e-4 + 2e-3 * std::fabs(g)) << "parameter " << i << " element " << j;
            largest = std::max(largest, std::fabs(g));
            checked++;
        }
    // The count proves that no tensor was left out: 28 for the output weight, 24 + 6 + 24 + 4 for
    // the feed-forward part, 48 + 16 for attention, 16 for the two norms and 28 for the embeddings
    // make 194.
    EXPECT_EQ(194, checked);
    // Without this the loop could pass on nothing: if both the numeric gradient and the movement
    // were close to zero, each element would be within the tolerance.
    EXPECT_GT(largest, 0.05);
}

/* ---- rate schedule and updates ---- */

TEST(T2TTrainerUpdate, RateSchedule)
{
    // The schedule under test, with n = u + 1 and b the -lrbias value, is lrate x d^-0.5 x
    // min(n^-(0.5 + b), n x warmup^-(1.5 + b)).
    struct Case {
        std::vector<std::string> options;
        int u;
        double want;
    };
    // The first four cases follow one schedule: the first step, the tenth with ten times that
    // rate, step 4000 where the two branches meet (4000 x 4000^-1.5 = 4000^-0.5), and step 16000
    // on the decaying branch with half the peak rate. The last two show that the bias enters both
    // exponents: a warm-up of 10 with bias 0.5 rises by 10^-2 per step and reaches 10^-1 at step
    // 10, just where the decay n^-1 starts, so the curve has no jump.
    const std::vector<Case> cases = {
        {{"-d", "512", "-nwarmup", "4000"}, 0, std::pow(512.0, -0.5) * std::pow(4000.0, -1.5)},
        {{"-d", "512", "-nwarmup", "4000"}, 9, 10 * std::pow(512.0, -0.5) * std::pow(4000.0, -1.5)},
        {{"-d", "512", "-nwarmup", "4000"}, 3999, std::pow(512.0, -0.5) * std::pow(4000.0, -0.5)},
        {{"-d", "512", "-nwarmup", "4000"}, 15999, std::pow(512.0, -0.5) * std::pow(16000.0, -0.5)},
        {{"-d", "64", "-nwarmup", "10", "-lrate", "2"}, 1, 2 / 8.0 * 2 * std::pow(10.0, -1.5)},
        {{"-d", "64", "-nwarmup", "10", "-lrate", "2", "-lrbias", "0.5"},
         99,
         2 / 8.0 * std::pow(100.0, -1.0)},
        {{"-d", "64", "-nwarmup", "10", "-lrate", "2", "-lrbias", "0.5"}, 0, 2 / 8.0 * std::pow(10.0, -2.0)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"prog"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Args a(args);
        T2TTrainer t;
        t.Init(a.argc(), a.argv());
        EXPECT_NEAR(c.want, t.LearningRate(c.u), 1e-6 * c.want) << args.size() << " u=" << c.u;
    }
    // Checks the expected formula itself against a number worked out separately, so that a slip in
    // the expressions above would not go unnoticed.
    EXPECT_NEAR(1.747e-07, std::pow(512.0, -0.5) * std::pow(4000.0, -1.5), 1e-10);

    /* the printed rate of the final line is the last update's: u = 1 here, 2 / 8 x 2 x 10^-1.5 */
    TempDir dir;
    // Each line of three words gives two predictions, which makes the word=4 in the final line.
    WriteText(dir.File("train.txt"), "1 2 3\n4 5 6\n");
    const std::string err =
        RunMain(Tiny({"-train", dir.File("train.txt"), "-model", dir.File("m"), "-d", "64", "-nhead", "4",
                      "-nwarmup", "10", "-lrate", "2", "-nstep", "2"}));
    EXPECT_NE(std::string::npos, err.find("[INFO] lr=1.58e-02, elapsed=")) << err;
    EXPECT_NE(std::string::npos, err.find(", step=2, epoch=1, word=4, loss=")) << err;
}

/* -updatestep 2: an update after every second accepted batch, its rate that of the
 * updates done before it; skipped batches do not count towards the accumulation. The
 * rates here: u = 0 gives 2 / 2 x 10^-1.5 = 3.16e-02, u = 1 twice that. */
TEST(T2TTrainerUpdate, AccumulationOverAcceptedBatches)
{
    TempDir dir;
    WriteText(dir.File("lm.txt"), "1 2 3\n4 5 6\n1 3 5\n2 4 6\n");
    /* translation batches of two pairs: with losses, without (two-word targets), ... */
    WriteText(dir.File("mt.txt"), "3 4 ||| 1 5 2\n3 4 ||| 1 6 2\n3 4 ||| 1 2\n4 3 ||| 1 2\n"
                                  "3 4 ||| 1 5 2\n3 4 ||| 1 6 2\n3 4 ||| 1 2\n4 3 ||| 1 2\n");
    struct Case {
        std::vector<std::string> options;
        const char* want;
    };
    // The four language model cases count batches: after one batch there has been no update and
    // the rate prints as 0, the second batch brings the first update, the third only accumulates,
    // and the fourth brings the second update. In the translation case batches 2 and 4 have no
    // loss, so the accepted ones are 1 and 3 and a single update is made. If skipped batches
    // counted, a second update would follow at batch 4 and the rate would read 6.32e-02.
    const std::vector<Case> cases = {
        {{"-train", dir.File("lm.txt"), "-nstep", "1"}, "[INFO] lr=0.00e+00, "},
        {{"-train", dir.File("lm.txt"), "-nstep", "2"}, "[INFO] lr=3.16e-02, "},
        {{"-train", dir.File("lm.txt"), "-nstep", "3"}, "[INFO] lr=3.16e-02, "},
        {{"-train", dir.File("lm.txt"), "-nstep", "4"}, "[INFO] lr=6.32e-02, "},
        {{"-mt", "-train", dir.File("mt.txt"), "-nstep", "4"}, "[INFO] lr=3.16e-02, "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args =
            Tiny({"-model", dir.File("m"), "-updatestep", "2", "-nwarmup", "10", "-lrate", "2"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string err = RunMain(args);
        EXPECT_NE(std::string::npos, err.find(c.want)) << err;
    }
}

// Sets known gradients by hand, lets Update make one step, and compares the parameters with the
// rule worked out in double. Adam gets a second step, because in the first the moments start from
// zero and an error in how they decay would stay hidden.
TEST(T2TTrainerUpdate, PlainAndAdamSteps)
{
    for (bool adam : {false, true}) {
        SCOPED_TRACE(adam);
        std::vector<std::string> extra = {"-lrate", "1"};
        if (adam)
            extra.push_back("-adam");
        Args a(Tiny(extra));
        T2TTrainer t;
        t.Init(a.argc(), a.argv());
        T2TModel m;
        m.InitModel(a.argc(), a.argv());
        t.PrepareModel(&m);
        const std::vector<XTensor*> p = Params(m);
        std::vector<std::vector<double>> x0, g;
        for (size_t i = 0; i < p.size(); i++) {
            const std::vector<float> x = Floats(*p[i]);
            x0.emplace_back(x.begin(), x.end());
            std::vector<float> gv((size_t)p[i]->unitNum);
            for (size_t k = 0; k < gv.size(); k++)
                gv[k] = t2tref::Pattern((int)k, (int)i, 0.5F);
            // The parameter index serves as the salt, so each tensor gets its own gradient and an
            // update that pairs a parameter with another one's gradient would be noticed.
            p[i]->grad->SetData(gv.data(), (int)gv.size());
            g.emplace_back(gv.begin(), gv.end());
        }
        const float lr = 0.01F;
        t.Update(&m, lr);
        for (size_t i = 0; i < p.size(); i++) {
            const std::vector<float> x1 = Floats(*p[i]);
            for (size_t k = 0; k < x1.size(); k++) {
                double want;
                if (!adam) {
                    want = x0[i][k] - lr * g[i][k];
                }
                else {
                    // The bias corrections are folded into the rate and the epsilon: multiplying
                    // numerator and denominator of the usual step by sqrt(1 - beta2^t) leaves the
                    // raw moments in the fraction. For the first step e = 0.01 x 0.1414 / 0.1 =
                    // 0.01414, and with mo = 0.1 g and sqrt(v) = 0.1414 |g| the movement is very
                    // nearly 0.01, the rate itself, against the sign of g.
                    const double e = lr * std::sqrt(1 - 0.98) / (1 - 0.9);
                    const double eps = 1e-9 * std::sqrt(1 - 0.98);
                    const double mo = 0.1 * g[i][k], v = 0.02 * g[i][k] * g[i][k];
                    want = x0[i][k] - e * mo / (std::sqrt(v) + eps);
                }
                EXPECT_NEAR(want, x1[k], 1e-6 + 1e-6 * std::fabs(want)) << i << " " << k;
            }
            // Update has to leave the gradients at zero, or the next batches would be accumulated
            // on top of values already applied. This is also why the second step below has to set
            // them again.
            for (float v : Floats(*p[i]->grad))
                EXPECT_EQ(0.0F, v);
        }
        if (!adam)
            continue;
        /* the second update with the same gradient: the powers advance once more */
        for (size_t i = 0; i < p.size(); i++) {
            std::vector<float> gv(g[i].begin(), g[i].end());
            p[i]->grad->SetData(gv.data(), (int)gv.size());
            // The second step is measured from the parameters as they really stand after the
            // first, so the float error of the first update does not count against the second.
            const std::vector<float> x = Floats(*p[i]);
            x0[i].assign(x.begin(), x.end());
        }
        t.Update(&m, lr);
        for (size_t i = 0; i < p.size(); i++) {
            const std::vector<float> x2 = Floats(*p[i]);
            for (size_t k = 0; k < x2.size(); k++) {
                // The same gradient a second time gives mo = 0.9 x 0.1 g + 0.1 g = 0.19 g and v =
                // 0.98 x 0.02 g^2 + 0.02 g^2 = 0.0396 g^2, while the powers are now 0.81 and
                // 0.9604. The corrections 1 - 0.81 = 0.19 and 1 - 0.9604 = 0.0396 cancel these
                // factors, so the step is again close to lr in size.
                const double e = lr * std::sqrt(1 - 0.98 * 0.98) / (1 - 0.9 * 0.9);
                const double mo = 0.19 * g[i][k], v = 0.0396 * g[i][k] * g[i][k];
                const double want = x0[i][k] - e * mo / (std::sqrt(v) + 1e-9 * std::sqrt(1 - 0.98 * 0.98));
                EXPECT_NEAR(want, x2[k], 1e-6 + 1e-5 * std::fabs(want)) << i << " " << k;
            }
        }
    }
}

/* the Adam update in one pass gives the bytes of its steps by the library's operations,
   for the parameters, both moments and over two updates */
TEST(T2TTrainerUpdate, AdamInOnePassMatchesItsComposedSteps)
{
    Args a(Tiny({"-lrate", "1", "-adam"}));
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    t.PrepareModel(&m);
    const std::vector<XTensor*> p = Params(m);
    std::vector<std::vector<float>> want(p.size()), wantM(p.size()), wantV(p.size());
    // The expected state is copied from the trainer once, before the first update. From then on it
    // advances by the composed operations alone, so a deviation in the first step is carried on
    // and not hidden by a fresh copy.
    for (size_t i = 0; i < p.size(); i++) {
        want[i] = Floats(*p[i]);
        wantM[i] = Floats(*static_cast<XTensor*>(t.firstMoments.GetItem((int)i)));
        wantV[i] = Floats(*static_cast<XTensor*>(t.secondMoments.GetItem((int)i)));
    }
    for (int step = 0; step < 2; step++) {
        SCOPED_TRACE(step);
        const float lr = 0.01F;
        // The trainer stores the powers of the updates already done, so the power for the coming
        // step is one factor further. These values have to be read before the call of Update
        // below, which advances them.
        const float b1p = t.adamBeta1Power * t.adamBeta1;
        const float b2p = t.adamBeta2Power * t.adamBeta2;
        const float e = lr * sqrtf(1.0F - b2p) / (1.0F - b1p);
        const float delta = t.adamDelta * sqrtf(1.0F - b2p);
        for (size_t i = 0; i < p.size(); i++) {
            const int n = p[i]->unitNum;
            std::vector<float> gv((size_t)n);
            // Shifting the pattern by step gives the two updates different gradients. Each fifth
            // element is multiplied by zero, which yields -0 where the pattern is negative, so
            // zeros of both signs pass through the moments.
            for (int k = 0; k < n; k++)
                gv[(size_t)k] = t2tref::Pattern(k + step, (int)i, 0.5F) * (k % 5 == 0 ? 0.0F : 1.0F);
            p[i]->grad->SetData(gv.data(), n);
            /* the composed steps on copies */
            const int dims[1] = {n};
            support::TensorScope keep;
            XTensor* para = keep(vek::NewTensor(1, dims));
            XTensor* g = keep(vek::NewTensor(1, dims));
            XTensor* mo = keep(vek::NewTensor(1, dims));
            XTensor* v = keep(vek::NewTensor(1, dims));
            XTensor* s = keep(vek::NewTensor(1, dims));
            para->SetData(want[i].data(), n);
            g->SetData(gv.data(), n);
            mo->SetData(wantM[i].data(), n);
            v->SetData(wantV[i].data(), n);
            vek::_ScaleAndShiftMe(mo, t.adamBeta1, 0);
            vek::_Sum(mo, g, mo, 1.0F - t.adamBeta1);
            // The old second moment enters with the factor beta2 / (1 - beta2), and the next line
            // scales the whole sum by 1 - beta2. With 0.98 the factor is 49, and 49 x 0.02
            // restores 0.98. The detour has to stay: computing beta2 v + (1 - beta2) g^2 directly
            // is equal on paper but rounds differently, and the comparison is by bits.
            vek::_Multiply(g, g, v, t.adamBeta2 / (1.0F - t.adamBeta2), 0);
            vek::_ScaleAndShiftMe(v, 1.0F - t.adamBeta2, 0);
            // The root goes into the separate tensor s because v has to survive as the second
            // moment of the next update. From here s becomes in turn the root, the root plus
            // delta, and the quotient that is subtracted e times from the parameters.
            vek::_Power(v, s, 0.5F);
            vek::_ScaleAndShiftMe(s, 1.0F, delta);
            vek::_Div(mo, s, s, 0, 0);
            vek::_Sum(para, s, para, -e);
            want[i] = Floats(*para);
            wantM[i] = Floats(*mo);
            wantV[i] = Floats(*v);
        }
        t.Update(&m, lr);
        for (size_t i = 0; i < p.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(support::Bits(want[i]), support::Bits(Floats(*p[i])));
            EXPECT_EQ(support::Bits(wantM[i]),
                      support::Bits(Floats(*static_cast<XTensor*>(t.firstMoments.GetItem((int)i)))));
            EXPECT_EQ(support::Bits(wantV[i]),
                      support::Bits(Floats(*static_cast<XTensor*>(t.secondMoments.GetItem((int)i)))));
        }
    }
}

/* The Adam step's AVX2 loop against its plain loop, bit for bit, at lengths around the width of eight,
   over gradients and moments with zeros, signed zeros, tiny, huge and negative values; Update runs
   the AVX2 loop where the processor has it, checked above against the composed steps. */
TEST(T2TTrainerUpdate, AdamStepAvx2LoopGivesThePlainLoopsBytes)
{
    // The last argument of AdamStep selects the AVX2 loop, and on a processor without these
    // instructions running it would end the whole test program.
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2: the Adam step runs the plain loop only";
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0F, 1.0F);
    // The large values lie on both sides of an overflow: 3e18 squared is 9e36 and fits in a float,
    // while 2e19 squared is 4e38 and exceeds the largest float of about 3.4e38. The square of
    // 1e-30 vanishes to zero, and 1e-45 becomes the smallest subnormal float.
    const float special[] = {0.0F, -0.0F, 1e-30F, -1e-30F, 3e18F, -2e19F, 1e-45F};
    // The lengths 0, 1 and 7 leave no full group of eight, 8 is one group without a remainder, 9
    // adds a single element, and 31 is three groups and seven left over. At 31 the special
    // gradients fall on elements 0, 5, 10 and so on to 30, so each of the seven occurs once, the
    // last of them in the remainder.
    for (int num : {0, 1, 7, 8, 9, 31, 1000}) {
        SCOPED_TRACE(num);
        std::vector<float> para((size_t)num), g((size_t)num), m((size_t)num), v((size_t)num);
        for (int i = 0; i < num; i++) {
            para[(size_t)i] = u(rng);
            g[(size_t)i] = i % 5 == 0 ? special[(size_t)(i / 5) % 7] : u(rng);
            // The zeros of the two moments fall on multiples of 3 and 4. They coincide with a zero
            // gradient at element 0, where the root is zero and the denominator is just the small
            // constant.
            m[(size_t)i] = i % 3 == 0 ? 0.0F : 0.1F * u(rng);
            v[(size_t)i] = i % 4 == 0 ? 0.0F : std::fabs(0.01F * u(rng));
        }
        // The copies have to be taken before the first call, since AdamStep updates the parameters
        // and both moments in place. The gradient is shared by the two calls.
        std::vector<float> p2 = para, m2 = m, v2 = v;
        transformer::AdamStep(para.data(), g.data(), m.data(), v.data(), num, 0.9F, 0.98F, 1e-3F, 1e-9F,
                              false);
        transformer::AdamStep(p2.data(), g.data(), m2.data(), v2.data(), num, 0.9F, 0.98F, 1e-3F, 1e-9F,
                              true);
        EXPECT_EQ(support::Bits(para), support::Bits(p2));
        EXPECT_EQ(support::Bits(m), support::Bits(m2));
        EXPECT_EQ(support::Bits(v), support::Bits(v2));
    }
}

// Both helpers are checked on values small enough to follow by hand. The smoothed row and the
// rescaled gold are compared exactly, the rescaled output only closely, since it goes through exp
// and log.
TEST(T2TTrainerUpdate, LabelSmoothAndRescale)
{
    Args a({"prog"});
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    XTensor gold;
    vek::InitTensor2D(&gold, 1, 4);
    const float g[4] = {0, 2, 0, 0};
    gold.SetData(g, 4);
    XTensor smoothed;
    t.LabelSmooth(&gold, &smoothed, 0.2F);
    // With a factor of 0.2 over 4 classes each class receives 0.2 / 4 = 0.05, and the gold value
    // keeps 0.8 of its weight: 2 x 0.8 + 0.05 = 1.65. The row still sums to about 1.8 and not to
    // 1, because the gold is 2.
    EXPECT_EQ((std::vector<float>{0.05F, 1.65F, 0.05F, 0.05F}), Floats(smoothed));

    /* output log(p) becomes log(p / n), gold / n, n the padding's sum */
    XTensor out, gold3, padding;
    vek::InitTensor3D(&out, 1, 2, 2);
    vek::InitTensor3D(&gold3, 1, 2, 2);
    vek::InitTensor2D(&padding, 1, 2);
    const float o[4] = {std::log(0.25F), std::log(0.75F), std::log(0.5F), std::log(0.5F)};
    const float gg[4] = {0, 2, 2, 0};
    const float pd[2] = {1, 1};
    out.SetData(o, 4);
    gold3.SetData(gg, 4);
    padding.SetData(pd, 2);
    t.RescaleOutput(&out, &gold3, &padding);
    const std::vector<float> got = Floats(out);
    // The padding sums to 2, so each probability is halved: 0.25 becomes 0.125, 0.75 becomes 0.375
    // and 0.5 becomes 0.25. The gold values of 2 become 1 in the same way.
    const double want[4] = {0.125, 0.375, 0.25, 0.25};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(std::log(want[i]), got[i], 1e-6);
    EXPECT_EQ((std::vector<float>{0, 1, 1, 0}), Floats(gold3));
}

/* The padding of the output and its rescaling, each in one pass, against their steps by the library's
   operations on copies, bit for bit: rows of padding 1, 0 and other values, outputs that are NaN,
   infinite, -0 or floored, a zero row after the rescaling's exp, and a gold of smoothed values. */
TEST(T2TTrainerUpdate, PaddingAndRescalingInOnePassMatchTheirSteps)
{
    Args a({"prog"});
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float pads[] = {1, 0, 1, 1, 0, 0.5F, 1, -0.0F, 2, 1, 0, 1};
    const float special[] = {-0.0F, 0.0F, nan, -inf, inf, -20.0F, -1e-30F, -90.0F, -3e38F};
    const int rows = 12;
    const int len = 77;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-20.0F, 0.0F);
    std::vector<float> ov((size_t)rows * len), gv(ov.size());
    for (size_t i = 0; i < ov.size(); i++) {
        // The 924 elements hold 72 special values, one in thirteen. As 13 does not divide the row
        // length of 77, they move to other columns from row to row and meet different paddings.
        ov[i] = i % 13 == 0 ? special[(i / 13) % 9] : u(rng);
        gv[i] = i % 7 == 0 ? 2.0F : (i % 11 == 0 ? 0.01F : 0.0F);
    }
    /* a row whose values are all far below zero: its exp is zero */
    for (int j = 0; j < len; j++)
        ov[(size_t)2 * len + j] = -200.0F;
    // The output and gold under test keep their order of 3, while the expected ones are flattened
    // to 12 rows below. The padding is needed in a flat copy for the same reason, one value for
    // each row.
    support::TensorScope keep;
    const int shape[3] = {3, 4, len};
    const int padShape[2] = {3, 4};
    XTensor* out = keep(vek::NewTensor(3, shape));
    XTensor* gold = keep(vek::NewTensor(3, shape));
    XTensor* padding = keep(vek::NewTensor(2, padShape));
    XTensor* wantOut = keep(vek::NewTensor(3, shape));
    XTensor* wantGold = keep(vek::NewTensor(3, shape));
    XTensor* padding2 = keep(vek::NewTensor(1, &rows));
    for (XTensor* o : {out, wantOut})
        o->SetData(ov.data(), (int)ov.size());
    for (XTensor* g : {gold, wantGold})
        g->SetData(gv.data(), (int)gv.size());
    padding->SetData(pads, rows);

    /* the steps */
    wantOut->Reshape(rows, len);
    wantGold->Reshape(rows, len);
    vek::_CopyValues(padding, padding2);
    // The multiplication has to come before the shift. A row with padding 0 first becomes zero and
    // then -1e9, a value whose exp is zero; in the other order the shift itself would be
    // multiplied by 0 and lost.
    vek::_MultiplyDim(wantOut, padding2, wantOut, 0);
    // Turns padding p into the shift 1e9 p - 1e9: 0 for p = 1, which leaves the row alone, -1e9
    // for p = 0 and -5e8 for p = 0.5. The value 1e9 is exact in a float, so the shift for p = 1 is
    // exactly zero.
    vek::_ScaleAndShiftMe(padding2, 1e9F, -1e9F);
    vek::_SumDim(wantOut, padding2, wantOut, 0);
    // padding2 was overwritten by the shifts, so the padding has to be copied again before it can
    // scale the gold.
    vek::_CopyValues(padding, padding2);
    vek::_MultiplyDim(wantGold, padding2, wantGold, 0);
    t.PadOutput(out, gold, padding);
    EXPECT_EQ(support::Bits(Floats(*wantOut)), support::Bits(Floats(*out))) << "padded output";
    EXPECT_EQ(support::Bits(Floats(*wantGold)), support::Bits(Floats(*gold))) << "padded gold";

    // The sum counts fractional paddings as they are, here 8.5. Both sides go on from their padded
    // results, so the bits compared below cover PadOutput followed by RescaleOutput, the rescaled
    // rows of zero probability included, whose logarithm is minus infinity.
    const float count = vek::_ReduceSumAll(padding);
    vek::_ExpMe(wantOut);
    vek::_ScaleAndShiftMe(wantOut, 1.0F / count);
    vek::_LogMe(wantOut);
    vek::_ScaleAndShiftMe(wantGold, 1.0F / count);
    t.RescaleOutput(out, gold, padding);
    EXPECT_EQ(support::Bits(Floats(*wantOut)), support::Bits(Floats(*out))) << "rescaled output";
    EXPECT_EQ(support::Bits(Floats(*wantGold)), support::Bits(Floats(*gold))) << "rescaled gold";
}

/* the one pass over the products gives the bytes of the product tensor summed along its
   rows and as one flattened line by the library's reduction */
TEST(T2TTrainerUpdate, GetProbMatchesTheProductAndItsReductions)
{
    Args a({"prog"});
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-8.0F, 0.0F);
    for (const std::vector<int>& shape : {std::vector<int>{2, 3, 37}, std::vector<int>{1, 5, 1000}}) {
        SCOPED_TRACE(shape[2]);
        XTensor out, gold;
        vek::InitTensor(&out, 3, shape.data());
        vek::InitTensor(&gold, 3, shape.data());
        float* op = static_cast<float*>(out.data);
        float* gp = static_cast<float*>(gold.data);
        for (int i = 0; i < out.unitNum; i++) {
            op[i] = u(rng);
            // About two thirds of the gold values are zero, and the others are drawn from 0, 0.5,
            // 1, 1.5 and 2. As the outputs are not positive, a zero gold mostly gives a product of
            // -0, whose sign is visible in the compared bits.
            gp[i] = (rng() % 3 == 0) ? 0.5F * (float)(rng() % 5) : 0.0F;
        }
        /* products of -0 first in a row and alone in a row, an infinity against a zero gold
           (a NaN in the first shape's total), and a row that cancels to zero before more
           terms */
        op[0] = -1.0F;
        gp[0] = 0.0F;
        for (int j = 0; j < shape[2]; j++) {
            op[shape[2] + j] = -2.0F;
            gp[shape[2] + j] = 0.0F;
        }
        // The infinity is planted in the first shape alone. There the total is NaN, so it is the
        // second shape that shows the total to be right as an ordinary number.
        if (shape[2] == 37) {
            op[2 * shape[2] + 1] = -std::numeric_limits<float>::infinity();
            gp[2 * shape[2] + 1] = 0.0F;
        }
        op[3 * shape[2]] = -1.5F;
        gp[3 * shape[2]] = 1.0F;
        op[3 * shape[2] + 1] = 1.5F;
        gp[3 * shape[2] + 1] = 1.0F;
        op[3 * shape[2] + 2] = -3.0F;
        gp[3 * shape[2] + 2] = 0.0F;
        const int rows = out.unitNum / shape[2];
        XTensor probs;
        vek::InitTensor(&probs, &out);
        vek::_Multiply(&out, &gold, &probs);
        probs.Reshape(rows, shape[2]);
        XTensor wantRows, wantTotal;
        vek::InitTensor1D(&wantRows, rows);
        vek::InitTensor1D(&wantTotal, 1);
        vek::_ReduceSum(&probs, &wantRows, 1);
        // The total is taken by reducing the products as one long row, not by adding up the row
        // sums. Float addition depends on its order, so the two can differ in the last bits, and
        // GetProb has to reproduce the former.
        probs.Reshape(1, probs.unitNum);
        vek::_ReduceSum(&probs, &wantTotal, 1);

        XTensor gotRows;
        vek::InitTensor1D(&gotRows, rows);
        const float total = t.GetProb(&out, &gold, &gotRows);
        EXPECT_EQ(support::Bits(wantTotal.Get1D(0)), support::Bits(total));
        EXPECT_EQ(support::Bits(Floats(wantRows)), support::Bits(Floats(gotRows)));
        // The row sums are optional. Leaving them out must not change how the total is added up,
        // hence the comparison by bits.
        EXPECT_EQ(support::Bits(total), support::Bits(t.GetProb(&out, &gold, nullptr)));
    }
}

/* ---- checkpoints ---- */

TEST(T2TTrainerCheckpoint, NamesAndContents)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 30; i++)
        text += std::to_string(i % 7) + " " + std::to_string((i + 3) % 7) + " " +
                std::to_string((i + 5) % 7) + "\n";
    WriteText(dir.File("train.txt"), text);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> present, absent;
    };
    // A step checkpoint is not written for the step that reaches the limit, so an interval of 100
    // with 100 steps leaves no file, and an interval of 50 leaves step.050 but neither step.000
    // nor step.100. An epoch checkpoint needs a finished epoch: with 40 steps the limit is reached
    // during the second, so epoch.002 is absent.
    const std::vector<Case> cases = {
        {{"-nstep", "100", "-nstepcheckpoint", "100", "-nepoch", "9"}, {}, {"step.100"}},
        {{"-nstep", "100", "-nstepcheckpoint", "50", "-nepoch", "9"}, {"step.050"}, {"step.100", "step.000"}},
        {{"-nstep", "1000", "-nepoch", "2", "-epochcheckpoint"}, {"epoch.001", "epoch.002"}, {"epoch.003"}},
        {{"-nstep", "40", "-nepoch", "2", "-epochcheckpoint"}, {"epoch.001"}, {"epoch.002"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = Tiny({"-train", dir.File("train.txt"), "-model", dir.File("ck")});
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunMain(args);
        struct stat st;
        for (const std::string& n : c.present)
            EXPECT_EQ(0, stat(dir.File("ck." + n).c_str(), &st)) << n;
        for (const std::string& n : c.absent)
            EXPECT_NE(0, stat(dir.File("ck." + n).c_str(), &st)) << n;
        // The cases share one directory and one model name, so the checkpoints are removed after
        // each. Otherwise the epoch.002 of the third case would make the fourth fail. The rfind
        // call at position 0 tests for the prefix, which spares train.txt.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            if (entry.path().filename().string().rfind("ck.", 0) == 0)
                std::filesystem::remove(entry.path());
        }
    }

    /* the last epoch's checkpoint holds the trained parameters, the output weight first */
    Args a(Tiny({"-nstep", "1000", "-nepoch", "2", "-epochcheckpoint", "-sbatch", "4", "-wbatch", "8"}));
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    testing::internal::CaptureStderr();
    t.Train(dir.File("train.txt").c_str(), "", dir.File("ck").c_str(), &m);
    T2TModel back;
    back.InitModel(a.argc(), a.argv());
    back.Read(dir.File("ck.epoch.002").c_str());
    testing::internal::GetCapturedStderr();
    const std::vector<XTensor*> pm = Params(m), pb = Params(back);
    ASSERT_EQ(12u, pm.size());
    for (size_t i = 0; i < pm.size(); i++) {
        const std::vector<float> x = Floats(*pm[i]), y = Floats(*pb[i]);
        for (size_t k = 0; k < x.size(); k++)
            EXPECT_NEAR(x[k], y[k], 1e-6 * (1 + std::fabs(x[k])));
    }
    // A result of 0 from find means that the file begins with this header. Its shape, 4 x 7, is
    // width by vocabulary and belongs to the output weight. The next line then shows that the
    // parameters moved between the two epochs.
    EXPECT_EQ(0u, ReadText(dir.File("ck.epoch.002")).find("param: order=2 dimsize=4,7 dtype=X_FLOAT"));
    EXPECT_NE(ReadText(dir.File("ck.epoch.001")), ReadText(dir.File("ck.epoch.002")));
}

// Covers the entry's defaults: without -model the checkpoint gets a built-in name in the working
// directory, without -train the fresh model is tested, and without arguments the entry prints
// nothing to the error stream and returns 1.
TEST(T2TTrainerCheckpoint, DefaultNameAndTestWithoutTraining)
{
    TempDir dir;
    WriteText(dir.File("train.txt"), "1 2 3\n4 5 6\n");
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // The default name is relative, so the process moves into the temporary directory. The checks
    // made before it moves back are EXPECTs, which do not leave the test early; an ASSERT there
    // could strand the tests that follow in this directory.
    ASSERT_EQ(0, chdir(dir.path.c_str()));
    RunMain(Tiny({"-train", "train.txt", "-nstep", "100", "-epochcheckpoint"}));
    struct stat st;
    EXPECT_EQ(0, stat("checkpoint.model.epoch.001", &st));

    /* no -train: the fresh model scores the test file */
    int result = -1;
    const std::string err = RunMain(Tiny({"-test", "train.txt", "-output", "scores.txt"}), &result);
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::string::npos, err.find("training finished"));
    EXPECT_NE(std::string::npos, err.find("[INFO] test finished (took ")) << err;
    EXPECT_EQ(4, (int)Field(err, "word"));
    const std::vector<ScoreLine> scores = ReadScores(dir.File("scores.txt"));
    ASSERT_EQ(2u, scores.size());
    EXPECT_EQ((std::vector<int>{1, 2}), scores[0].ids);
    EXPECT_EQ((std::vector<int>{4, 5}), scores[1].ids);
    ExpectConsistentScores(scores, Field(err, "ppl"), 4);

    /* no arguments at all */
    EXPECT_EQ("", RunMain({}, &result));
    EXPECT_EQ(1, result);
}

/* ---- skipped batches and the test's edge cases ---- */

/* Two-word targets give no loss position: the loss per word is 0 / 0, every batch is
 * skipped, counted and marked, and no parameter moves. */
TEST(T2TTrainerSkip, BatchesWithoutLossAreSkipped)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 200; i++)
        text += std::to_string(3 + i % 4) + " 4 ||| 1 2\n";
    WriteText(dir.File("train.txt"), text);
    // The step limit is one beyond the checkpoint interval, since a checkpoint due at the limit
    // itself would not be written. Skipped batches still advance the step counter, or neither the
    // checkpoint nor the end of training would be reached this way.
    Args a(Tiny({"-mt", "-nstep", "101", "-nstepcheckpoint", "100", "-nepoch", "2"}));
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    testing::internal::CaptureStderr();
    // The initial parameters have to be dumped before training. The comparison at the end then
    // sets the text of two files against each other, which shows a change in any printed digit.
    m.Dump(dir.File("initial").c_str());
    t.Train(dir.File("train.txt").c_str(), "", dir.File("ck").c_str(), &m);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(", step=100, epoch=1, tword=0, sword=0, loss=")) << err;
    EXPECT_NE(std::string::npos, err.find(" (no update)\n")) << err;
    EXPECT_NE(std::string::npos, err.find("[INFO] lr=0.00e+00, ")) << err;
    EXPECT_NE(std::string::npos, err.find("skipped=101 and epoch=2)")) << err;
    EXPECT_EQ(ReadText(dir.File("initial")), ReadText(dir.File("ck.step.100")));
}

// A test file of blank lines has no words, so the perplexity would be exp of 0 / 0. The entry has
// to end normally with a message in place of the number, and the score file stays empty.
TEST(T2TTrainerSkip, TestFileWithoutWords)
{
    TempDir dir;
    WriteText(dir.File("empty.txt"), "\n\n");
    int result = -1;
    const std::string err =
        RunMain(Tiny({"-test", dir.File("empty.txt"), "-output", dir.File("scores.txt")}), &result);
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::string::npos, err.find("nan")) << err;
    EXPECT_NE(std::string::npos, err.find("word=0, and no ppl: the test file ")) << err;
    EXPECT_EQ("", ReadText(dir.File("scores.txt")));
}

/* ---- messages ---- */

TEST(T2TTrainerErrors, EveryMessage)
{
    using errorlines::DeathCase;
    TempDir dir;
    WriteText(dir.File("train.txt"), "1 2 3\n");
    WriteText(dir.File("test.txt"), "1 2 3\n");
    WriteText(dir.File("pairs.txt"), "1 2 ||| 3 4 5\n");
    const std::string pairs = dir.File("pairs.txt");
    const std::string train = dir.File("train.txt");
    const std::string test = dir.File("test.txt");
    // The link has another name than the test file but leads to the same one, so a comparison of
    // the two names as text would let it through.
    ASSERT_EQ(0, symlink(test.c_str(), dir.File("link.txt").c_str()));
    // Builds a fresh trainer and model from the arguments and hands them to run. Everything is set
    // up inside the case, so what is expected to end the process is the call in run, provided the
    // setup itself succeeds.
    auto trainer = [](std::vector<std::string> args, auto run) {
        Args a(args);
        T2TTrainer t;
        t.Init(a.argc(), a.argv());
        T2TModel m;
        m.InitModel(a.argc(), a.argv());
        run(t, m);
    };
    // The pair serves as one tensor of order 2 and one of order 3. By exchanging them, the two
    // order cases reach the check of the output and the check of the gold separately.
    XTensor flat, cube;
    vek::InitTensor2D(&flat, 2, 3);
    vek::InitTensor3D(&cube, 1, 2, 3);
    flat.SetZeroAll();
    cube.SetZeroAll();
    const std::vector<DeathCase> cases = {
        {"training file that cannot be opened",
         [&] {
             trainer(Tiny({}), [](T2TTrainer& t, T2TModel& m) { t.Train("/nonexistent/t", "", "m", &m); });
         },
         CheckLine("file", "cannot open training file!")},
        {"neither model kind",
         [&] {
             trainer(Tiny({}), [&](T2TTrainer& t, T2TModel& m) {
                 // The model is created as a language model and the flag is then cleared, which
                 // leaves it neither kind. The file passed in does exist, so the message about
                 // opening it cannot come first.
                 m.isLM = false;
                 t.Train(pairs.c_str(), "", dir.File("m").c_str(), &m);
             });
         },
         "\\[ERROR\\] \\(T2TTrainer\\.cpp line [0-9]+\\): Illegal model type!\n"},
        {"neither model kind in the test",
         [&] {
             trainer(Tiny({}), [&](T2TTrainer& t, T2TModel& m) {
                 m.isLM = false;
                 t.Test(pairs.c_str(), dir.File("out").c_str(), &m);
             });
         },
         "\\[ERROR\\] \\(T2TTrainer\\.cpp line [0-9]+\\): Illegal model type!\n"},
        {"output of order 2",
         [&] { trainer(Tiny({}), [&](T2TTrainer& t, T2TModel&) { t.RescaleOutput(&flat, &cube, &flat); }); },
         CheckLine("output->order == 3", "Wrong dimension number!")},
        {"gold of order 2",
         [&] { trainer(Tiny({}), [&](T2TTrainer& t, T2TModel&) { t.RescaleOutput(&cube, &flat, &flat); }); },
         CheckLine("gold->order == 3", "Wrong dimension number!")},
        {"smoothing above 1",
         [&] {
             trainer(Tiny({}), [&](T2TTrainer& t, T2TModel&) {
                 XTensor s;
                 t.LabelSmooth(&cube, &s, 1.5F);
             });
         },
         CheckLine("p >= 0 && p <= 1.0F", "Smoothing factor must be in range [0,1]")},
        {"test file that cannot be read",
         [&] {
             trainer(Tiny({}), [&](T2TTrainer& t, T2TModel& m) {
                 t.Test("/nonexistent/t", dir.File("o").c_str(), &m);
             });
         },
         CheckLine("file", "Cannot read the test file")},
        {"output file that cannot be opened",
         [&] {
             trainer(Tiny({}),
                     [&](T2TTrainer& t, T2TModel& m) { t.Test(test.c_str(), "/nonexistent/o", &m); });
         },
         CheckLine("ofile", "Cannot open the output file")},
        {"test output into the test file",
         [&] {
             trainer(Tiny({}), [&](T2TTrainer& t, T2TModel& m) { t.Test(test.c_str(), test.c_str(), &m); });
         },
         CheckLine("!IsSameFile(fn, ofn)", "The output file is the test file")},
        {"checkpoint name beyond its buffer",
         [&] {
             trainer(Tiny({}), [&](T2TTrainer& t, T2TModel& m) {
                 // The name alone is 1,048,570 characters and would fit. The added ".step.001"
                 // brings it to 1,048,579, beyond the limit of 1,048,575, so the check has to
                 // measure the complete name.
                 t.MakeCheckpoint(&m, "", std::string(1048570, 'a').c_str(), "step", 1);
             });
         },
         CheckLine("length >= 0 && length < MAX_NAME_LENGTH",
                   "The checkpoint name is too long (1,048,575 characters at most)")},
        /* the entry refuses an output that names an input before anything is written */
        {"entry: output is the test file",
         [&] {
             // A training file is given as well, so the refusal has to come from the entry in
             // Transformer.cpp before training starts. The same condition is checked once more
             // inside Test, for callers that do not go through the entry.
             Main(Tiny({"-train", train, "-test", test, "-output", test}));
         },
         CheckLine("!IsSameFile(outputFN.c_str(), testFN.c_str())", "The output file is the test file",
                   "Transformer.cpp")},
        {"entry: output is a link to the test file",
         [&] {
             Main(Tiny({"-test", test, "-output", dir.File("link.txt")}));
         },
         CheckLine("!IsSameFile(outputFN.c_str(), testFN.c_str())", "The output file is the test file",
                   "Transformer.cpp")},
        {"entry: output is the training file",
         [&] {
             Main(Tiny({"-train", train, "-test", test, "-output", train}));
         },
         CheckLine("trainFN.empty() || !IsSameFile(outputFN.c_str(), trainFN.c_str())",
                   "The output file is the training file", "Transformer.cpp")},
    };
    // Each case runs in a process of its own, so the parent's memory says nothing about what it
    // did. Files are shared, however, and the contents read below show whether a case had opened
    // an input for writing before it stopped.
    errorlines::ExpectDeaths(cases);
    /* nothing was truncated */
    EXPECT_EQ("1 2 3\n", ReadText(train));
    EXPECT_EQ("1 2 3\n", ReadText(test));
}
