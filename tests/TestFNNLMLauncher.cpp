/* The launcher of the feed-forward sample, run as a program: it hands its command line
 * to the sample's entry and exits with its status. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFNNLMUtil.h"
#include "support/Process.h"

namespace {

/* runs the launcher with the arguments */
support::RunResult Launch(const std::vector<std::string>& args)
{
    return support::RunProgram(FNNLM_PROGRAM, args);
}

// Covers the whole path in one process: training, saving, loading and scoring. The two corpora use
// different seeds, 7 and 8, so the scored text is not the training text.
TEST(FNNLMLauncher, TrainsAndScoresACorpus)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(300, 12, 16, 7));
    fnnlmtest::WriteText(dir.File("test.txt"), fnnlmtest::MarkovCorpus(20, 12, 16, 8));
    const support::RunResult r = Launch({"-train",  dir.File("train.txt"),
                                         "-test",   dir.File("test.txt"),
                                         "-output", dir.File("scores.txt"),
                                         "-model",  dir.File("model.txt"),
                                         "-n",      "3",
                                         "-esize",  "8",
                                         "-vsize",  "16",
                                         "-hdepth", "1",
                                         "-hsize",  "16",
                                         "-wbatch", "16",
                                         "-nepoch", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, 6), "args:\n");
    // One search string spans three log lines, so they must follow each other directly: the model
    // is saved, loaded back, and then the score is printed.
    EXPECT_NE(r.err.find("[INFO] model saved\n[INFO] model loaded\n[INFO] ppl="), std::string::npos) << r.err;
    EXPECT_EQ(fnnlmtest::Lines(fnnlmtest::ReadText(dir.File("scores.txt"))).size(), 20U);
}

TEST(FNNLMLauncher, BadOptionsEndWithOneErrorLineAndStatusOne)
{
    const support::RunResult r = Launch({"-n", "9", "-vsize", "10", "-esize", "4"});
    EXPECT_EQ(r.status, 1);
    /* the echo, then the one error line */
    const std::string echo = "args:\n -n=9\n -vsize=10\n -esize=4\n";
    const std::string head = "Error! calling 'model.n > 0 && model.n <= MAX_N_GRAM' (FNNLM.cpp line ";
    const std::string tail = "): The LM order is out of range (use -n)!\n";
    // The strict comparison leaves at least one character between head and tail. It has to be an
    // ASSERT, because the substr arithmetic below would wrap around on a shorter text.
    ASSERT_GT(r.err.size(), echo.size() + head.size() + tail.size()) << r.err;
    EXPECT_EQ(r.err.substr(0, echo.size() + head.size()), echo + head);
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    // What remains between head and tail is the source line number. It is checked to be digits
    // instead of a fixed value, so edits that move the check inside FNNLM.cpp do not break this
    // test.
    const std::string line =
        r.err.substr(echo.size() + head.size(), r.err.size() - echo.size() - head.size() - tail.size());
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
}

} // namespace
