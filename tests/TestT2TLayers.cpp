/*
 * Checks the embedding, layer normalization, feed-forward, attention and output layers of the
 * transformer against reference computations in double. A typical test gives options to InitModel,
 * overwrites the weights with repeatable patterns, fills an input tensor and runs Make. FromTensor
 * then hands the same weights and inputs to the reference, and ExpectNear compares the two
 * results. The patterns must be written after InitModel, which gives the weights their shapes and
 * initial values. Further tests cover default sizes, initial weight bounds, dropout and the
 * message of each failed check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ErrorLines.h"
#include "TestT2TReference.h"
#include "sample/transformer/T2TAttention.h"
#include "sample/transformer/T2TEmbedding.h"
#include "sample/transformer/T2TFNN.h"
#include "sample/transformer/T2TLN.h"
#include "sample/transformer/T2TOutput.h"

using namespace transformer;
using namespace t2tref;
using vek::XTensor;

namespace {

// Tolerance for the layers that chain several float operations. The embedding tests use a tighter
// 1e-6, and the log-softmax test a wider 1e-4.
const double kTol = 2e-5;

/* a float tensor of the shape with the values */
void Fill(XTensor& t, std::vector<int> shape, std::vector<float> values)
{
    // The shape has to be set before SetData, and its product must equal the number of values: {2,
    // 3, 5} goes with 30.
    vek::InitTensor(&t, (int)shape.size(), shape.data());
    t.SetData(values.data(), (int)values.size());
}

/* an X_INT tensor [rows, cols] of word ids */
void FillIds(XTensor& t, int rows, int cols, std::vector<int> ids)
{
    const int sizes[2] = {rows, cols};
    // The type must be named here; the call in Fill leaves it out and gets a float tensor.
    vek::InitTensor(&t, 2, sizes, vek::X_INT);
    t.SetData(ids.data(), (int)ids.size());
}

/* the additive mask [nhead, batch, lq, lk] of allowed(i, j) per sequence */
void FillMask(XTensor& mask, int nhead, const std::vector<Mat>& allowed)
{
    // The sizes come from the first sequence, so all matrices in allowed must have its shape and
    // the list must not be empty.
    const int batch = (int)allowed.size(), lq = allowed[0].r, lk = allowed[0].c;
    std::vector<float> v;
    // Heads are the outermost dimension, so the masks of the whole batch are repeated for each
    // head. With 2 heads, 2 sequences and 3 x 3 matrices there are 36 values, and those of the
    // second head start at 18.
    for (int h = 0; h < nhead; h++)
        for (int b = 0; b < batch; b++)
            for (double a : allowed[b].v)
                v.push_back(a != 0 ? 0.0F : -1e9F);
    // The mask is added to the attention scores before the softmax: 0 leaves a score as it is,
    // while -1e9 drives its exponential to 0 in float, so the position gets no weight.
    Fill(mask, {nhead, batch, lq, lk}, v);
}

// Gives layer inputs as a plain vector, so that a test can change single values before filling a
// tensor. Callers use a different salt for each tensor, which keeps inputs and weights apart.
std::vector<float> PatternValues(int n, int salt, float scale)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; i++)
        v[i] = Pattern(i, salt, scale);
    return v;
}

// Builds a pattern for a whole error line, anchored at both ends so that no other output may
// surround it. The source line number matches any digits. The three arguments go in unescaped, so
// callers must escape dots and brackets themselves, as in "T2TOutput\\.cpp".
std::string Line(const char* file, const char* cond, const char* msg)
{
    return std::string("^\\[ERROR\\] calling '") + cond + "' \\(" + file + " line [0-9]+\\): " + msg + "\n$";
}

} // namespace

