/*
 * Checks a transformer model by recomputing its results with a small reference implementation and
 * comparing the two. Helpers build an option list and fill parameters and inputs with fixed
 * values. They also rebuild the embedding, attention, normalisation and feed-forward steps for one
 * sequence at a time from the model's own weights. The tests go from parameter lists, defaults and
 * masks to whole forward passes, pool sizes, saving and loading, and gradients against finite
 * differences. The last test runs wrong options and wrong files and matches the error text with
 * which the process ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "TestT2TReference.h"
#include "network/XNet.h"
#include "sample/transformer/T2TModel.h"
#include "tensor/function/LogSoftmax.h"

using namespace transformer;
using namespace t2tref;
using vek::XList;
using vek::XTensor;

namespace {

// Largest difference allowed between the float output of the model and the reference result in the
// forward tests.
const double kTol = 1e-4;

/* the options of a small model; extra ones are appended */
std::vector<std::string> Small(std::vector<std::string> extra)
{
    // Source vocabulary 7, target vocabulary 6, width 4, 2 heads. The sizes differ where they can,
    // so that a swapped dimension shows up in an output shape.
    std::vector<std::string> a = {"prog",   "-vsize", "7",     "-vsizetgt", "6",       "-d", "4",
                                  "-nhead", "2",      "-fnnh", "6",         "-maxlen", "10"};
    // Extra options may repeat one given above, as "-vsizetgt 7" does; the tests then expect the
    // later value to hold, so the extras must stay at the end.
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// Returns the parameters in the order of GetParams, which FillParams, the dump test and the
// gradient test all index by. The pointers refer to tensors inside the model and are valid only
// while it lives.
std::vector<XTensor*> Params(T2TModel& m)
{
    // 10 is only the starting capacity; the larger models here put up to 55 entries in the list.
    XList list(10);
    m.GetParams(list);
    std::vector<XTensor*> v;
    for (int i = 0; i < list.count; i++)
        v.push_back(static_cast<XTensor*>(list.GetItem(i)));
    return v;
}

/* every parameter filled with its own fixed pattern */
void FillParams(T2TModel& m)
{
    // The index in the list selects the pattern, so a change in the order of GetParams changes the
    // weights of every forward test. Model and reference still agree, since the reference reads
    // the weights back from the model.
    std::vector<XTensor*> p = Params(m);
    for (size_t i = 0; i < p.size(); i++)
        FillPattern(*p[i], (int)i, 0.8F);
}

// Makes a rows x cols integer tensor, one sequence per row; ids must hold rows * cols values in
// row order.
void FillIds(XTensor& t, int rows, int cols, std::vector<int> ids)
{
    const int sizes[2] = {rows, cols};
    vek::InitTensor(&t, 2, sizes, vek::X_INT);
    t.SetData(ids.data(), (int)ids.size());
}

// Makes a rows x cols float tensor in which 1 marks a word and 0 marks padding, in the same layout
// as FillIds.
void FillPadding(XTensor& t, int rows, int cols, std::vector<float> v)
{
    const int sizes[2] = {rows, cols};
    vek::InitTensor(&t, 2, sizes);
    t.SetData(v.data(), (int)v.size());
}

/* the embedding rows of one sequence: table[id] * sqrt(d) + position */
Mat Embed(const T2TEmbedder& e, const std::vector<int>& ids)
{
    // Only the positions in use are built, one row per id; ids must lie inside the vocabulary
    // because they index the rows of the table directly.
    const Mat table = FromTensor(e.embeddingWeight), pos = PositionTable((int)ids.size(), e.eSize, e.d);
    Mat x((int)ids.size(), e.eSize);
    for (int i = 0; i < x.r; i++)
        for (int j = 0; j < x.c; j++)
            x.at(i, j) = table.at(ids[i], j) * std::sqrt((double)e.eSize) + pos.at(i, j);
    return x;
}

// Self-attention of one sequence, with x as both the querying and the attended side.
Mat SelfAttend(const T2TAttention& a, const Mat& x, const Mat& allowed)
{
    // One weight holds three blocks of d columns: query, key, value. With d = 4 these are columns
    // 0 to 3, 4 to 7 and 8 to 11. Swapping the blocks would still fit in shape but give other
    // numbers.
    const Mat fused = FromTensor(a.fusedWeight);
    return Attention(x, x, Columns(fused, 0, a.d), Columns(fused, a.d, a.d), Columns(fused, 2 * a.d, a.d),
                     FromTensor(a.outWeight), a.nhead, allowed);
}

// Applies the layer normalisation of the reference with the gain and bias of the given layer.
Mat Norm(const T2TLN& n, const Mat& x)
{
    return LayerNorm(x, FromTensor(n.gain), FromTensor(n.bias));
}

// Feed-forward step of the reference; the weights and biases are passed in the order w1, b1, w2,
// b2.
Mat FNN(const T2TFNN& f, const Mat& x)
{
    return FeedForward(x, FromTensor(f.w1), FromTensor(f.b1), FromTensor(f.w2), FromTensor(f.b2));
}

/* the encoder of one sequence */
Mat Encode(const AttEncoder& enc, const std::vector<int>& ids, const Mat& allowed)
{
    // The caller chooses the mask: Causal for the language model, FromPadding for the source side
    // of translation.
    Mat x = Embed(enc.embedder, ids);
    for (int i = 0; i < enc.nlayer; i++) {
        // The input is added to the attention result first and the sum is normalised afterwards.
        // Both uses of x on the right are the value from before this step.
        x = Norm(enc.attNorms[i], Add(SelfAttend(enc.selfAttentions[i], x, allowed), x));
        // The feed-forward step takes the normalised attention output, not the layer input, and
        // has its own residual and norm.
        x = Norm(enc.fnnNorms[i], Add(FNN(enc.fnnLayers[i], x), x));
    }
    return x;
}

// Builds a pattern for the complete error output: the anchors at both ends reject any further text
// before or after the message. All three arguments go into the regular expression as they are, so
// callers escape special characters, as in "T2TModel\\.cpp".
std::string Line(const char* file, const char* cond, const char* msg)
{
    return std::string("^\\[ERROR\\] calling '") + cond + "' \\(" + file + " line [0-9]+\\): " + msg + "\n$";
}

std::string TempPath(const char* name)
{
    // The process id at the end keeps test processes that run at the same time from writing to the
    // same file.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + std::to_string((long)getpid());
}

} // namespace

