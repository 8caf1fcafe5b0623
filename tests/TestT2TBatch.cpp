/* The Transformer trainer's word buffer and batches: the reading of lines and
 * "|||", the language-model and translation batches with their budgets, the sorting
 * with bucketed shuffling, the shuffle of a file, every message as a death test,
 * and the bounds the buffer keeps (word ids, buffer room). */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "TestT2TTrainerUtil.h"

using namespace t2ttest;
using transformer::T2TTrainer;
using vek::XTensor;

namespace {

/* a trainer reading a scratch file of the given text */
struct Loader {
    TempDir dir;
    T2TTrainer trainer;
    FILE* file = nullptr;
    std::string fn;

    Loader(const std::string& text, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"prog", "-vsize", "100", "-vsizetgt", "100"};
        args.insert(args.end(), extra.begin(), extra.end());
        Args a(args);
        trainer.Init(a.argc(), a.argv());
        fn = dir.File("data.txt");
        WriteText(fn, text);
        file = std::fopen(fn.c_str(), "rb");
        trainer.StartFile(fn.c_str());
    }
    ~Loader()
    {
        if (file != nullptr)
            std::fclose(file);
    }

    /* the next batch with the trainer's own options */
    int Next(bool isLM, int sBatch, int wBatch, bool sorted = false)
    {
        enc = XTensor();
        padEnc = XTensor();
        dec = XTensor();
        padDec = XTensor();
        gold = XTensor();
        label = XTensor();
        seqs.assign(10000, -7);
        return trainer.LoadBatch(file, isLM, &enc, &padEnc, &dec, &padDec, &gold, &label, seqs.data(),
                                 trainer.vSize, trainer.vSizeTgt, sBatch, wBatch, sorted, ws, wc, -1, nullptr,
                                 true);
    }

    /* the buffered sequences as lists of words */
    std::vector<std::vector<int>> Sequences() const
    {
        std::vector<std::vector<int>> s;
        for (int i = 0; i < trainer.nseqBuf; i++)
            s.emplace_back(trainer.buf + trainer.seqOffset[i],
                           trainer.buf + trainer.seqOffset[i] + trainer.seqLen[i]);
        return s;
    }

    XTensor enc, padEnc, dec, padDec, gold, label;
    std::vector<int> seqs;
    int ws = -5;
    int wc = -5;
};

using Seqs = std::vector<std::vector<int>>;

} // namespace