// The first two positions written out by hand. Sines fill the first half of a row and cosines the
// second, so position 0 is 0, 0, 1, 1. Width 4 has two rates, 1 and 1/10000, which position 1
// shows as sin(1), sin(1/10000), cos(1), cos(1/10000).
TEST(T2TEmbedder, PositionTableFirstValuesForSmallWidth)
{
    T2TEmbedder e;
    e.MakePosEmbedding(4, 4, 3);
    ASSERT_EQ(2, e.posTable.order);
    EXPECT_EQ(3, e.posTable.dimSize[0]);
    EXPECT_EQ(4, e.posTable.dimSize[1]);
    const float want[8] = {0,
                           0,
                           1,
                           1,
                           (float)std::sin(1.0),
                           (float)std::sin(1.0 / 10000),
                           (float)std::cos(1.0),
                           (float)std::cos(1.0 / 10000)};
    // i runs over the table row by row: i = 5 is row 1, column 1.
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(want[i], e.posTable.Get2D(i / 4, i % 4)) << i;
}

TEST(T2TEmbedder, PositionTableAgainstTheFormula)
{
    const struct {
        // The embedding size sets the number of columns and d the rates, so the two are varied
        // apart. Size 7 has three sine and three cosine columns, which leaves column 6 without a
        // value.
        int eSize, d, length;
    } rows[] = {{6, 6, 9}, {7, 8, 5}, {16, 512, 30}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.eSize);
        T2TEmbedder e;
        e.MakePosEmbedding(r.eSize, r.d, r.length);
        // The reference takes the length first, while MakePosEmbedding takes it last.
        ExpectNear(PositionTable(r.length, r.eSize, r.d), e.posTable, 1e-6);
        /* an odd size leaves the last column 0 */
        if (r.eSize % 2 == 1) {
            for (int pos = 0; pos < r.length; pos++)
                EXPECT_EQ(0.0F, e.posTable.Get2D(pos, r.eSize - 1));
        }
    }
}

TEST(T2TEmbedder, ScaledWordRowsPlusPositions)
{
    // No "-esize" is given, so the embedding size has to follow "-d".
    Args a({"prog", "-vsize", "5", "-d", "4", "-maxlen", "6"});
    T2TEmbedder e;
    e.InitModel(a.argc(), a.argv(), -1, nullptr, true);
    EXPECT_EQ(5, e.vSize);
    EXPECT_EQ(4, e.eSize);
    EXPECT_EQ(6, e.maxLength);
    FillPattern(e.embeddingWeight, 1, 0.8F);

    XTensor ids;
    // Holds the lowest id 0, the highest id 4 and a repeated 3; id 0 gets its own table row like
    // any other word.
    const std::vector<int> idv = {1, 4, 0, 3, 3, 2};
    FillIds(ids, 2, 3, idv);
    XTensor out = e.Make(ids);
    ASSERT_EQ(3, out.order);
    EXPECT_EQ(2, out.dimSize[0]);
    EXPECT_EQ(3, out.dimSize[1]);
    EXPECT_EQ(4, out.dimSize[2]);

    const Mat table = FromTensor(e.embeddingWeight), pos = PositionTable(6, 4, 4);
    // One row per word, both sequences below each other. The word vector is scaled by sqrt(4) = 2,
    // and i % 3 restarts the positions with each sequence: i = 4 is the second word of the second
    // sequence, so it is twice table row 3 plus position row 1.
    Mat want(6, 4);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 4; j++)
            want.at(i, j) = table.at(idv[i], j) * 2.0 + pos.at(i % 3, j);
    ExpectNear(want, out, 1e-6);
}

TEST(T2TEmbedder, SequenceOneShorterThanTheTablePasses)
{
    Args a({"prog", "-vsize", "5", "-d", "4", "-maxlen", "4"});
    T2TEmbedder e;
    // The last argument false makes the embedder read "-vsizetgt" instead of "-vsize". InitModel
    // accepts the absent size and leaves -1; the second call on the same object then picks up 5.
    e.InitModel(a.argc(), a.argv(), -1, nullptr, false);
    EXPECT_EQ(-1, e.vSize); /* the target vocabulary was not given */
    Args b({"prog", "-vsizetgt", "5", "-d", "4", "-maxlen", "4"});
    e.InitModel(b.argc(), b.argv(), -1, nullptr, false);
    EXPECT_EQ(5, e.vSize);
    XTensor ids;
    // The length must stay strictly below "-maxlen": 3 words pass with a limit of 4, and 4 words
    // would not.
    FillIds(ids, 1, 3, {0, 1, 2});
    XTensor out = e.Make(ids);
    EXPECT_EQ(3, out.dimSize[1]);
}

