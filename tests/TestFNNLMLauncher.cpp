/* The launcher of the feed-forward sample, run as a program: it hands its command line
 * to the sample's entry and exits with its status. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

/* the names in a folder, sorted */
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

/* a training run of the launcher that writes its model to model */
std::vector<std::string> TrainingRun(fnnlmtest::TempDir& dir, const std::string& model, const char* epochs)
{
    return {"-train",  dir.File("train.txt"),
            "-model",  model,
            "-n",      "3",
            "-esize",  "16",
            "-vsize",  "16",
            "-hdepth", "1",
            "-hsize",  "32",
            "-wbatch", "16",
            "-nepoch", epochs};
}

/* a model that cannot be written whole stops the launcher naming the file, and the model
   that was there stays as it was: the new one goes to a file beside it first */
TEST(FNNLMLauncher, AFailedModelWriteKeepsTheModelThatWasThere)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(100, 12, 16, 7));
    const std::string model = dir.File("model.txt");
    const support::RunResult first = Launch(TrainingRun(dir, model, "1"));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string good = fnnlmtest::ReadText(model);
    ASSERT_GT(good.size(), 20000U);

    /* files of the launcher grow to 16 KiB at most (inherited by the child); a write past it
       fails instead of raising the signal */
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 16384;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const support::RunResult second = Launch(TrainingRun(dir, model, "2"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(second.status, 1);
    const std::string tail = "Cannot write the model file " + model + "\n";
    ASSERT_GT(second.err.size(), tail.size()) << second.err;
    EXPECT_EQ(second.err.substr(second.err.size() - tail.size()), tail) << second.err;
    EXPECT_EQ(second.err.find("[INFO] model saved"), std::string::npos);
    EXPECT_EQ(fnnlmtest::ReadText(model), good);
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"model.txt", "train.txt"}));
}

/* a model file in the place of a link replaces the link, never what it points to, and gets the
   mode of any new file */
TEST(FNNLMLauncher, TheModelReplacesALinkInsteadOfFollowingIt)
{
    fnnlmtest::TempDir dir;
    fnnlmtest::WriteText(dir.File("train.txt"), fnnlmtest::MarkovCorpus(20, 12, 16, 7));
    fnnlmtest::WriteText(dir.File("victim.txt"), "keep me\n");
    ASSERT_EQ(symlink(dir.File("victim.txt").c_str(), dir.File("model.txt").c_str()), 0);
    const support::RunResult r = Launch(TrainingRun(dir, dir.File("model.txt"), "1"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fnnlmtest::ReadText(dir.File("victim.txt")), "keep me\n");
    struct stat st;
    ASSERT_EQ(lstat(dir.File("model.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(fnnlmtest::ReadText(dir.File("model.txt")).substr(0, 12), "embedding w:");
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"model.txt", "train.txt", "victim.txt"}));
}

} // namespace
