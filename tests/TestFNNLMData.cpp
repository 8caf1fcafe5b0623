/* The feed-forward language model sample: n-gram reading, batches, the shuffle,
 * scoring a test file and the failures of reading files. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "TestFNNLMUtil.h"

using fnnlmtest::CheckLine;
using fnnlmtest::Literal;

namespace {

using Batch = std::vector<std::vector<int>>;

/* every call's n-grams until LoadNGrams returns 0 */
std::vector<Batch> ReadAll(const std::string& text, int n, int sentBatch, int wordBatch)
{
    // Starts each text with fresh globals, since LoadNGrams also reports through them:
    // fnnlm::readLineNum counts the lines read and is checked after this helper returns.
    fnnlmtest::ResetGlobals();
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("in.txt"), text);
    FILE* file = std::fopen(dir.File("in.txt").c_str(), "rb");
    // The buffer has to hold a full word batch. MAX_NGRAM_RECORDS is the largest wordBatch passed
    // to this helper, so a caller that wants more must enlarge the buffer too.
    std::vector<fnnlm::NGram> records(fnnlm::MAX_NGRAM_RECORDS);
    std::vector<Batch> calls;
    // The bound turns a reader that never returns 0 into a failed comparison of the calls instead
    // of a test that hangs. No text here needs anywhere near 100 calls.
    for (int guard = 0; guard < 100; guard++) {
        const int count = fnnlm::LoadNGrams(file, n, records.data(), sentBatch, wordBatch);
        if (count == 0)
            break;
        // The n-grams are copied out because the next call fills the same records again. Only the
        // first n words of a record are compared, as the order varies from case to case while the
        // record type stays the same.
        Batch batch;
        for (int i = 0; i < count; i++)
            batch.push_back(std::vector<int>(records[i].words, records[i].words + n));
        calls.push_back(batch);
    }
    std::fclose(file);
    return calls;
}

TEST(FNNLMData, LoadNGramsTable)
{
    // A sentBatch of 0 sets no limit on lines, and wordBatch caps the n-grams of one call. The
    // expected value has one entry per call that returned something, so it pins where each batch
    // ends as well as what is read; an empty list means that the very first call returned 0.
    struct ReadCase {
        const char* name;
        std::string text;
        int n, sentBatch, wordBatch;
        std::vector<Batch> calls;
    };
    // A line of c ids gives c - n n-grams, or none if c <= n: 5 ids at order 3 give 2. In the case
    // of two lines with a word batch of 2, 6 and 4 ids give 3 + 1 = 4 n-grams, hence two calls of
    // two, the second of which takes the rest of the first line and goes on into the next. A 0
    // returned for a line without n-grams would look like the end of the file, so such lines must
    // be passed over within the call.
    const std::vector<ReadCase> cases = {
        {"the line's last word is never predicted", "1 2 3 4 5\n", 3, 0, 100, {{{1, 2, 3}, {2, 3, 4}}}},
        {"a line of n words gives none", "1 2 3\n", 3, 0, 100, {}},
        {"-wbatch 1 resumes inside the line", "1 2 3 4 5\n", 3, 0, 1, {{{1, 2, 3}}, {{2, 3, 4}}}},
        {"a batch runs over lines",
         "1 2 3 4 5 6\n7 8 9 10\n",
         3,
         0,
         2,
         {{{1, 2, 3}, {2, 3, 4}}, {{3, 4, 5}, {7, 8, 9}}}},
        {"-batch 2 stops after two lines",
         "1 2 3 4\n5 6 7 8\n9 10 11 12\n",
         3,
         2,
         100,
         {{{1, 2, 3}, {5, 6, 7}}, {{9, 10, 11}}}},
        {"a line without an n-gram does not end the reading", "1 2\n1 2 3 4\n", 3, 1, 100, {{{1, 2, 3}}}},
        {"lines without n-grams in the middle",
         "1 2 3 4\n5\n6 7\n8 9 10 11\n",
         3,
         1,
         100,
         {{{1, 2, 3}}, {{8, 9, 10}}}},
        {"empty lines, carriage returns and no final newline",
         "\r\n\n1 2 3 4\r\n\n5 6 7 8",
         3,
         0,
         100,
         {{{1, 2, 3}, {5, 6, 7}}}},
        {"blanks and tabs, runs of them too",
         "1\t 2  3\t\t4   5 \t 6 \n",
         3,
         0,
         100,
         {{{1, 2, 3}, {2, 3, 4}, {3, 4, 5}}}},
        {"bigrams", "4 5 6 7\n", 2, 0, 100, {{{4, 5}, {5, 6}}}},
        {"order 8", "1 2 3 4 5 6 7 8 9\n", 8, 0, 100, {{{1, 2, 3, 4, 5, 6, 7, 8}}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.text, c.n, c.sentBatch, c.wordBatch), c.calls);
    }
}