// A gain of 1 and a bias of 0 leave the normalized values unchanged until training moves them.
TEST(T2TLN, InitialGainAndBias)
{
    Args a({"prog", "-d", "6"});
    T2TLN ln;
    ln.InitModel(a.argc(), a.argv());
    ASSERT_EQ(6, ln.d);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(1.0F, ln.gain.Get1D(i));
        EXPECT_EQ(0.0F, ln.bias.Get1D(i));
    }
}

TEST(T2TLN, RandomRowsAgainstTheReference)
{
    Args a({"prog", "-d", "5"});
    T2TLN ln;
    ln.InitModel(a.argc(), a.argv());
    // With the initial gain and bias, a layer that skipped or swapped them could go unnoticed, so
    // both get uneven values.
    FillPattern(ln.gain, 2, 1.5F);
    FillPattern(ln.bias, 3, 0.5F);
    XTensor x;
    Fill(x, {2, 3, 5}, PatternValues(30, 4, 2.0F));
    XTensor y = ln.Make(x);
    // The 2 x 3 positions are read as 6 rows of 5, since each position is normalized by its own
    // mean and deviation.
    ExpectNear(LayerNorm(FromTensor(x, 6, 5), FromTensor(ln.gain), FromTensor(ln.bias)), y, kTol);
}

// A row of equal values has variance 0, and nothing is added to it before the division, so the
// result is not finite. The test also shows that this stays within the row.
TEST(T2TLN, ConstantRowIsNotFinite)
{
    Args a({"prog", "-d", "3"});
    T2TLN ln;
    ln.InitModel(a.argc(), a.argv());
    XTensor x;
    Fill(x, {2, 3}, {2, 2, 2, 1, 2, 4});
    XTensor y = ln.Make(x);
    for (int j = 0; j < 3; j++)
        EXPECT_FALSE(std::isfinite(y.Get2D(0, j))) << j;
    // Takes one row starting at row 1, {1, 2, 4}, and compares it with y from offset 3, behind the
    // three values of the constant row.
    ExpectNear(LayerNorm(Rows(FromTensor(x), 1, 1), FromTensor(ln.gain), FromTensor(ln.bias)), y, kTol, 3);
}

TEST(T2TFNN, AgainstTheReference)
{
    // The hidden size differs from the width, so a transposed or swapped weight matrix would not
    // fit.
    Args a({"prog", "-d", "4", "-fnnh", "6", "-dropoutfnn", "0.5"});
    T2TFNN f;
    f.InitModel(a.argc(), a.argv());
    EXPECT_EQ(4, f.inSize);
    EXPECT_EQ(4, f.outSize);
    EXPECT_EQ(6, f.hSize);
    FillPattern(f.w1, 5, 0.9F);
    FillPattern(f.b1, 6, 0.3F);
    FillPattern(f.w2, 7, 0.9F);
    FillPattern(f.b2, 8, 0.3F);
    XTensor x;
    Fill(x, {2, 3, 4}, PatternValues(24, 9, 1.0F));
    /* not training: no dropout whatever the probability */
    XTensor y = f.Make(x, false);
    ExpectNear(FeedForward(FromTensor(x, 6, 4), FromTensor(f.w1), FromTensor(f.b1), FromTensor(f.w2),
                           FromTensor(f.b2)),
               y, kTol);
}

TEST(T2TFNN, HiddenSizeDefaultsToFourTimesTheWidth)
{
    Args a({"prog", "-d", "3"});
    T2TFNN f;
    f.InitModel(a.argc(), a.argv());
    EXPECT_EQ(12, f.hSize);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(0.0F, f.b1.Get1D(i));
    // The initial weights lie within sqrt(6 / (inputs + outputs)), here sqrt(6 / (3 + 12)) =
    // 0.632.
    const float bound = sqrtf(6.0F / 15.0F);
    for (int i = 0; i < f.w1.unitNum; i++)
        EXPECT_LE(std::fabs(static_cast<float*>(f.w1.data)[i]), bound);
}