TEST(T2TBatch, TokensSeparatorsAndSequences)
{
    struct Case {
        const char* text;
        Seqs want;
        int lines;
    };
    const std::vector<Case> cases = {
        {"5 6 7\n", {{5, 6, 7}}, 1},
        {"1 2 3 ||| 4 5 6\r\n", {{1, 2, 3}, {4, 5, 6}}, 1},
        {"\n\n3\t4\n\r\n", {{3, 4}}, 1}, /* empty lines are skipped, tabs separate */
        {"1  ||| 2\n", {{1}, {2}}, 1},   /* a run of blanks is one separator */
        {"1 2 |||\n", {{1, 2}, {}}, 1},  /* a "|||" ending the line closes; an empty one follows */
        {"1 ||| \n", {{1}, {}}, 1},      /* so it does followed by a blank */
        {"1 2 \n", {{1, 2}}, 1},         /* a trailing blank adds nothing */
        {"1   2\n", {{1, 2}}, 1},        /* three blanks: no word between them */
        {" \t 1 2\n", {{1, 2}}, 1},      /* nor before the first word */
        {"  \t \n5\n", {{5}}, 1},        /* a line of blanks is skipped like an empty one */
        {"7 x 8\n", {{7, 0, 8}}, 1},     /* unreadable tokens are 0 */
        {"2147483647 -2147483648\n", {{2147483647, -2147483648}}, 1}, /* the ends of int */
        {"1 ||| 2 ||| 3\n4\n", {{1}, {2}, {3}, {4}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Loader l(c.text);
        EXPECT_EQ(c.lines, l.trainer.LoadBuf(l.file, false, 1));
        EXPECT_EQ(c.want, l.Sequences());
        EXPECT_EQ(0, l.trainer.nextSeq);
    }
}

TEST(T2TBatch, LanguageModelBatches)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> options;
        int sBatch, wBatch;
        std::vector<int> dims;
        std::vector<int> ids, labels;
        std::vector<float> padding;
        int wc;
    };
    const std::vector<Case> cases = {
        {"one sentence", "5 6 7\n", {}, 1, 1, {1, 2}, {5, 6}, {6, 7}, {1, 1}, 2},
        {"the last word predicts itself",
         "5 6 7\n",
         {"-doubledend"},
         1,
         1,
         {1, 3},
         {5, 6, 7},
         {6, 7, 7},
         {1, 1, 1},
         3},
        /* count x longest reaches 6 after two sentences; the shorter one is padded */
        {"budget of count x longest",
         "1 2 3\n4 5 6 7\n8 9\n",
         {},
         2,
         6,
         {2, 3},
         {1, 2, 0, 4, 5, 6},
         {2, 3, 0, 5, 6, 7},
         {1, 1, 0, 1, 1, 1},
         5},
        /* with -bigbatch the sum of lengths 2 + 3 is below 6: the third sentence joins */
        {"budget of the sum",
         "1 2 3\n4 5 6 7\n8 9\n",
         {"-bigbatch"},
         2,
         6,
         {3, 3},
         {1, 2, 0, 4, 5, 6, 8, 0, 0},
         {2, 3, 0, 5, 6, 7, 9, 0, 0},
         {1, 1, 0, 1, 1, 1, 1, 0, 0},
         6},
        /* the count must reach sbatch whatever the budget */
        {"sentence count", "1 2\n3 4\n5 6\n", {}, 3, 1, {3, 1}, {1, 3, 5}, {2, 4, 6}, {1, 1, 1}, 3},
        {"the end of the buffer closes a batch", "1 2\n3 4\n", {}, 5, 100, {2, 1}, {1, 3}, {2, 4}, {1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loader l(c.text, c.options);
        const int n = l.Next(true, c.sBatch, c.wBatch);
        EXPECT_EQ(c.dims[0], n);
        EXPECT_EQ(c.dims, Dims(l.enc));
        EXPECT_EQ(c.dims, Dims(l.label));
        EXPECT_EQ(vek::X_INT, l.enc.dataType);
        EXPECT_EQ(c.ids, Ints(l.enc));
        EXPECT_EQ(c.labels, Ints(l.label));
        EXPECT_EQ(c.padding, Floats(l.padEnc));
        EXPECT_EQ(c.padding, Floats(l.padDec));
        EXPECT_EQ(c.wc, l.wc);
        EXPECT_EQ(-5, l.ws); /* not written by the language-model loader */
        EXPECT_EQ(-1, l.dec.order);

        /* the gold: 1.0 at (row, position, label) of every word position */
        const std::vector<int> goldDims = {c.dims[0], c.dims[1], 100};
        EXPECT_EQ(goldDims, Dims(l.gold));
        std::vector<float> want((size_t)c.dims[0] * c.dims[1] * 100, 0.0F);
        for (size_t p = 0; p < c.padding.size(); p++)
            if (c.padding[p] == 1)
                want[p * 100 + c.labels[p]] = 1.0F;
        EXPECT_EQ(want, Floats(l.gold));

        /* the input words row by row, each row filled up with -1 */
        for (size_t p = 0; p < c.ids.size(); p++)
            EXPECT_EQ(c.padding[p] == 1 ? c.ids[p] : -1, l.seqs[p]) << p;
    }
}

TEST(T2TBatch, LanguageModelBatchesWalkTheFileAndStop)
{
    Loader l("1 2\n3 4 5\n6 7\n");
    std::vector<int> sizes;
    int n;
    while ((n = l.Next(true, 1, 1)) > 0)
        sizes.push_back(l.enc.dimSize[1]);
    EXPECT_EQ((std::vector<int>{1, 2, 1}), sizes);
    EXPECT_EQ(0, l.wc);
    /* an exhausted file keeps returning 0 */
    EXPECT_EQ(0, l.Next(true, 1, 1));
}

TEST(T2TBatch, TranslationBatches)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> options;
        int sBatch, wBatch;
        int n;
        std::vector<int> src;
        std::vector<float> srcPadding;
        std::vector<int> encDims, dec, labels;
        std::vector<float> decPadding;
        int ws, wc;
        std::vector<int> seqs; /* the decoder words, rows filled up with -1 */
    };
    const std::vector<Case> cases = {
        {"one pair",
         "1 2 3 ||| 4 5 6\n",
         {},
         1,
         1,
         2,
         {1, 2, 3},
         {1, 1, 1},
         {1, 3},
         {4, 5},
         {5, 6},
         {1, 0},
         3,
         1,
         {4, 5}},
        {"the last word predicts itself",
         "1 2 3 ||| 4 5 6\n",
         {"-doubledend"},
         1,
         1,
         2,
         {1, 2, 3},
         {1, 1, 1},
         {1, 3},
         {4, 5, 6},
         {5, 6, 6},
         {1, 1, 0},
         3,
         2,
         {4, 5, 6}},
        /* a source id 0 is masked like padding; the shorter source and target are padded */
        {"two pairs, padding",
         "7 0 9 ||| 1 2 3 4\n5 ||| 6 7 8\n",
         {},
         1,
         1,
         4,
         {7, 0, 9, 5, 0, 0},
         {1, 0, 1, 1, 0, 0},
         {2, 3},
         {1, 2, 3, 6, 7, 0},
         {2, 3, 4, 7, 8, 0},
         {1, 1, 0, 1, 0, 0},
         4,
         3,
         {1, 2, 3, 6, 7, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loader l(c.text, c.options);
        EXPECT_EQ(c.n, l.Next(false, c.sBatch, c.wBatch));
        EXPECT_EQ(c.encDims, Dims(l.enc));
        EXPECT_EQ(c.src, Ints(l.enc));
        EXPECT_EQ(c.srcPadding, Floats(l.padEnc));
        EXPECT_EQ(c.dec, Ints(l.dec));
        EXPECT_EQ(c.labels, Ints(l.label));
        EXPECT_EQ(c.decPadding, Floats(l.padDec));
        EXPECT_EQ(c.ws, l.ws);
        EXPECT_EQ(c.wc, l.wc);
        EXPECT_EQ(-1, l.gold.order); /* no gold for translation */
        EXPECT_EQ(c.seqs, std::vector<int>(l.seqs.begin(), l.seqs.begin() + (long)c.seqs.size()));
        EXPECT_EQ(0, l.Next(false, c.sBatch, c.wBatch));
    }
}

TEST(T2TBatch, TranslationBudgets)
{
    /* five pairs of source 2 and target cost 2 */
    std::string text;
    for (int i = 1; i <= 5; i++)
        text += std::to_string(i) + " " + std::to_string(i) + " ||| 1 " + std::to_string(i) + " 2\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int sBatch, wBatch;
        std::vector<int> pairs;
    };
    const std::vector<Case> cases = {
        /* a batch holds at least two pairs whenever two remain */
        {"smallest budget", {}, 1, 1, {2, 2, 1}},
        /* more than sbatch pairs before a pair can be refused: 3 x 2 > 4 refuses the fourth */
        {"count times longest", {}, 1, 4, {2, 2, 1}},
        {"count times longest, room for three", {}, 1, 6, {3, 2}},
        {"sbatch holds more", {}, 3, 1, {4, 1}},
        /* sums: 2 + 2 + 2 = 6 exceeds 5, so the third is refused */
        {"sums", {"-bigbatch"}, 1, 5, {2, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loader l(text, c.options);
        std::vector<int> pairs;
        int n;
        while ((n = l.Next(false, c.sBatch, c.wBatch)) > 0)
            pairs.push_back(n / 2);
        EXPECT_EQ(c.pairs, pairs);
    }
}

TEST(T2TBatch, RandomBatchOrderVisitsEveryBatchOnce)
{
    std::string text;
    for (int i = 1; i <= 20; i++)
        text += std::to_string(i) + " ||| 1 " + std::to_string(i) + " 2\n";
    Loader l(text, {"-randbatch"});
    std::vector<int> firsts;
    while (l.Next(false, 1, 1) > 0)
        firsts.push_back(l.enc.Get2DInt(0, 0));
    ASSERT_EQ(10u, firsts.size());
    std::sort(firsts.begin(), firsts.end());
    for (int b = 0; b < 10; b++)
        EXPECT_EQ(2 * b + 1, firsts[b]);
}

TEST(T2TBatch, SortedBuffers)
{
    std::string text;
    std::vector<int> lengths = {3, 9, 1, 7, 4, 4, 12, 2, 8, 5, 6, 11};
    for (size_t i = 0; i < lengths.size(); i++) {
        for (int k = 0; k < lengths[i]; k++)
            text += std::to_string(i * 100 + k) + " ";
        text += "\n";
    }
    {
        SCOPED_TRACE("longest first");
        Loader l(text);
        l.trainer.LoadBuf(l.file, true, 1);
        std::vector<int> got(l.trainer.seqLen, l.trainer.seqLen + l.trainer.nseqBuf);
        std::vector<int> want = lengths;
        std::sort(want.begin(), want.end(), std::greater<int>());
        EXPECT_EQ(want, got);
        /* every sequence keeps its words, and the offsets follow each other */
        int at = 0;
        const Seqs sorted = l.Sequences();
        for (size_t i = 0; i < sorted.size(); i++) {
            const std::vector<int>& s = sorted[i];
            EXPECT_EQ(at, l.trainer.seqOffset[i]);
            const int line = s[0] / 100;
            EXPECT_EQ(lengths[line], (int)s.size());
            for (size_t k = 0; k < s.size(); k++)
                EXPECT_EQ(line * 100 + (int)k, s[k]);
            at += (int)s.size();
        }
    }
    {
        SCOPED_TRACE("buckets of 4: only the bucket order is kept");
        Loader l(text, {"-bucketsize", "4"});
        l.trainer.LoadBuf(l.file, true, 1);
        std::vector<int> buckets;
        std::multiset<int> all;
        for (int i = 0; i < l.trainer.nseqBuf; i++) {
            buckets.push_back((l.trainer.seqLen[i] + 3) / 4);
            all.insert(l.trainer.seqLen[i]);
        }
        EXPECT_TRUE(std::is_sorted(buckets.begin(), buckets.end(), std::greater<int>()));
        EXPECT_EQ(std::multiset<int>(lengths.begin(), lengths.end()), all);
    }
    {
        SCOPED_TRACE("pairs move together, ordered by their longer side");
        Loader l("1 ||| 2 3 4\n5 6 7 8 ||| 9\n10 11 ||| 12 13\n");
        l.trainer.LoadBuf(l.file, true, 2);
        EXPECT_EQ((Seqs{{5, 6, 7, 8}, {9}, {1}, {2, 3, 4}, {10, 11}, {12, 13}}), l.Sequences());
    }
}

TEST(T2TBatch, Comparators)
{
    transformer::BatchNode a{0, 0, 0, 0, 2147483647};
    transformer::BatchNode b{0, 0, 0, 0, -2147483647};
    /* descending key, without the overflow of a difference */
    EXPECT_LT(transformer::CompareBatchNode(&a, &b), 0);
    EXPECT_GT(transformer::CompareBatchNode(&b, &a), 0);
    EXPECT_EQ(0, transformer::CompareBatchNode(&a, &a));
    transformer::SampleNode s{0, 0, nullptr, 0, 9, 1};
    transformer::SampleNode t{0, 0, nullptr, 0, 3, 2147483647};
    EXPECT_LT(transformer::CompareSampleNode(&s, &t), 0);
    EXPECT_GT(transformer::CompareSampleNodeV2(&s, &t), 0);
}

TEST(T2TBatch, ClearBufKeepsTheTranslationState)
{
    Loader l("1 2\n");
    l.trainer.LoadBuf(l.file, false, 1);
    l.trainer.nextBatch = 3;
    l.trainer.ClearBuf();
    EXPECT_EQ(0, l.trainer.nseqBuf);
    EXPECT_EQ(-1, l.trainer.nextSeq);
    EXPECT_EQ(3, l.trainer.nextBatch);
}

/* A line adds at most 2048 words and 1025 sequences: reading stops while both arrays
 * keep that room, so a file of lines full of "|||" (many sequences, no words) never
 * overruns the length arrays, and its lines all come through over several refills. */
TEST(T2TBatch, ManySequencesPerLineStayInsideTheBuffer)
{
    std::string line;
    while (line.size() + 4 <= 4090)
        line += "||| ";
    line += "1";
    std::string text;
    const int lineNum = 12;
    for (int i = 0; i < lineNum; i++)
        text += line + "\n";
    const int seqsPerLine = (int)(line.size() / 4) + 1;

    Loader l(text, {"-bufsize", "5000"});
    int lines = 0;
    int seqs = 0;
    int refills = 0;
    int got;
    while ((got = l.trainer.LoadBuf(l.file, false, 1)) > 0) {
        EXPECT_LE(l.trainer.nseqBuf, l.trainer.bufSize);
        lines += got;
        seqs += l.trainer.nseqBuf;
        refills++;
    }
    EXPECT_EQ(lineNum, lines);
    EXPECT_EQ(lineNum * seqsPerLine, seqs);
    EXPECT_GT(refills, 1);
}

/* Words: each refill stops before the margin is used, and no line is cut. */
TEST(T2TBatch, ManyWordsStayInsideTheBuffer)
{
    std::string text;
    for (int i = 0; i < 40; i++) {
        for (int k = 0; k < 1000; k++)
            text += "3 ";
        text += "\n";
    }
    Loader l(text, {"-bufsize", "5000"});
    int lines = 0;
    int got;
    while ((got = l.trainer.LoadBuf(l.file, false, 1)) > 0) {
        EXPECT_LE(l.trainer.seqOffset[l.trainer.nseqBuf - 1] + l.trainer.seqLen[l.trainer.nseqBuf - 1],
                  l.trainer.bufSize);
        for (int i = 0; i < l.trainer.nseqBuf; i++)
            EXPECT_EQ(1000, l.trainer.seqLen[i]);
        lines += got;
    }
    EXPECT_EQ(40, lines);
}

/* Lines of any length are read whole: nothing is cut mid-token, and a line longer than
 * the room left waits for the next refill. */
TEST(T2TBatch, LongLinesAreReadWhole)
{
    auto words = [](int n, const std::string& w) {
        std::string line;
        for (int i = 0; i < n; i++)
            line += w + " ";
        return line;
    };
    {
        Loader l(words(3000, "1") + "34 5 6\n7 8 9\n");
        EXPECT_EQ(2, l.trainer.LoadBuf(l.file, false, 1));
        std::vector<int> first(3000, 1);
        first.insert(first.end(), {34, 5, 6});
        EXPECT_EQ((Seqs{first, {7, 8, 9}}), l.Sequences());
    }
    {
        Loader l(words(500, "2") + "\n" + words(4800, "3") + "\n1 2\n", {"-bufsize", "5000"});
        std::vector<std::vector<int>> lengths;
        while (l.trainer.LoadBuf(l.file, false, 1) > 0) {
            std::vector<int> refill;
            for (const std::vector<int>& seq : l.Sequences())
                refill.push_back((int)seq.size());
            lengths.push_back(refill);
        }
        EXPECT_EQ((std::vector<std::vector<int>>{{500}, {4800}, {2}}), lengths);
    }
}

TEST(T2TBatch, ShuffleWritesEveryLineOnceAndReplacesALink)
{
    TempDir dir;
    std::string text;
    std::multiset<std::string> want;
    for (int i = 0; i < 50; i++) {
        text += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
        want.insert(std::to_string(i) + " " + std::to_string(i + 1));
    }
    text += "99"; /* a last line without its newline */
    want.insert("99");
    WriteText(dir.File("train.txt"), text);

    /* a link in the target's place: the file it points to must stay as it is */
    WriteText(dir.File("victim.txt"), "keep\n");
    ASSERT_EQ(0, symlink(dir.File("victim.txt").c_str(), dir.File("train.txt.random").c_str()));

    Args a({"prog"});
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    t.Shuffle(dir.File("train.txt").c_str(), dir.File("train.txt.random").c_str());

    EXPECT_EQ("keep\n", ReadText(dir.File("victim.txt")));
    struct stat st;
    ASSERT_EQ(0, lstat(dir.File("train.txt.random").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const std::vector<std::string> lines = Lines(ReadText(dir.File("train.txt.random")));
    EXPECT_EQ(want, std::multiset<std::string>(lines.begin(), lines.end()));
    EXPECT_NE(Lines(text), lines); /* 50! orders: the same one is as good as impossible */
}

TEST(T2TBatchErrors, EveryMessage)
{
    using errorlines::DeathCase;
    auto lm = [](const char* text, std::vector<std::string> options = {}) {
        Loader l(text, options);
        while (l.Next(true, 1, 1) > 0) {
        }
    };
    auto mt = [](const char* text, std::vector<std::string> options = {}, bool sorted = false) {
        Loader l(text, options);
        while (l.Next(false, 1, 1, sorted) > 0) {
        }
    };
    const std::string words = "Word id ";
    /* the error line of a translation line that is not one pair */
    auto notPair = [](int line) {
        return "calling 'isPair' \\(T2TTrainer\\.cpp line [0-9]+\\): Line " + std::to_string(line) +
               " of [^ ]*data\\.txt is not a pair of the form \"source words \\|\\|\\| target words\"\n";
    };
    /* the error line of an empty sequence on a line */
    auto empty = [](const std::string& condition, int line) {
        return "calling '" + Literal(condition) +
               "' \\(T2TTrainer\\.cpp line [0-9]+\\): Empty sequence! \\(line " + std::to_string(line) +
               " of [^ ]*data\\.txt\\)\n";
    };
    const std::vector<DeathCase> cases = {
        {"one-word sentence", [&] { lm("4 5\n6\n"); }, empty("len > 0", 2)},
        {"sentence left empty by a separator", [&] { lm("\n4 5 |||\n"); }, empty("len > 0", 2)},
        /* every translation line holds one pair: nothing is paired across lines */
        {"sorted translation line without a separator", [&] { mt("1 ||| 2 3\n4\n", {}, true); }, notPair(2)},
        {"translation line without a separator", [&] { mt("1 ||| 2 3\n4 ||| 5 6\n7\n"); }, notPair(3)},
        {"translation line with two separators", [&] { mt("1 ||| 2 ||| 3\n"); }, notPair(1)},
        {"translation line without a target", [&] { mt("\n\n1 2 |||\n"); }, notPair(3)},
        {"translation line of a separator alone", [&] { mt("1 ||| 2 3\n|||\n"); }, notPair(2)},
        {"a buffer without the margin",
         [] {
             Args a({"prog", "-bufsize", "4096"});
             T2TTrainer t;
             t.Init(a.argc(), a.argv());
         },
         CheckLine("bufSize > BUF_MARGIN", "set \"-bufsize\" above 4096, the room of one line")},
        /* word ids outside the vocabularies, with the file and line that hold them */
        {"language-model word above the vocabulary", [&] { lm("1 2\n3 100 4\n"); },
         "calling 'w\\[i\\] >= 0 && w\\[i\\] < vocab' \\(T2TTrainer\\.cpp line [0-9]+\\): Word id 100 on "
         "line 2 "
         "of [^ ]*data\\.txt is out of the vocabulary \\(0 to 99, set by \"-vsize\"\\)\n"},
        {"language-model first word below 0", [&] { lm("-3 2\n"); },
         "Word id -3 on line 1 of [^ ]*data\\.txt is out of the vocabulary \\(0 to 99, set by "
         "\"-vsize\"\\)\n"},
        {"language-model label above the target vocabulary",
         [&] {
             lm("\n7 8 9\n", {"-vsizetgt", "9"});
         },
         "Word id 9 on line 2 of [^ ]*data\\.txt is out of the vocabulary \\(0 to 8, set by "
         "\"-vsizetgt\"\\)\n"},
        {"translation source word", [&] { mt("1 2 ||| 3 4\n5 200 ||| 6 7\n"); },
         "Word id 200 on line 2 of [^ ]*data\\.txt is out of the vocabulary \\(0 to 99, set by "
         "\"-vsize\"\\)\n"},
        {"translation target word",
         [&] {
             mt("1 2 ||| 3 4\n5 6 ||| 7 50\n", {"-vsizetgt", "50"});
         },
         "Word id 50 on line 2 of [^ ]*data\\.txt is out of the vocabulary \\(0 to 49, set by "
         "\"-vsizetgt\"\\)\n"},
        {"sorted: the line moves with its sequence", [&] { mt("1 ||| 2 3\n4 5 6 7 ||| 8 -1\n", {}, true); },
         "Word id -1 on line 2 of "},
        {"translation target without a decoder position", [&] { mt("1 2 ||| 3 4\n1 2 ||| 3\n"); },
         empty("seqLen[src] > 0 && len > 0", 2)},
        {"translation source without words", [&] { mt("||| 3 4\n"); }, notPair(1)},
        /* ids beyond int are checked before they are narrowed (4294967297 would be 1) */
        {"language-model id above int", [&] { lm("1 2\n3 4294967297 4\n"); },
         "calling 'fitsInt' \\(T2TTrainer\\.cpp line [0-9]+\\): Word id 4294967297 on line 2 of [^ "
         "]*data\\.txt "
         "is out of the vocabulary \\(0 to 99, set by \"-vsize\"\\)\n"},
        {"language-model id below int", [&] { lm("-4294967295 2\n"); },
         "Word id -4294967295 on line 1 of [^ ]*data\\.txt is out of the vocabulary \\(0 to 99, set by "
         "\"-vsize\"\\)\n"},
        {"translation target id above int",
         [&] {
             mt("1 2 ||| 3 4\n5 6 ||| 7 99999999999\n", {"-vsizetgt", "50"});
         },
         "Word id 99999999999 on line 2 of [^ ]*data\\.txt is out of the vocabulary \\(0 to 49, set by "
         "\"-vsizetgt\"\\)\n"},
        /* with -doubledend the one word of a sentence is its own label */
        {"doubled end: a one-word sentence's label",
         [&] {
             lm("1 2\n7\n", {"-vsizetgt", "5", "-doubledend"});
         },
         "Word id 7 on line 2 of [^ ]*data\\.txt is out of the vocabulary \\(0 to 4, set by "
         "\"-vsizetgt\"\\)\n"},
        {"line numbers count lines after a long one",
         [&] {
             std::string line;
             for (int i = 0; i < 5000; i++)
                 line += "3 ";
             lm((line + "\n1 2\n3 200\n").c_str());
         },
         "Word id 200 on line 3 of [^ ]*data\\.txt is out of the vocabulary"},
        {"a line longer than the buffer",
         [&] {
             std::string line;
             for (int i = 0; i < 6000; i++)
                 line += "3 ";
             lm(("1 2\n" + line + "\n").c_str(), {"-bufsize", "5000"});
         },
         "calling 'seqCount > 0' \\(T2TTrainer\\.cpp line [0-9]+\\): Line 2 of [^ ]*data\\.txt does not fit "
         "the "
         "buffer: set \"-bufsize\" to 6000 or more\n"},
        /* a read error is not the end of the file */
        {"a file that cannot be read",
         [] {
             TempDir dir;
             Args a({"prog", "-vsize", "100", "-vsizetgt", "100"});
             T2TTrainer t;
             t.Init(a.argc(), a.argv());
             FILE* folder = std::fopen(dir.path.c_str(), "rb");
             t.StartFile(dir.path.c_str());
             t.LoadBuf(folder, false, 1);
         },
         "calling 'isEnd' \\(T2TTrainer\\.cpp line [0-9]+\\): Cannot read [^ ]*t2ttest[^ ]* after line 0\n"},
        {"shuffle of a missing file",
         [] {
             Args a({"prog"});
             T2TTrainer t;
             t.Init(a.argc(), a.argv());
             t.Shuffle("/nonexistent-dir/train.txt", "/tmp/t2t-never-written");
         },
         CheckLine("src", "cannot open training file!")},
        {"shuffle into a missing directory",
         [] {
             TempDir dir;
             WriteText(dir.File("train.txt"), "1 2\n");
             Args a({"prog"});
             T2TTrainer t;
             t.Init(a.argc(), a.argv());
             t.Shuffle(dir.File("train.txt").c_str(), "/nonexistent-dir/train.txt.random");
         },
         CheckLine("tgt.file", "Cannot create the shuffled training file")},
    };
    errorlines::ExpectDeaths(cases);
}