TEST(FNNLMData, LongLinesAreReadWhole)
{
    /* 30000 ids of 1 to 4 digits: about 100000 characters, tokens across every 32767th one */
    std::vector<int> ids;
    std::string line;
    for (int i = 0; i < 30000; i++) {
        // Gives 0, 7919, 5838, 3757 and so on: neighbours differ, so a token cut in two or a
        // bigram shifted by one place shows up. The largest product, 29999 * 7919, still fits in
        // an int.
        ids.push_back((i * 7919) % 10000);
        // Mixes both separators, so that either may fall next to a buffer boundary.
        line += std::to_string(ids.back()) + (i % 3 == 0 ? "\t" : " ");
    }
    // Guards the premise of the test: a shorter line would pass without crossing several
    // boundaries.
    ASSERT_GT(line.size(), 3U * 32767U);
    // The sentence batch of 1 ends a call after each line, while the word batch is large enough
    // not to split the long one. The short second line shows that reading goes on at the right
    // place after it.
    const std::vector<Batch> calls = ReadAll(line + "\n5 6 7\n", 2, 1, fnnlm::MAX_NGRAM_RECORDS);
    /* a line of c ids gives c - 2 bigrams: 29998 in one call, then the next line's one */
    ASSERT_EQ(calls.size(), 2U);
    ASSERT_EQ(calls[0].size(), 29998U);
    for (size_t i = 0; i < calls[0].size(); i++)
        ASSERT_EQ(calls[0][i], (std::vector<int>{ids[i], ids[i + 1]})) << i;
    EXPECT_EQ(calls[1], (Batch{{5, 6}}));
    // The long line counts once however many pieces it was read in, and the last call, which finds
    // the end of the file, adds nothing.
    EXPECT_EQ(fnnlm::readLineNum, 2);
}