namespace {

/* a self-attention layer of width 4 and 2 heads with literal weights */
struct SelfAttention {
    // A dropout of 0.9 would change the output strongly, so the inference tests would notice if it
    // were applied.
    Args args{{"prog", "-d", "4", "-nhead", "2", "-dropoutatt", "0.9"}};
    T2TAttention att;
    explicit SelfAttention(bool masked)
    {
        att.InitModel(args.argc(), args.argv(), masked, 0);
        FillPattern(att.fusedWeight, 10, 0.7F);
        FillPattern(att.outWeight, 11, 0.7F);
    }
    // Computes the expected output of one sequence. FromTensor starts at value seq * len * 4, so
    // sequence 1 of length 3 begins at 12. The fused weight has 12 columns: 0 to 3 project the
    // queries, 4 to 7 the keys and 8 to 11 the values. x is passed twice because queries and keys
    // come from the same input.
    Mat Reference(const XTensor& x, int seq, int len, const Mat& allowed)
    {
        const Mat fused = FromTensor(att.fusedWeight);
        return Attention(FromTensor(x, len, 4, seq * len * 4), FromTensor(x, len, 4, seq * len * 4),
                         Columns(fused, 0, 4), Columns(fused, 4, 4), Columns(fused, 8, 4),
                         FromTensor(att.outWeight), 2, allowed);
    }
};

} // namespace

TEST(T2TAttention, SelfAttentionWithACausalMask)
{
    SelfAttention s(true);
    EXPECT_EQ(4, s.att.d);
    EXPECT_EQ(4, s.att.dk);
    EXPECT_EQ(4, s.att.dv);
    EXPECT_EQ(2, s.att.nhead);
    XTensor x, mask;
    Fill(x, {2, 3, 4}, PatternValues(24, 12, 1.2F));
    FillMask(mask, 2, {Causal(3), Causal(3)});
    XTensor y = s.att.Make(x, x, x, mask, false, true);
    ASSERT_EQ(3, y.order);
    EXPECT_EQ(4, y.dimSize[2]);
    // Each sequence has its own reference and its own 3 x 4 = 12 values of y, so mixing between
    // the sequences of a batch would show.
    for (int seq = 0; seq < 2; seq++)
        ExpectNear(s.Reference(x, seq, 3, Causal(3)), y, kTol, seq * 12);
}

TEST(T2TAttention, SelfAttentionWithAPaddingMask)
{
    SelfAttention s(true);
    XTensor x, mask;
    Fill(x, {2, 3, 4}, PatternValues(24, 13, 1.2F));
    // The flags mark the keys that may be read and are repeated for all 3 query rows. The two
    // sequences differ, so applying the mask of one to the other would fail.
    const Mat a0 = FromPadding({1, 1, 0}, 3), a1 = FromPadding({1, 0, 0}, 3);
    FillMask(mask, 2, {a0, a1});
    XTensor y = s.att.Make(x, x, x, mask, false, true);
    ExpectNear(s.Reference(x, 0, 3, a0), y, kTol, 0);
    ExpectNear(s.Reference(x, 1, 3, a1), y, kTol, 12);
}

TEST(T2TAttention, UnmaskedLayerIgnoresTheMask)
{
    SelfAttention s(false);
    XTensor x, mask;
    Fill(x, {1, 3, 4}, PatternValues(12, 14, 1.2F));
    FillMask(mask, 2, {Causal(3)});
    XTensor y = s.att.Make(x, x, x, mask, false, true);
    // The causal mask is still passed to the layer, but the reference allows all nine pairs; they
    // agree only if the layer leaves the mask out.
    Mat all(3, 3);
    for (double& e : all.v)
        e = 1;
    ExpectNear(s.Reference(x, 0, 3, all), y, kTol);
}

