/* The program entry and the self-test driver, seen from outside: the exit status and the final
   line of "plovik -test", its whole standard output against the hand-written transcript, the
   banner, and a quiet run of the driver. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/TDriver.h"
#include "selftest/TGroup.h"
#include "support/Files.h"
#include "support/Process.h"
#include "tensor/XGlobal.h"

namespace {

using support::ReadAll;
using support::RunProgram;
using support::RunResult;

/* runs f with the process's standard output (file descriptor 1) caught, and returns what it wrote */
std::string CaptureStdout(const std::function<void()>& f)
{
    FILE* sink = std::tmpfile();
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fileno(sink), 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return ReadAll(sink);
}

/* A transcript line stands for itself, except that "{ms}" in it stands for a time in
   milliseconds as the memory-pool group writes it ("%.3lf"). */
bool LineMatches(const std::string& expected, const std::string& actual)
{
    const std::string hole = "{ms}";
    const size_t at = expected.find(hole);
    if (at == std::string::npos)
        return expected == actual;
    const std::string before = expected.substr(0, at);
    const std::string after = expected.substr(at + hole.size());
    if (actual.size() < before.size() + after.size() || actual.compare(0, before.size(), before) != 0 ||
        actual.compare(actual.size() - after.size(), after.size(), after) != 0)
        return false;
    const std::string time = actual.substr(before.size(), actual.size() - before.size() - after.size());
    return std::regex_match(time, std::regex("[0-9]+\\.[0-9]{3}"));
}

const char* const kBanner = "Thanks for using Plovik.Tensor! This is a library that eases the\n"
                            "use of tensors. All you need is to ... \n\n"
                            "Run this program with \"-test\" for unit test!\n";

} // namespace

TEST(SelfTest, PassesWithExitStatusZeroAndTheGoodFinalLine)
{
    const RunResult r = RunProgram(PLOVIK_PROGRAM, {"-test"});
    EXPECT_EQ(0, r.status);
    const std::string last = "OK! Everything is good!\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(last, r.out.substr(r.out.size() - last.size()));
    EXPECT_EQ("", r.err);
}