TEST(T2TModel, ParameterCountsOfBothKinds)
{
    const struct Row {
        std::vector<std::string> extra;
        int layers;
        bool mt, lm;
        // Also serves as the label that SCOPED_TRACE prints when a row fails.
        int count;
    } rows[] = {
        {{"-nlayer", "1"}, 1, false, true, 12},        {{"-nlayer", "2"}, 2, false, true, 22},
        {{"-nlayer", "3"}, 3, false, true, 32},        {{"-nlayer", "1", "-mt"}, 1, true, false, 29},
        {{"-nlayer", "2", "-mt"}, 2, true, false, 55}, {{"-nlayer", "2", "-mt", "-lm"}, 2, true, true, 55},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        Args a(Small(r.extra));
        T2TModel m;
        m.InitModel(a.argc(), a.argv());
        EXPECT_EQ(r.mt, m.isMT);
        // "-mt" alone turns the language model flag off; giving "-lm" as well sets both flags and
        // leaves the count at 55.
        EXPECT_EQ(r.lm, m.isLM);
        EXPECT_EQ(2, m.nhead);
        EXPECT_EQ(r.mt ? r.layers : -1, m.decoder->nlayer); /* the decoder is built for translation only */
        EXPECT_EQ(r.count, (int)Params(m).size());
        // An encoder layer has 10 parameters: 4 feed-forward, 2 attention, 4 in two norms. A
        // decoder layer has 16: 4 feed-forward, 4 encoder-decoder attention, 2 self-attention, 6
        // in three norms. The output weight and one embedding per side come on top, so two
        // translation layers give 26 * 2 + 3 = 55.
        EXPECT_EQ(r.mt ? 26 * r.layers + 3 : 10 * r.layers + 2, r.count);
    }
}