TEST(T2TAttention, SelfAttentionReadsOnlyItsFirstInput)
{
    SelfAttention s(true);
    XTensor x, other, mask;
    Fill(x, {1, 3, 4}, PatternValues(12, 15, 1.2F));
    // Values from another pattern at a larger scale: using them as query or value would change y2,
    // which must equal y1 exactly.
    Fill(other, {1, 3, 4}, PatternValues(12, 16, 5.0F));
    FillMask(mask, 2, {Causal(3)});
    XTensor y1 = s.att.Make(x, x, x, mask, false, true);
    XTensor y2 = s.att.Make(x, other, other, mask, false, true);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(static_cast<float*>(y1.data)[i], static_cast<float*>(y2.data)[i]);
}

TEST(T2TAttention, EncoderDecoderAttentionGivesPaddedKeysNoWeight)
{
    Args args({"prog", "-d", "4", "-nhead", "2"});
    T2TAttention att;
    // This layer uses the separate key, query and value weights; the fused weight belongs to
    // self-attention.
    att.InitModel(args.argc(), args.argv(), true, 0);
    FillPattern(att.keyWeight, 17, 0.7F);
    FillPattern(att.queryWeight, 18, 0.7F);
    FillPattern(att.valueWeight, 19, 0.7F);
    FillPattern(att.outWeight, 20, 0.7F);

    /* two queries over three encoder positions, the last one padding holding large
     * values: any weight on it would show in the output */
    XTensor enc, dec, mask;
    std::vector<float> ev = PatternValues(12, 21, 1.0F);
    for (int j = 8; j < 12; j++)
        ev[j] = 1000.0F;
    Fill(enc, {1, 3, 4}, ev);
    Fill(dec, {1, 2, 4}, PatternValues(8, 22, 1.0F));
    const Mat allowed = FromPadding({1, 1, 0}, 2);
    FillMask(mask, 2, {allowed});
    // The inputs are given in the order key, query, value, unlike the reference, which takes the
    // query side first. The output has one row per query, hence 2 positions and not 3.
    XTensor y = att.Make(enc, dec, enc, mask, false, false);
    ASSERT_EQ(2, y.dimSize[1]);
    /* the reference leaves the padded key out entirely */
    const Mat want =
        Attention(FromTensor(dec, 2, 4), Rows(FromTensor(enc, 3, 4), 0, 2), FromTensor(att.queryWeight),
                  FromTensor(att.keyWeight), FromTensor(att.valueWeight), FromTensor(att.outWeight), 2,
                  FromPadding({1, 1}, 2));
    ExpectNear(want, y, kTol);
}

TEST(T2TAttention, InitialWeightsWithinTheirBounds)
{
    Args args({"prog", "-d", "8", "-nhead", "4"});
    T2TAttention att;
    att.InitModel(args.argc(), args.argv(), false, 0);
    // The bound is again sqrt(6 / (rows + columns)): 6 / 16 gives 0.612 for the square weights.
    // The fused weight is drawn as one 8 x 24 matrix, so its bound is the smaller sqrt(6 / 32) =
    // 0.433.
    const struct {
        const XTensor* t;
        int rows, cols;
        float bound;
    } rows[] = {
        {&att.keyWeight, 8, 8, sqrtf(6.0F / 16.0F)},    {&att.queryWeight, 8, 8, sqrtf(6.0F / 16.0F)},
        {&att.valueWeight, 8, 8, sqrtf(6.0F / 16.0F)},  {&att.outWeight, 8, 8, sqrtf(6.0F / 16.0F)},
        {&att.fusedWeight, 8, 24, sqrtf(6.0F / 32.0F)},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.rows, r.t->dimSize[0]);
        EXPECT_EQ(r.cols, r.t->dimSize[1]);
        for (int i = 0; i < r.t->unitNum; i++)
            EXPECT_LE(std::fabs(static_cast<float*>(r.t->data)[i]), r.bound);
    }
}