/* reading a file that cannot be read stops naming it, rather than ending as an empty file */
TEST(FNNLMDataDeathTest, AReadErrorIsNotTheEndOfTheFile)
{
    EXPECT_EXIT(
        {
            fnnlmtest::ResetGlobals();
            fnnlmtest::TempDir dir;
            fnnlmtest::WriteText(dir.File("in.txt"), "1 2 3\n");
            FILE* file = std::fopen(dir.File("in.txt").c_str(), "ab"); /* open for writing only */
            fnnlm::readFN = "in.txt";
            std::vector<fnnlm::NGram> records(4);
            fnnlm::LoadNGrams(file, 2, records.data(), 0, 4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        CheckLine("!std::ferror(file)", "Cannot read the file in.txt after line 0"));
}

TEST(FNNLMData, WordBatchIsOneHot)
{
    // The words at position 0 are 3, 0 and 3, those at position 1 are 1, 2 and 3. The two columns
    // differ, so picking the wrong position gives another matrix.
    fnnlm::NGram grams[3] = {{{3, 1}}, {{0, 2}}, {{3, 3}}};
    vek::XTensor batch;
    // Three n-grams, word position 0 and a vocabulary of 4 make a 3 x 4 batch with a single 1 per
    // row, in the column of the word: row 0 is 0 0 0 1 and row 1 is 1 0 0 0.
    fnnlm::MakeWordBatch(batch, grams, 3, 0, 4, -1, nullptr);
    ASSERT_EQ(batch.order, 2);
    EXPECT_EQ(batch.dimSize[0], 3);
    EXPECT_EQ(batch.dimSize[1], 4);
    const std::vector<double> expected = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(fnnlmtest::Doubles(batch), expected);
}

TEST(FNNLMData, GetProbSumsTheGoldEntries)
{
    vek::XTensor output;
    vek::XTensor gold;
    vek::InitTensor2D(&output, 2, 3);
    vek::InitTensor2D(&gold, 2, 3);
    // The gold picks column 1 in the first row and column 0 in the second, so the row sums are -2
    // and -4 and the total is -6.
    const float o[6] = {-1, -2, -3, -4, -5, -6};
    const float g[6] = {0, 1, 0, 1, 0, 0};
    output.SetData(o, 6);
    gold.SetData(g, 6);
    vek::XTensor rows;
    // The tensor for the row sums is made by the caller, with one element per row of the output.
    // It is optional: with a null pointer the total must come out the same.
    vek::InitTensor1D(&rows, 2);
    EXPECT_EQ(fnnlm::GetProb(output, gold, &rows), -6.0F);
    EXPECT_EQ(fnnlmtest::Doubles(rows), (std::vector<double>{-2, -4}));
    EXPECT_EQ(fnnlm::GetProb(output, gold, nullptr), -6.0F);
}

/* GetProb against the plain meaning, bit for bit: the products of the output and the gold, summed
   from +0 in position order by rows and in all. One-hot golds whose picked entries make the order of
   the sums and the signs of zeros matter, an infinity or a NaN off the gold column, and golds that are
   not one-hot. */
TEST(FNNLMData, GetProbEqualsTheSumsOfTheProducts)
{
    // These values separate a real sum of products from a shortcut that reads only the gold
    // column. An infinity times a gold of 0 is NaN, so the NaN must reach the sum of that row and
    // the total, while the other rows stay finite.
    const float inf = INFINITY;
    const float nan = std::nanf("7");
    struct ProbCase {
        const char* what;
        std::vector<float> output; /* three rows of four */
        std::vector<float> gold;
    };
    // The gold columns are 1, 0 and 3. With only negative zeros picked, every product is -0, yet a
    // sum that starts from +0 stays +0; returning the picked entry itself would give -0.
    const std::vector<float> hot = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const ProbCase cases[] = {
        {"the order of the sums", {-1, 1e8F, -2, -3, 0.5F, -1, -1, -1, -1, -1, -1, -1e8F}, hot},
        {"picked zeros of both signs", {-1, -0.0F, -2, -3, 0.0F, -1, -1, -1, -1, -1, -1, -0.0F}, hot},
        {"a negative zero alone", {-1, -0.0F, -2, -3, -0.0F, -1, -1, -1, -1, -1, -1, -0.0F}, hot},
        {"an infinity off the gold", {-1, -2, -inf, -3, -4, -1, -1, -1, -1, -1, -1, -5}, hot},
        {"a NaN off the gold", {-1, -2, -3, -3, -4, -1, nan, -1, -1, -1, -1, -5}, hot},
        {"an infinity in the last row", {-1, -2, -3, -3, -4, -1, -1, -1, -1, inf, -1, -5}, hot},
        {"a NaN on the gold", {-1, nan, -3, -3, -4, -1, -1, -1, -1, -1, -1, -5}, hot},
        {"negative zeros in the gold",
         {-1, -2, -3, -3, -4, -1, -1, -1, -1, -1, -1, -5},
         {-0.0F, 1, 0, -0.0F, 1, 0, 0, 0, 0, -0.0F, 0, 1}},
        {"two entries in a row",
         {-1, -2, -3, -3, -4, -1, -1, -1, -1, -1, -1, -5},
         {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"a row without an entry",
         {-1, -2, -3, -3, -4, -1, -1, -1, -1, -1, -1, -5},
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"an entry that is not 1",
         {-1, -2, -3, -3, -4, -1, -1, -1, -1, -1, -1, -5},
         {0, 0.5F, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const ProbCase& c : cases) {
        // The reference adds in float and in position order because both show in the result. For
        // the picked entries 1e8, 0.5 and -1e8, the 0.5 is lost next to 1e8 and the total is 0;
        // adding the two large values first, or adding in double, would give 0.5.
        std::vector<float> rowSums(3, 0.0F);
        float total = 0.0F;
        for (int i = 0; i < 12; i++) {
            const float product = c.output[i] * c.gold[i];
            rowSums[i / 4] = rowSums[i / 4] + product;
            total = total + product;
        }
        vek::XTensor output;
        vek::XTensor gold;
        vek::XTensor rows;
        vek::InitTensor2D(&output, 3, 4);
        vek::InitTensor2D(&gold, 3, 4);
        vek::InitTensor1D(&rows, 3);
        output.SetData(c.output.data(), 12);
        gold.SetData(c.gold.data(), 12);
        // The comparison is on bits because == takes +0 and -0 for equal and a NaN for different
        // from itself.
        EXPECT_EQ(support::Bits(total), support::Bits(fnnlm::GetProb(output, gold, &rows))) << c.what;
        EXPECT_EQ(support::Bits(rowSums), optest::BitValues(rows)) << c.what;
        EXPECT_EQ(support::Bits(total), support::Bits(fnnlm::GetProb(output, gold, nullptr))) << c.what;
    }
}

/* ---- the shuffle ---- */

TEST(FNNLMData, ShuffleWritesAPermutationOfTheLines)
{
    fnnlmtest::TempDir dir;
    std::string text;
    std::vector<std::string> lines;
    for (int i = 0; i < 200; i++) {
        // Each line begins with its own number, so all 200 are distinct and a line that is lost or
        // written twice changes the sorted list.
        lines.push_back(std::to_string(i) + " " + std::to_string(i * 7));
        text += lines.back() + (i + 1 < 200 ? "\n" : ""); /* no newline after the last line */
    }
    fnnlmtest::WriteText(dir.File("src.txt"), text);
    fnnlm::Shuffle(dir.File("src.txt").c_str(), dir.File("tgt.txt").c_str());
    const std::string shuffledText = fnnlmtest::ReadText(dir.File("tgt.txt"));
    // The source has no final newline, but its last line may land anywhere in the target. Without
    // a newline added to it, it would run together with the line that follows.
    EXPECT_EQ(shuffledText.back(), '\n');
    std::vector<std::string> got = fnnlmtest::Lines(shuffledText);
    // Rules out a plain copy. A random order equal to the original has a chance of 1 in 200!,
    // which never comes up in practice.
    EXPECT_NE(got, lines);
    std::sort(got.begin(), got.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(got, lines);
    EXPECT_EQ(fnnlmtest::ReadText(dir.File("src.txt")), text);
}

TEST(FNNLMData, ShuffleReplacesALinkInsteadOfFollowingIt)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("src.txt"), "1 2\n3 4\n");
    fnnlmtest::WriteText(dir.File("victim.txt"), "keep me\n");
    // Opening the target for writing through this link would empty victim.txt, so the target name
    // itself has to be replaced.
    ASSERT_EQ(symlink(dir.File("victim.txt").c_str(), dir.File("tgt.txt").c_str()), 0);
    fnnlm::Shuffle(dir.File("src.txt").c_str(), dir.File("tgt.txt").c_str());
    EXPECT_EQ(fnnlmtest::ReadText(dir.File("victim.txt")), "keep me\n");
    struct stat st;
    // lstat looks at the name itself, whereas stat would follow a link and report a regular file
    // even if the link were still there.
    ASSERT_EQ(lstat(dir.File("tgt.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::vector<std::string> got = fnnlmtest::Lines(fnnlmtest::ReadText(dir.File("tgt.txt")));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"1 2", "3 4"}));
}

/* ---- scoring a test file ---- */

/* a model of order 3 over 10 words, read from nothing but its initial values */
void SmallModel(fnnlm::FNNModel& model, int hDepth)
{
    // Set before BuildModel, so that it is in force while the model is made, and after the
    // ResetGlobals of the callers, which must come first.
    fnnlm::minmax = 0.5F;
    fnnlmtest::BuildModel(model, 3, 4, hDepth, 5, 10);
}

TEST(FNNLMData, ScoreFileLinesAgainstADoubleReference)
{
    // Both ways of computing the model have to give the same scores, so each is held against the
    // same double reference.
    for (bool autoDiff : {false, true}) {
        SCOPED_TRACE(autoDiff ? "-autodiff" : "hand-written");
        fnnlmtest::ResetGlobals();
        fnnlmtest::TempDir dir;
        fnnlm::FNNModel model;
        SmallModel(model, 1);
        // Set after ResetGlobals, which would otherwise undo it.
        fnnlm::autoDiff = autoDiff;
        /* the first line has no n-gram: the lines after it are still scored */
        fnnlmtest::WriteText(dir.File("test.txt"), "7 8\n1 2 3 4 5\n9 0 1 2\n");
        // The summary goes to stderr and the scores to the output file, so the two are checked
        // separately.
        testing::internal::CaptureStderr();
        fnnlm::Test(dir.File("test.txt").c_str(), dir.File("out.txt").c_str(), model);
        const std::string log = testing::internal::GetCapturedStderr();

        const std::vector<std::string> lines = fnnlmtest::Lines(fnnlmtest::ReadText(dir.File("out.txt")));
        // The line "7 8" has no n-gram and leaves no line in the output, hence two lines for
        // three. The check is an ASSERT because the lines are indexed below.
        ASSERT_EQ(lines.size(), 2U);
        // The last id of each line is never predicted: "1 2 3 4 5" gives two n-grams and "9 0 1 2"
        // gives one. The reference for an n-gram is the log probability of its third word after
        // the first two.
        const std::vector<std::vector<int>> grams = {{1, 2, 3}, {2, 3, 4}, {9, 0, 1}};
        std::vector<double> ref;
        for (const std::vector<int>& g : grams)
            ref.push_back(fnnlmtest::RefForward(model, g.data()).logProbs[g[2]]);
        float p0, p1, s01, p2, s2;
        // A score line holds the words without the last, a separator, one <s> for each of the
        // first two words, which have no full history, then a log probability per n-gram, a
        // separator and their sum. sscanf counts conversions only, but the sum is converted last,
        // so a count of 3 proves that all the text before it matched.
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "1 2 3 4 ||| <s> <s> %f %f ||| %f", &p0, &p1, &s01), 3)
            << lines[0];
        ASSERT_EQ(std::sscanf(lines[1].c_str(), "9 0 1 ||| <s> <s> %f ||| %f", &p2, &s2), 2) << lines[1];
        EXPECT_NEAR(p0, ref[0], 2e-6);
        EXPECT_NEAR(p1, ref[1], 2e-6);
        // Twice the tolerance of a single score, as the errors of two scores can add up.
        EXPECT_NEAR(s01, ref[0] + ref[1], 4e-6);
        EXPECT_NEAR(p2, ref[2], 2e-6);
        EXPECT_NEAR(s2, ref[2], 2e-6);

        char ppl[64];
        // Perplexity is exp of minus the mean log probability over the 3 n-grams. If each word had
        // probability 0.1, the mean would be about -2.303 and the perplexity 10.
        std::snprintf(ppl, sizeof(ppl), "[INFO] ppl=%.2f\n", std::exp(-(ref[0] + ref[1] + ref[2]) / 3));
        EXPECT_EQ(log.substr(0, log.find('\n') + 1), ppl);
        // The time taken differs between runs, so only the text on either side of it is checked.
        // The sentence count leaves out the line without an n-gram.
        EXPECT_NE(log.find("[INFO] test finished (took "), std::string::npos);
        EXPECT_NE(log.find("s, sentence=2 and ngram=3)\n"), std::string::npos);
    }
}

/* a line of more n-grams than the records hold is scored in pieces and written as one line */
TEST(FNNLMData, ALineOfMoreNGramsThanABatchIsOneScoreLine)
{
    fnnlmtest::ResetGlobals();
    fnnlmtest::TempDir dir;
    fnnlm::FNNModel model;
    SmallModel(model, 0);
    // The line has length - 3 = MAX_NGRAM_RECORDS + 997 n-grams, so one full set of records leaves
    // 997 for a second piece.
    const int length = fnnlm::MAX_NGRAM_RECORDS + 1000;
    std::vector<int> words;
    std::string text;
    for (int i = 0; i < length; i++) {
        // Gives 0, 4, 0, 8, 8 and so on, which stays inside the vocabulary of 10.
        words.push_back((i * i + 3 * i) % 10);
        text += std::to_string(words.back()) + " ";
    }
    fnnlmtest::WriteText(dir.File("test.txt"), text + "\n1 2 3 4\n");
    testing::internal::CaptureStderr();
    fnnlm::Test(dir.File("test.txt").c_str(), dir.File("out.txt").c_str(), model);
    const std::string log = testing::internal::GetCapturedStderr();
    // The long line gives length - 3 n-grams and "1 2 3 4" gives one more. The long line counts as
    // one sentence although it is scored in pieces.
    EXPECT_NE(log.find("s, sentence=2 and ngram=" + std::to_string(length - 3 + 1) + ")\n"),
              std::string::npos)
        << log;

    const std::vector<std::string> lines = fnnlmtest::Lines(fnnlmtest::ReadText(dir.File("out.txt")));
    ASSERT_EQ(lines.size(), 2U);
    std::istringstream in(lines[0]);
    // Only length - 1 words are written, as the last one is not predicted. All of them stand
    // before the first separator, so the words of the second piece must not appear after the
    // scores of the first.
    for (int i = 0; i < length - 1; i++) {
        int w = -1;
        in >> w;
        ASSERT_EQ(w, words[i]) << i;
    }
    std::string token;
    in >> token;
    ASSERT_EQ(token, "|||");
    in >> token;
    ASSERT_EQ(token, "<s>");
    in >> token;
    ASSERT_EQ(token, "<s>");
    double sum = 0;
    // Starts at 2 because the first two words are the <s> entries. Word i is scored from words i -
    // 2 and i - 1, also across the border between the pieces, where the history lies in the first
    // piece.
    for (int i = 2; i < length - 1; i++) {
        float p = 0;
        in >> p;
        const double ref = fnnlmtest::RefForward(model, &words[i - 2]).logProbs[words[i]];
        ASSERT_NEAR(p, ref, 2e-6) << i;
        sum += ref;
    }
    float lineSum = 0;
    in >> token >> lineSum;
    EXPECT_EQ(token, "|||");
    /* the sum of both pieces, in float: a piece alone would be off by some 2300 */
    EXPECT_NEAR(lineSum, sum, 1e-3 * std::fabs(sum));
    // Nothing may follow the sum, such as a second sum for the second piece.
    EXPECT_FALSE(in >> token);
    // The next line starts afresh, with its own words and its own two <s> entries, so nothing of
    // the long line is carried over.
    EXPECT_EQ(lines[1].substr(0, 18), "1 2 3 ||| <s> <s> ");
}

TEST(FNNLMData, TestFileWithoutNGramsSaysSo)
{
    fnnlmtest::ResetGlobals();
    fnnlmtest::TempDir dir;
    fnnlm::FNNModel model;
    SmallModel(model, 0);
    // No line has more than 3 ids, so the n-gram count is 0 and a mean over it would be 0 / 0,
    // which prints as nan. The message must take the place of the perplexity.
    fnnlmtest::WriteText(dir.File("test.txt"), "1 2\n\n3\n");
    testing::internal::CaptureStderr();
    fnnlm::Test(dir.File("test.txt").c_str(), dir.File("out.txt").c_str(), model);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("nan"), std::string::npos) << log;
    EXPECT_EQ(log.substr(0, log.find('\n') + 1),
              "[INFO] no n-gram in the test file " + dir.File("test.txt") + ": no perplexity\n");
    EXPECT_EQ(fnnlmtest::ReadText(dir.File("out.txt")), "");
}

/* ---- failures ---- */

void RunMain(std::vector<std::string> words)
{
    // Runs in the child of a death test. The exit passes on the status of FNNLMMain, so a run that
    // wrongly succeeds ends with its own status and without the expected message.
    fnnlmtest::ResetGlobals();
    fnnlmtest::Args args(std::move(words));
    std::exit(fnnlm::FNNLMMain(args.argc(), args.argv()));
}

TEST(FNNLMDataDeathTest, FileFailures)
{
    fnnlmtest::TempDir dir;
    const std::string good = dir.File("good.txt");
    const std::string bad = dir.File("bad.txt");
    const std::string negative = dir.File("negative.txt");
    fnnlmtest::WriteText(good, "1 2 3 4\n");
    fnnlmtest::WriteText(bad, "1 2 3 4\n\n5 6 12 7\n");
    fnnlmtest::WriteText(negative, "1 -2 3 4\n");
    const std::string empty = dir.File("empty.txt");
    const std::string shortLines = dir.File("short.txt");
    fnnlmtest::WriteText(empty, "");
    // Has lines of 2, 0 and 3 ids. The last is the edge case: at order 3 a line needs 4 ids to
    // give an n-gram.
    fnnlmtest::WriteText(shortLines, "1 2\n\n3 4 5\n");
    // Order 3 and a vocabulary of 10 are what the expected messages rely on, as in "[0, 10)". Each
    // case appends its own options to these.
    const std::vector<std::string> base = {"fnnlm", "-n", "3", "-vsize", "10", "-esize", "4", "-nepoch", "1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> words = base;
        words.insert(words.end(), more.begin(), more.end());
        // The words are captured by value because the returned function is called later, when the
        // local vector no longer exists.
        return [words]() { RunMain(words); };
    };
    /* the death tests' children make their own folders: the file names match by their ends */
    auto idLine = [](const std::string& id, const std::string& fileAndLine) {
        // The pattern is a regular expression: the parentheses and the dot of the fixed part are
        // escaped by hand, while Literal takes the text with brackets as it stands. The line
        // number of the source is left open, so edits there do not break the test.
        return "Error! calling 'id >= 0 && id < readVSize' \\(FNNLM\\.cpp line [0-9]+\\): " +
               Literal("word id " + id + " is out of the vocabulary [0, 10) in ") + "/tmp/.*" +
               Literal(fileAndLine + " (use -vsize)!") + "\n";
    };
    auto noNGram = [](const std::string& file) {
        return "Error! calling 'epochNgramNum > 0' \\(FNNLM\\.cpp line [0-9]+\\): " +
               Literal("no n-gram in the training file ") + "/tmp/.*" +
               Literal(file + " (use -train or -n)!") + "\n";
    };
    // On Linux a folder can be opened for reading and fails only when it is read, so a successful
    // open does not tell it from a file. /dev/full likewise opens normally but refuses the data,
    // and for a short output that may come to light only when the buffer is flushed, so the check
    // of the output has to cover that step too.
    errorlines::ExpectDeaths({
        {"an id beyond the vocabulary in the test file", with({"-test", bad, "-output", dir.File("o.txt")}),
         idLine("12", "/bad.txt line 3")},
        {"the same in the training file, -autodiff", with({"-train", bad, "-autodiff"}),
         idLine("12", "/bad.txt line 3")},
        {"a negative id", with({"-train", negative}), idLine("-2", "/negative.txt line 1")},
        {"a missing training file", with({"-train", dir.File("missing.txt")}),
         CheckLine("file", "Cannot open the training file")},
        {"a missing training file to shuffle", with({"-train", dir.File("missing.txt"), "-shuffle"}),
         CheckLine("src", "Cannot open the training file")},
        {"a missing test file", with({"-test", dir.File("missing.txt"), "-output", dir.File("o.txt")}),
         CheckLine("file", "Cannot read the test file")},
        {"an output file in a missing folder", with({"-test", good, "-output", dir.File("no/o.txt")}),
         CheckLine("ofile", "Cannot open the output file")},
        {"a missing model file", with({"-model", dir.File("missing.txt")}),
         CheckLine("file", "Cannot open the model file")},
        /* what is not a regular file is refused instead of read as an empty one */
        {"a folder as the training file", with({"-train", "/tmp"}),
         CheckLine("isRegular", "/tmp is not a regular file (use -train)!")},
        {"a folder as the training file to shuffle", with({"-train", "/tmp", "-shuffle"}),
         CheckLine("isRegular", "/tmp is not a regular file (use -train)!")},
        {"a folder as the test file", with({"-test", "/tmp", "-output", dir.File("o.txt")}),
         CheckLine("isRegular", "/tmp is not a regular file (use -test)!")},
        {"a folder as the model file", with({"-model", "/tmp"}),
         CheckLine("isRegular", "/tmp is not a regular file (use -model)!")},
        /* training on nothing saves no model */
        {"an empty training file", with({"-train", empty, "-model", dir.File("m.txt")}),
         noNGram("/empty.txt")},
        {"a training file of lines too short for an n-gram", with({"-train", shortLines}),
         noNGram("/short.txt")},
        /* a score that cannot be written is a failure */
        {"an output that cannot be written", with({"-test", good, "-output", "/dev/full"}),
         CheckLine("written", "Cannot write the output file /dev/full")},
    });
}

} // namespace