TEST(T2TModel, DefaultsOfTheOptionTable)
{
    // Small is not used here, because it sets the width, heads, hidden size and length whose
    // defaults are checked below.
    Args a({"prog", "-vsize", "3", "-vsizetgt", "3", "-nlayer", "1"});
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    EXPECT_EQ(-1, m.devID);
    EXPECT_EQ(nullptr, m.mem);
    EXPECT_TRUE(m.isLM);
    EXPECT_FALSE(m.isMT);
    EXPECT_EQ(8, m.nhead);
    const AttEncoder& e = *m.encoder;
    EXPECT_EQ(512, e.hSize);
    EXPECT_EQ(512, e.eSize);
    EXPECT_EQ(0.0F, e.dropoutP);
    EXPECT_EQ(512, e.embedder.eSize);
    EXPECT_EQ(512, e.embedder.d);
    EXPECT_EQ(512, e.embedder.maxLength);
    EXPECT_EQ(8, e.selfAttentions[0].nhead);
    EXPECT_EQ(512, e.selfAttentions[0].d);
    EXPECT_EQ(0.0F, e.selfAttentions[0].dropoutP);
    EXPECT_TRUE(e.selfAttentions[0].isMasked);
    EXPECT_EQ(512, e.fnnLayers[0].inSize);
    EXPECT_EQ(2048, e.fnnLayers[0].hSize);
    EXPECT_EQ(0.0F, e.fnnLayers[0].dropoutP);
    EXPECT_EQ(512, e.attNorms[0].d);
    EXPECT_EQ(512, m.outputLayer->hSize);
    EXPECT_EQ(3, m.outputLayer->vSize);
}