TEST(T2TOutput, LogSoftmaxWithItsFloor)
{
    Args args({"prog", "-vsizetgt", "5", "-d", "4"});
    T2TOutput out;
    out.InitModel(args.argc(), args.argv());
    EXPECT_EQ(5, out.vSize);
    EXPECT_EQ(4, out.hSize);
    FillPattern(out.outputWeight, 23, 1.0F);
    XTensor x;
    std::vector<float> xv = PatternValues(8, 24, 1.0F);
    /* a row of large inputs pushes some log-probabilities below -20 */
    for (int j = 4; j < 8; j++)
        xv[j] *= 40.0F;
    Fill(x, {1, 2, 4}, xv);
    XTensor y;
    out.Make(x, y);
    const Mat want = LogSoftmax(MatMul(FromTensor(x, 2, 4), FromTensor(out.outputWeight)));
    int floored = 0;
    // Counts the entries sitting exactly on the floor of -20. Without at least one, the comparison
    // would pass without having tested the floor.
    for (double e : want.v)
        floored += e == -20.0;
    EXPECT_GT(floored, 0);
    ExpectNear(want, y, 1e-4);
    // The form that returns its result must agree exactly with the one that writes to y, over 2
    // positions x 5 words = 10 values.
    XTensor z = out.Make(x);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(static_cast<float*>(y.data)[i], static_cast<float*>(z.data)[i]);
}

TEST(T2TLayerErrors, EveryMessage)
{
    using errorlines::DeathCase;
    // Each case builds its own layer, because the failing check ends the process. Some checks sit
    // in InitModel and others only in Make, so a case goes just as far as its message needs.
    const std::vector<DeathCase> cases = {
        {"word ids of order 1",
         [] {
             Args a({"prog", "-vsize", "5", "-d", "4"});
             T2TEmbedder e;
             e.InitModel(a.argc(), a.argv());
             XTensor ids;
             const int n = 3;
             vek::InitTensor(&ids, 1, &n, vek::X_INT);
             e.Make(ids);
         },
         Line("T2TEmbedding\\.cpp", "input\\.order > 1", "Wrong input tensor size!")},
        {"a sequence as long as the table",
         [] {
             Args a({"prog", "-vsize", "5", "-d", "4", "-maxlen", "3"});
             T2TEmbedder e;
             e.InitModel(a.argc(), a.argv());
             XTensor ids;
             FillIds(ids, 1, 3, {0, 1, 2});
             e.Make(ids);
         },
         Line("T2TEmbedding\\.cpp", "input\\.dimSize\\[input\\.order - 1\\] < maxLength",
              "The sequence is too long!")},
        {"no vocabulary",
         [] {
             // InitModel accepts the absent vocabulary size here; the check comes only with Make.
             Args a({"prog", "-d", "4"});
             T2TEmbedder e;
             e.InitModel(a.argc(), a.argv());
             XTensor ids;
             FillIds(ids, 1, 2, {0, 1});
             e.Make(ids);
         },
         Line("T2TEmbedding\\.cpp", "vSize > 0", "set vocabulary size by \"-vsize\"")},
        {"no embedding size",
         [] {
             Args a({"prog", "-vsize", "5", "-d", "4"});
             T2TEmbedder e;
             e.InitModel(a.argc(), a.argv());
             // The size falls back to "-d", so leaving the option out cannot produce this error
             // and the field is set to 0 by hand.
             e.eSize = 0;
             XTensor ids;
             FillIds(ids, 1, 2, {0, 1});
             e.Make(ids);
         },
         Line("T2TEmbedding\\.cpp", "eSize > 0", "set embedding size by \"-esize\"")},
        /* the output layer of a model without a target vocabulary would have no data */
        {"output layer without -vsizetgt",
         [] {
             // Only the source vocabulary is given. Unlike the embedder, the output layer refuses
             // the absent size already in InitModel.
             Args a({"prog", "-vsize", "5", "-d", "4"});
             T2TOutput o;
             o.InitModel(a.argc(), a.argv());
         },
         Line("T2TOutput\\.cpp", "vSize > 0", "set vocabulary size by \"-vsizetgt\"")},
        /* the position formula divides by d - 2 */
        {"width 2 in the position formula",
         [] {
             // InitModel builds the position table, so the zero divisor d - 2 is caught before any
             // input is seen.
             Args a({"prog", "-vsize", "5", "-d", "2"});
             T2TEmbedder e;
             e.InitModel(a.argc(), a.argv());
         },
         Line("T2TEmbedding\\.cpp", "d > 2", "set \"-d\" above 2")},
        {"width 2 given to the table directly",
         [] {
             T2TEmbedder e;
             e.MakePosEmbedding(4, 2, 3);
         },
         Line("T2TEmbedding\\.cpp", "d > 2", "set \"-d\" above 2")},
        {"width the heads do not divide",
         [] {
             // 6 % 4 leaves 2, so the width cannot be split evenly among the heads.
             Args a({"prog", "-d", "6", "-nhead", "4"});
             T2TAttention att;
             att.InitModel(a.argc(), a.argv(), false, 0);
         },
         Line("T2TAttention\\.cpp", "nhead > 0 && d > 0 && d % nhead == 0",
              "set \"-d\" to a multiple of \"-nhead\"")},
        {"no heads",
         [] {
             // The condition tests nhead > 0 first, so the remainder is never taken with a divisor
             // of 0.
             Args a({"prog", "-d", "6", "-nhead", "0"});
             T2TAttention att;
             att.InitModel(a.argc(), a.argv(), false, 0);
         },
         Line("T2TAttention\\.cpp", "nhead > 0 && d > 0 && d % nhead == 0",
              "set \"-d\" to a multiple of \"-nhead\"")},
        /* gather would read outside the word table */
        {"word id beyond the vocabulary",
         [] {
             Args a({"prog", "-vsize", "5", "-d", "4"});
             T2TEmbedder e;
             e.InitModel(a.argc(), a.argv());
             XTensor ids;
             // Five words have the ids 0 to 4, so 5 is the first one outside.
             FillIds(ids, 1, 2, {0, 5});
             e.Make(ids);
         },
         "^\\[ERROR\\] calling 'IndicesInRange.*' \\(Gather\\.cpp line [0-9]+\\): Index is out of scope!\n$"},
        {"negative word id",
         [] {
             Args a({"prog", "-vsize", "5", "-d", "4"});
             T2TEmbedder e;
             e.InitModel(a.argc(), a.argv());
             XTensor ids;
             FillIds(ids, 1, 2, {-1, 0});
             e.Make(ids);
         },
         "^\\[ERROR\\] calling 'IndicesInRange.*' \\(Gather\\.cpp line [0-9]+\\): Index is out of scope!\n$"},
    };
    errorlines::ExpectDeaths(cases);
}