TEST(SelfTest, StandardOutputFollowsTheTranscript)
{
    std::ifstream file(PLOVIK_TRANSCRIPT, std::ios::binary);
    ASSERT_TRUE(file.good()) << PLOVIK_TRANSCRIPT;
    const std::string transcript((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const RunResult r = RunProgram(PLOVIK_PROGRAM, {"-test"});

    /* both end with a newline, so comparing lines and that one character covers every byte */
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ('\n', r.out.back());
    const std::vector<std::string> want = support::Lines(transcript);
    const std::vector<std::string> got = support::Lines(r.out);
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        ASSERT_TRUE(LineMatches(want[i], got[i]))
            << "line " << i + 1 << "\n  want: \"" << want[i] << "\"\n  got:  \"" << got[i] << "\"";
    EXPECT_EQ(want.size(), got.size()) << "the output has another number of lines than the transcript";
}

TEST(SelfTest, TranscriptPatternMatchesOnlyATimeWithThreeDecimals)
{
    const std::string line = "[Test] Finished (took {ms}ms)";
    EXPECT_TRUE(LineMatches(line, "[Test] Finished (took 812.094ms)"));
    EXPECT_TRUE(LineMatches(line, "[Test] Finished (took 0.000ms)"));
    EXPECT_FALSE(LineMatches(line, "[Test] Finished (took 812.09ms)"));
    EXPECT_FALSE(LineMatches(line, "[Test] Finished (took ms)"));
    EXPECT_FALSE(LineMatches(line, "[Test] Finished (took 1.000ms) "));
    EXPECT_FALSE(LineMatches("a b", "a  b"));
}

TEST(SelfTest, QuietRunWritesNothingAndGivesTheSameVerdict)
{
    bool loud = false;
    const std::string loudOut = CaptureStdout([&] { loud = vek::Test(); });
    EXPECT_NE(std::string::npos, loudOut.find("Testing the XTensor utilites ... \n\n"));

    const int level = vek::verboseLevel;
    vek::verboseLevel = -1;
    bool quiet = !loud;
    const std::string quietOut = CaptureStdout([&] { quiet = vek::Test(); });
    vek::verboseLevel = level;

    /* only the dropout group's five count lines are written whatever the verbosity */
    const size_t counts = loudOut.find("CPU Test:\n");
    ASSERT_NE(std::string::npos, counts);
    size_t end = counts;
    for (int line = 0; line < 5 && end != std::string::npos; line++)
        end = loudOut.find('\n', end) + 1;
    EXPECT_EQ(loudOut.substr(counts, end - counts), quietOut);
    EXPECT_EQ(loud, quiet);
    EXPECT_TRUE(quiet);
}

namespace {

int casesRun = 0;
bool PassingCase()
{
    ++casesRun;
    return true;
}
bool FailingCase()
{
    ++casesRun;
    return false;
}

} // namespace

/* a failed case still lets the later ones run; the lines carry the cases' own numbers */
TEST(GroupProtocol, EveryCaseRunsAndTheVerdictIsTheirAnd)
{
    struct Row {
        std::initializer_list<vek::TestCase> cases;
        bool verdict;
        const char* lines;
    };
    const Row rows[] = {
        {{{1, PassingCase}, {2, PassingCase}, {4, PassingCase}, {6, PassingCase}},
         true,
         ">> case 1 passed!\n>> case 2 passed!\n>> case 4 passed!\n>> case 6 passed!\n>> All Passed!\n"},
        {{{1, FailingCase}, {2, PassingCase}, {3, PassingCase}},
         false,
         ">> case 1 failed!\n>> case 2 passed!\n>> case 3 passed!\n>> Failed!\n"},
        {{{1, PassingCase}, {2, FailingCase}, {3, FailingCase}},
         false,
         ">> case 1 passed!\n>> case 2 failed!\n>> case 3 failed!\n>> Failed!\n"},
    };
    for (const Row& row : rows) {
        casesRun = 0;
        bool verdict = !row.verdict;
        auto run = [&] { verdict = vek::RunTestGroup("[TEST X] a group \n", row.cases); };
        const std::string out = CaptureStdout(run);
        EXPECT_EQ(row.verdict, verdict);
        EXPECT_EQ((int)row.cases.size(), casesRun);
        EXPECT_EQ(std::string("[TEST X] a group \n") + row.lines + "\n", out);

        /* quiet: the same cases run and the same verdict comes back, without a line */
        const int level = vek::verboseLevel;
        vek::verboseLevel = -1;
        casesRun = 0;
        const std::string quietOut = CaptureStdout(run);
        vek::verboseLevel = level;
        EXPECT_EQ(row.verdict, verdict);
        EXPECT_EQ((int)row.cases.size(), casesRun);
        EXPECT_EQ("", quietOut);
    }
}

/* the program's answer to every first argument other than exactly "-test" */
TEST(ProgramEntry, OtherArgumentsGetTheBannerOnStandardError)
{
    const std::vector<std::vector<std::string>> argLists = {
        {}, {"-tes"}, {"-testx"}, {"test"}, {"-TEST"}, {""}, {"-h", "-test"},
    };
    for (const std::vector<std::string>& args : argLists) {
        const RunResult r = RunProgram(PLOVIK_PROGRAM, args);
        const std::string shown = args.empty() ? "(none)" : "\"" + args[0] + "\"";
        EXPECT_EQ(0, r.status) << shown;
        EXPECT_EQ("", r.out) << shown;
        EXPECT_EQ(kBanner, r.err) << shown;
    }
}

/* a false verdict ends the program with status 1 and leaves the driver's output as it is */
TEST(ProgramEntry, FalseVerdictGivesExitStatusOne)
{
    const RunResult r = RunProgram(PLOVIK_FAILING_PROGRAM, {"-test"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Testing the XTensor utilites ... \n\nSomething goes wrong! Please check the code!\n", r.out);
    EXPECT_EQ("", r.err);
}