TEST(T2TModel, ParameterOrderAndVariableFlags)
{
    Args a(Small({"-nlayer", "2", "-mt"}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    // Addresses are collected rather than values, so the test shows that the list holds the
    // model's own tensors in exactly this order: output weight, encoder layers, encoder embedding,
    // decoder layers, decoder embedding.
    std::vector<const XTensor*> want = {&m.outputLayer->outputWeight};
    const AttEncoder& e = *m.encoder;
    for (int i = 0; i < 2; i++)
        want.insert(want.end(),
                    {&e.fnnLayers[i].w1, &e.fnnLayers[i].b1, &e.fnnLayers[i].w2, &e.fnnLayers[i].b2,
                     &e.selfAttentions[i].fusedWeight, &e.selfAttentions[i].outWeight, &e.fnnNorms[i].gain,
                     &e.fnnNorms[i].bias, &e.attNorms[i].gain, &e.attNorms[i].bias});
    want.push_back(&e.embedder.embeddingWeight);
    const AttDecoder& d = *m.decoder;
    for (int i = 0; i < 2; i++)
        want.insert(want.end(),
                    {&d.fnnLayers[i].w1, &d.fnnLayers[i].b1, &d.fnnLayers[i].w2, &d.fnnLayers[i].b2,
                     &d.encDecAttentions[i].keyWeight, &d.encDecAttentions[i].queryWeight,
                     &d.encDecAttentions[i].valueWeight, &d.encDecAttentions[i].outWeight,
                     &d.encDecNorms[i].gain, &d.encDecNorms[i].bias, &d.selfAttentions[i].fusedWeight,
                     &d.selfAttentions[i].outWeight, &d.fnnNorms[i].gain, &d.fnnNorms[i].bias,
                     &d.attNorms[i].gain, &d.attNorms[i].bias});
    want.push_back(&d.embedder.embeddingWeight);

    const std::vector<XTensor*> got = Params(m);
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(want[i], got[i]) << "parameter " << i;
        EXPECT_TRUE(got[i]->varFlag) << i;
        EXPECT_TRUE(got[i]->isGrad) << i;
    }
    /* the weights self-attention does not use, and the position tables, are no variables */
    EXPECT_FALSE(e.selfAttentions[0].keyWeight.varFlag);
    EXPECT_FALSE(d.encDecAttentions[0].fusedWeight.varFlag);
    EXPECT_FALSE(e.embedder.posTable.varFlag);

    /* the list is cleared first */
    XList list(10);
    m.GetParams(list);
    // The second call on the same list must again leave 55 entries; appending would give 110.
    m.GetParams(list);
    EXPECT_EQ(55, list.count);
}

TEST(T2TModel, CausalMask)
{
    Args a(Small({"-nlayer", "1", "-nhead", "8", "-d", "8"}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    XTensor ids, padding, mask;
    // Two sequences of three ids. The last position of the second one is padding, yet the expected
    // mask below does not depend on it.
    FillIds(ids, 2, 3, {0, 1, 2, 3, 4, 5});
    FillPadding(padding, 2, 3, {1, 1, 1, 1, 1, 0});
    m.MakeCausalMask(ids, padding, mask);
    ASSERT_EQ(4, mask.order);
    // Dimensions are heads, sequences, querying position, attended position.
    const int want[4] = {8, 2, 3, 3};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(want[i], mask.dimSize[i]);
    const float* p = static_cast<const float*>(mask.data);
    for (int i = 0; i < mask.unitNum; i++) {
        // The last two dimensions are read back from the flat index. For i = 5, q = 1 and k = 2:
        // position 1 may not look ahead to position 2, so -1e9 is expected, while i = 4 gives k =
        // q = 1 and 0.
        const int q = (i / 3) % 3, k = i % 3;
        EXPECT_EQ(k <= q ? 0.0F : -1e9F, p[i]) << i;
    }
    // The mask is expected to have no incoming edges, so it stands as a plain input to the
    // attention and not as the result of recorded operations.
    EXPECT_EQ(0, mask.income.tailNum);
}

TEST(T2TModel, PaddingMask)
{
    Args a(Small({"-nlayer", "1"}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    XTensor padding;
    FillPadding(padding, 2, 3, {1, 1, 0, 1, 1, 1});
    const struct {
        // Number of querying positions. It need not equal the source length of 3: in
        // encoder-decoder attention it is the target length.
        int rows;
    } rows[] = {{3}, {2}, {5}};
    for (const auto& r : rows) {
        XTensor mask;
        m.MakePaddingMask(padding, r.rows, mask);
        ASSERT_EQ(4, mask.order);
        EXPECT_EQ(2, mask.dimSize[0]);
        EXPECT_EQ(2, mask.dimSize[1]);
        EXPECT_EQ(r.rows, mask.dimSize[2]);
        EXPECT_EQ(3, mask.dimSize[3]);
        const float* p = static_cast<const float*>(mask.data);
        for (int i = 0; i < mask.unitNum; i++) {
            // Each sequence takes 3 * rows values, and the modulo folds the second head onto the
            // first. With 2 rows, i = 14 gives b = (14 / 6) % 2 = 0 and k = 2, the padded word of
            // the first sequence seen from the second head, so -1e9 is expected.
            const int b = (i / (3 * r.rows)) % 2, k = i % 3;
            EXPECT_EQ(b == 0 && k == 2 ? -1e9F : 0.0F, p[i]) << i;
        }
    }
}

TEST(T2TModel, TwoLayerLanguageModelForward)
{
    // Overrides the target vocabulary, so the output has 7 columns, like the source vocabulary.
    Args a(Small({"-nlayer", "2", "-vsizetgt", "7"}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    FillParams(m);
    const std::vector<std::vector<int>> seqs = {{3, 0, 6, 2}, {5, 5, 1, 4}};
    XTensor ids, padding, output;
    FillIds(ids, 2, 4, {3, 0, 6, 2, 5, 5, 1, 4});
    // Without padding, the causal mask alone decides what a position may attend to.
    FillPadding(padding, 2, 4, std::vector<float>(8, 1.0F));
    m.MakeLM(ids, output, padding, false);
    ASSERT_EQ(3, output.order);
    EXPECT_EQ(2, output.dimSize[0]);
    EXPECT_EQ(4, output.dimSize[1]);
    EXPECT_EQ(7, output.dimSize[2]);
    for (int s = 0; s < 2; s++) {
        const Mat enc = Encode(*m.encoder, seqs[s], Causal(4));
        // A sequence fills 4 positions * 7 words = 28 values, so the second one is compared from
        // offset 28.
        ExpectNear(LogSoftmax(MatMul(enc, FromTensor(m.outputLayer->outputWeight))), output, kTol, s * 28);
    }
}

TEST(T2TModel, OneLayerTranslationForward)
{
    Args a(Small({"-nlayer", "1", "-mt"}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    FillParams(m);
    // The first source sequence ends in padding and the second does not, so a mask applied to the
    // wrong sequence changes the result.
    const std::vector<std::vector<int>> src = {{2, 6, 0}, {1, 3, 5}}, tgt = {{4, 0}, {5, 2}};
    const std::vector<std::vector<float>> pad = {{1, 1, 0}, {1, 1, 1}};
    XTensor inEnc, inDec, padEnc, padDec, output;
    FillIds(inEnc, 2, 3, {2, 6, 0, 1, 3, 5});
    FillIds(inDec, 2, 2, {4, 0, 5, 2});
    FillPadding(padEnc, 2, 3, {1, 1, 0, 1, 1, 1});
    FillPadding(padDec, 2, 2, {1, 1, 1, 1});
    m.MakeMT(inEnc, inDec, output, padEnc, padDec, false);
    ASSERT_EQ(3, output.order);
    EXPECT_EQ(2, output.dimSize[1]);
    EXPECT_EQ(6, output.dimSize[2]);

    const AttDecoder& d = *m.decoder;
    for (int s = 0; s < 2; s++) {
        // The mask has one row per querying position, 3 here for the source attending to itself.
        const Mat enc = Encode(*m.encoder, src[s], FromPadding(pad[s], 3));
        Mat x = Embed(d.embedder, tgt[s]);
        // The decoder's self-attention is causal; in the reference the target padding plays no
        // part, as it is all ones.
        x = Norm(d.attNorms[0], Add(SelfAttend(d.selfAttentions[0], x, Causal(2)), x));
        const T2TAttention& ed = d.encDecAttentions[0];
        // Queries come from the target, keys and values from the encoder output. The mask
        // therefore has 2 rows for the target positions over 3 source columns.
        const Mat e =
            Attention(x, enc, FromTensor(ed.queryWeight), FromTensor(ed.keyWeight),
                      FromTensor(ed.valueWeight), FromTensor(ed.outWeight), 2, FromPadding(pad[s], 2));
        x = Norm(d.encDecNorms[0], Add(e, x));
        x = Norm(d.fnnNorms[0], Add(FNN(d.fnnLayers[0], x), x));
        // The offset of the second sequence is 2 positions * 6 words = 12.
        ExpectNear(LogSoftmax(MatMul(x, FromTensor(m.outputLayer->outputWeight))), output, kTol, s * 12);
    }
}

TEST(T2TModel, ForwardWithTheModelsOwnPool)
{
    Args a(Small({"-nlayer", "1", "-vsizetgt", "7", "-mem", "-memsize", "8"}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    ASSERT_NE(nullptr, m.mem);
    // A megabyte counts as 1000000 bytes here, not 1048576.
    EXPECT_EQ(8000000ULL, m.mem->blocks[0].desiredSize);
    // Every parameter must refer to the model's pool, not just the tensors made during the forward
    // pass.
    for (XTensor* p : Params(m))
        EXPECT_EQ(m.mem, p->mem);
    FillParams(m);
    XTensor ids, padding, output;
    FillIds(ids, 1, 3, {1, 2, 3});
    FillPadding(padding, 1, 3, {1, 1, 1});
    m.MakeLM(ids, output, padding, false);
    const Mat enc = Encode(*m.encoder, {1, 2, 3}, Causal(3));
    ExpectNear(LogSoftmax(MatMul(enc, FromTensor(m.outputLayer->outputWeight))), output, kTol);
}

/* sizes of 2148 megabytes and more do not fit an int byte count */
TEST(T2TModel, PoolSizeAboveTheIntRange)
{
    Args a(Small({"-nlayer", "1", "-vsizetgt", "7", "-mem", "-memsize", "2148"}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    ASSERT_NE(nullptr, m.mem);
    // 2148 * 1000000 = 2148000000 exceeds the largest 32-bit int, 2147483647, whereas 2147
    // megabytes would still fit. The size has to be computed in a wider type.
    EXPECT_EQ(2148000000ULL, m.mem->blocks[0].desiredSize);
}

TEST(T2TModel, DumpAndReadGiveTheSameParametersAndOutputs)
{
    const std::string path = TempPath("t2tmodel");
    Args a(Small({"-nlayer", "2", "-mt"}));
    T2TModel first;
    first.InitModel(a.argc(), a.argv());
    ::testing::internal::CaptureStderr();
    first.Dump(path.c_str());
    EXPECT_EQ("[INFO] model saved\n", ::testing::internal::GetCapturedStderr());

    /* the file starts with the output weight */
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char head[64] = {0};
    ASSERT_NE(nullptr, fgets(head, sizeof(head), f));
    fclose(f);
    // The weight is width 4 by target vocabulary 6. The line with its newline is shorter than the
    // 64-byte buffer, so fgets returns it whole.
    EXPECT_EQ(std::string("param: order=2 dimsize=4,6 dtype=X_FLOAT dense=1.000000\n"), head);

    // The second model must start from values other than those of the first, or a Read that
    // changed nothing could pass the comparison below.
    srand(12345);
    T2TModel second;
    second.InitModel(a.argc(), a.argv());
    ::testing::internal::CaptureStderr();
    second.Read(path.c_str());
    EXPECT_EQ("[INFO] model loaded\n", ::testing::internal::GetCapturedStderr());

    /* the text format keeps each value as "%e" writes it */
    const std::vector<XTensor*> p1 = Params(first), p2 = Params(second);
    ASSERT_EQ(p1.size(), p2.size());
    for (size_t i = 0; i < p1.size(); i++) {
        ASSERT_EQ(p1[i]->unitNum, p2[i]->unitNum);
        std::vector<float> want((size_t)p1[i]->unitNum);
        for (int j = 0; j < p1[i]->unitNum; j++) {
            char text[64];
            snprintf(text, sizeof(text), "%e", (double)static_cast<float*>(p1[i]->data)[j]);
            // "%e" keeps seven significant digits, fewer than a float may need: 0.123456789
            // becomes 1.234568e-01. The expected value therefore takes the same way through text
            // instead of being compared with the original float.
            want[j] = strtof(text, nullptr);
        }
        EXPECT_TRUE(p2[i]->CheckData(want.data(), p1[i]->unitNum)) << "parameter " << i;
    }

    /* reading the file back into the first model makes the two identical */
    ::testing::internal::CaptureStderr();
    // The first model still holds its unrounded values. After this both models have parsed the
    // same text, so parameters and outputs can be compared without allowing for the rounding.
    first.Read(path.c_str());
    ::testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    for (size_t i = 0; i < p1.size(); i++)
        EXPECT_TRUE(p2[i]->CheckData(p1[i]->data, p1[i]->unitNum)) << "parameter " << i;

    XTensor inEnc, inDec, padEnc, padDec, out1, out2;
    FillIds(inEnc, 1, 3, {2, 6, 0});
    FillIds(inDec, 1, 2, {4, 1});
    FillPadding(padEnc, 1, 3, {1, 1, 1});
    FillPadding(padDec, 1, 2, {1, 1});
    first.MakeMT(inEnc, inDec, out1, padEnc, padDec, false);
    second.MakeMT(inEnc, inDec, out2, padEnc, padDec, false);
    ASSERT_EQ(out1.unitNum, out2.unitNum);
    EXPECT_TRUE(out2.CheckData(out1.data, out1.unitNum));
}

/* The gradients of every parameter through the whole forward pass, as the trainer
 * takes them: the log-softmax output is the root, seeded from a one-hot gold with the
 * cross-entropy loss. The numeric side is the central difference of
 * E = -sum gold * output, in double from the float graph. */
TEST(T2TModel, GradientsOfBothKindsAgainstCentralDifferences)
{
    const struct Row {
        const char* what;
        std::vector<std::string> extra;
    } rows[] = {
        {"language model", {"-nlayer", "2", "-vsizetgt", "7"}},
        {"translation model", {"-nlayer", "1", "-mt"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Args a(Small(r.extra));
        T2TModel m;
        m.InitModel(a.argc(), a.argv());
        FillParams(m);
        XTensor inEnc, inDec, padEnc, padDec;
        FillIds(inEnc, 2, 3, {2, 6, 0, 1, 3, 5});
        FillIds(inDec, 2, 2, {4, 0, 5, 2});
        FillPadding(padEnc, 2, 3, {1, 1, 0, 1, 1, 1});
        FillPadding(padDec, 2, 2, {1, 1, 1, 1});
        // Builds a fresh graph on every call from the current parameter values, which lets the
        // loop below change a weight in place and simply call again.
        auto forward = [&](XTensor& output) {
            if (m.isMT)
                m.MakeMT(inEnc, inDec, output, padEnc, padDec, false);
            else
                m.MakeLM(inEnc, output, padEnc, false);
        };

        /* one gold word per position */
        XTensor probe;
        // Run only for the shape of the output, which the gold tensor copies.
        forward(probe);
        const int words = probe.unitNum / probe.GetDim(-1), vocab = probe.GetDim(-1);
        XTensor gold(&probe);
        gold.SetZeroAll();
        // Gold words vary with the position: with 7 words in the vocabulary, positions 0, 1 and 2
        // get words 1, 4 and 7 % 7 = 0.
        for (int i = 0; i < words; i++)
            static_cast<float*>(gold.data)[i * vocab + (3 * i + 1) % vocab] = 1.0F;
        auto loss = [&] {
            XTensor output;
            forward(output);
            double e = 0;
            for (int k = 0; k < output.unitNum; k++)
                e -= (double)static_cast<float*>(gold.data)[k] * static_cast<float*>(output.data)[k];
            return e;
        };

        const std::vector<XTensor*> params = Params(m);
        std::vector<std::vector<float>> analytic;
        {
            XTensor output;
            forward(output);
            vek::XNet net;
            net.Backward(output, gold, vek::CROSSENTROPYLOSS);
            for (XTensor* p : params) {
                // A parameter the backward pass did not reach would have no gradient tensor.
                ASSERT_NE(nullptr, p->grad);
                const float* g = static_cast<const float*>(p->grad->data);
                // The values are copied before the numeric side starts, so the many later forward
                // passes and the end of this block cannot affect them.
                analytic.emplace_back(g, g + p->unitNum);
            }
        }
        // A smaller step would let float rounding in the two losses dominate their difference; a
        // larger one would make the central difference less exact.
        const float step = 1e-3F;
        for (size_t v = 0; v < params.size(); v++) {
            float* p = static_cast<float*>(params[v]->data);
            for (int k = 0; k < params[v]->unitNum; k++) {
                const float old = p[k];
                p[k] = old + step;
                const double up = loss();
                p[k] = old - step;
                const double down = loss();
                // Puts back the saved value; adding the step again could leave a rounding error in
                // the weight for all later elements.
                p[k] = old;
                const double numeric = (up - down) / (2.0 * step), an = analytic[v][(size_t)k];
                // The bound is 0.01 for gradients up to 1 in size and one percent of the larger
                // one above that: at a gradient of 5 a difference of 0.05 passes.
                EXPECT_LE(std::fabs(an - numeric),
                          1e-2 * std::max(1.0, std::max(std::fabs(an), std::fabs(numeric))))
                    << "parameter " << v << " element " << k << ": analytic " << an << ", numeric "
                    << numeric;
            }
        }
    }
}

TEST(T2TModelErrors, EveryMessage)
{
    using errorlines::DeathCase;
    // Builds a complete model from the given options; the cases that use it expect the process to
    // end inside InitModel.
    auto init = [](std::vector<std::string> args) {
        Args a(args);
        T2TModel m;
        m.InitModel(a.argc(), a.argv());
    };
    const std::vector<DeathCase> cases = {
        {"no encoder layer",
         [&] {
             init(Small({"-nlayer", "0"}));
         },
         Line("T2TEncoder\\.cpp", "nlayer >= 1", "We have one encoding layer at least!")},
        {"source vocabulary of 1",
         [&] {
             init(Small({"-vsize", "1"}));
         },
         Line("T2TEncoder\\.cpp", "vSize > 1", "set vocabulary size by \"-vsize\"")},
        {"no decoder layer",
         [] {
             // The decoder is built on its own, as a model with no layers already stops in the
             // encoder, as the first case shows. Both messages have the same wording; only the
             // file name in the pattern tells them apart.
             Args a(Small({"-nlayer", "0"}));
             AttDecoder d;
             d.InitModel(a.argc(), a.argv(), true, 0);
         },
         Line("T2TDecoder\\.cpp", "nlayer >= 1", "We have one encoding layer at least!")},
        {"target vocabulary of 1",
         [&] {
             init(Small({"-mt", "-vsizetgt", "1", "-nlayer", "1"}));
         },
         Line("T2TDecoder\\.cpp", "vSize > 1", "set vocabulary size by \"-vsizetgt\"")},
        {"model file that cannot be written",
         [] {
             Args a(Small({"-nlayer", "1"}));
             T2TModel m;
             m.InitModel(a.argc(), a.argv());
             m.Dump("/nonexistent-dir/model");
         },
         Line("T2TModel\\.cpp", "file", "Cannot open the model file")},
        {"model file that cannot be read",
         [] {
             Args a(Small({"-nlayer", "1"}));
             T2TModel m;
             m.InitModel(a.argc(), a.argv());
             m.Read("/nonexistent-dir/model");
         },
         Line("T2TModel\\.cpp", "file", "Cannot open the model file")},
        /* the file holds no options: a file of another model stops the reading */
        {"model file of another kind of model",
         [] {
             /* the reading ends the process; the file goes with it */
             static const struct Removed {
                 std::string path;
                 // Ending a process with exit runs the destructors of static objects but not those
                 // of local ones, so the object must be static for the file to be removed.
                 ~Removed() { std::remove(path.c_str()); }
             } file{TempPath("t2tother")};
             const std::string& path = file.path;
             Args lm(Small({"-nlayer", "1"}));
             T2TModel small;
             small.InitModel(lm.argc(), lm.argv());
             // Prints its own line to the error output, so the pattern of this case begins with
             // that line and cannot come from Line.
             small.Dump(path.c_str());
             Args mt(Small({"-nlayer", "1", "-mt"}));
             T2TModel other;
             other.InitModel(mt.argc(), mt.argv());
             // The language model saved 12 tensors, and by the parameter order checked above they
             // match the first 12 of the translation model in shape. The 13th, the first decoder
             // weight, has nothing left to read.
             other.Read(path.c_str());
         },
         "^\\[INFO\\] model saved\n\\[ERROR\\] .*XTensorFormat\\.cpp line [0-9]+\\): .*\n$"},
        /* a language model without a target vocabulary would build an output weight without data */
        {"language model without -vsizetgt",
         [&] {
             // The options are spelled out because Small always supplies a target vocabulary.
             init({"prog", "-vsize", "7", "-d", "4", "-nhead", "2", "-nlayer", "1"});
         },
         Line("T2TOutput\\.cpp", "vSize > 0", "set vocabulary size by \"-vsizetgt\"")},
        /* checked before any layer is built */
        {"width 2",
         [&] {
             // 2 heads do divide a width of 2, so only the embedding's own limit is broken.
             init(Small({"-d", "2", "-nlayer", "1"}));
         },
         Line("T2TEmbedding\\.cpp", "d > 2", "set \"-d\" above 2")},
        {"width the heads do not divide",
         [&] {
             // 6 % 4 = 2, while the width is above 2 and so passes the check of the embedding.
             init(Small({"-d", "6", "-nhead", "4", "-nlayer", "1"}));
         },
         Line("T2TAttention\\.cpp", "nhead > 0 && d > 0 && d % nhead == 0",
              "set \"-d\" to a multiple of \"-nhead\"")},
        {"pool of 0 megabytes",
         [&] {
             init(Small({"-nlayer", "1", "-mem", "-memsize", "0"}));
         },
         Line("T2TModel\\.cpp", "memSize > 0", "set the pool size in megabytes by \"-memsize\"")},
        {"pool of a negative size",
         [&] {
             init(Small({"-nlayer", "1", "-mem", "-memsize", "-5"}));
         },
         Line("T2TModel\\.cpp", "memSize > 0", "set the pool size in megabytes by \"-memsize\"")},
    };
    errorlines::ExpectDeaths(cases);
}