TEST(T2TDropoutInLayers, OnlyInTrainingAndOnlyWhenAsked)
{
    SelfAttention s(true);
    Args fa({"prog", "-d", "4", "-fnnh", "6", "-dropoutfnn", "0.5"});
    T2TFNN f;
    f.InitModel(fa.argc(), fa.argv());
    FillPattern(f.b1, 30, 0.3F);
    XTensor x, mask;
    Fill(x, {2, 3, 4}, PatternValues(24, 31, 1.2F));
    FillMask(mask, 2, {Causal(3), Causal(3)});

    /* inference draws nothing from the random generator */
    srand(77);
    const int first = rand();
    srand(77);
    XTensor a0 = s.att.Make(x, x, x, mask, false, true);
    XTensor f0 = f.Make(x, false);
    EXPECT_EQ(first, rand());

    /* training with dropout changes the results; training without it does not */
    XTensor a1 = s.att.Make(x, x, x, mask, true, true);
    XTensor f1 = f.Make(x, true);
    EXPECT_FALSE(a1.CheckData(a0.data, a0.unitNum));
    EXPECT_FALSE(f1.CheckData(f0.data, f0.unitNum));
    // The probability is set to 0 while the training flag stays true, so the equal results below
    // show that the flag alone changes nothing.
    s.att.dropoutP = 0;
    f.dropoutP = 0;
    XTensor a2 = s.att.Make(x, x, x, mask, true, true);
    XTensor f2 = f.Make(x, true);
    EXPECT_TRUE(a2.CheckData(a0.data, a0.unitNum));
    EXPECT_TRUE(f2.CheckData(f0.data, f0.unitNum));
}
