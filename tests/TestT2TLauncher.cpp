/* The Transformer sample on careless and hostile input: sizes, rates and probabilities
 * out of their range, files that are not regular or cannot be written, an output that
 * would overwrite a checkpoint, a language model that cannot be tested, training that
 * diverges. Each stops with one error line and exit status 1, before training where
 * the failure can be known then, and nothing is lost: model files are replaced whole
 * or not at all. A valid run with the model's own pool and Adam ends cleanly. */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "TestT2TTrainerUtil.h"
#include "sample/transformer/T2TFile.h"
#include "support/Process.h"

using namespace t2ttest;
using errorlines::DeathCase;
using transformer::T2TModel;
using transformer::T2TTrainer;
using vek::XList;
using vek::XTensor;

namespace {

/* A fresh folder beside the test program, named after the test: a death test's child
 * runs the test again from its start, so that the child and the parent make and use the
 * same folder, and the parent finds there what the child left (the last child's, where a
 * test has several). */
class SharedDir {
  public:
    explicit SharedDir(const std::string& name)
    {
        path =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ("t2t-" + name + ".d")).string();
        std::filesystem::remove_all(path);
        std::filesystem::create_directory(path);
    }
    ~SharedDir() { std::filesystem::remove_all(path); }
    SharedDir(const SharedDir&) = delete;
    SharedDir& operator=(const SharedDir&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

/* 300 sentences of 3 to 6 words of the tiny model's vocabulary (0 to 6) */
std::string Corpus()
{
    std::string text;
    for (int i = 0; i < 300; i++) {
        for (int k = 0; k < 3 + i % 4; k++)
            text += std::to_string((i * 5 + k * 3) % 7) + (k < 2 + i % 4 ? " " : "\n");
    }
    return text;
}

/* the error line right after the echo of the options, which ends in a blank line: the
 * run stopped before it trained or wrote anything */
std::string FirstLine(const std::string& condition, const std::string& file, const std::string& message)
{
    return "\n\n" + optest::CheckError(condition, file, message) + "\n$";
}

/* one refused command line: extra options of the tiny model and its first error line */
struct Refused {
    const char* name;
    std::vector<std::string> options;
    std::string line;
};

std::vector<DeathCase> Deaths(const std::vector<Refused>& rows)
{
    std::vector<DeathCase> cases;
    for (const Refused& r : rows)
        cases.push_back({r.name, [r] { Main(Tiny(r.options)); }, r.line});
    return cases;
}

/* the names in a folder */
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

/* The trainers' Adam moments live in the model's pool: the trainers go first. */
TEST(T2TLauncher, AdamMomentsInTheModelsPoolGoBeforeThePool)
{
    TempDir dir;
    WriteText(dir.File("train.txt"), Corpus());
    int result = -1;
    const std::string err = RunMain(Tiny({"-train", dir.File("train.txt"), "-test", dir.File("train.txt"),
                                          "-output", dir.File("scores.txt"), "-adam", "-mem", "-memsize",
                                          "16", "-nstep", "30", "-sbatch", "4", "-wbatch", "30"}),
                                    &result);
    EXPECT_EQ(0, result);
    EXPECT_NE(std::string::npos, err.find("training finished")) << err;
    EXPECT_NE(std::string::npos, err.find("test finished")) << err;
}

TEST(T2TLauncherErrors, OptionsOutOfTheirRange)
{
    SharedDir dir("options");
    const std::string train = dir.File("train.txt");
    WriteText(train, Corpus());
    auto size = [](const std::string& option, const std::string& value, const std::string& range) {
        return FirstLine("isWhole && value >= option.least", "T2TUtility.cpp",
                         "set \"" + option + "\" to a whole number" + range + ", not \"" + value + "\"");
    };
    auto rate = [](const std::string& condition, const std::string& message) {
        return FirstLine(condition, "T2TTrainer.cpp", message);
    };
    auto probability = [](const std::string& option) {
        return FirstLine("p >= 0 && p < 1", "T2TUtility.cpp",
                         "set \"" + option + "\" to a probability of at least 0 and below 1");
    };
    const std::string lrate = "set \"-lrate\" to a positive number";
    const std::string isRate = "std::isfinite(lrate) && lrate > 0";
    const std::vector<Refused> rows = {
        /* a hidden size below 2 stopped in the product (0, a non-number, negative, and 1,
         * whose bias of one value the sum with the product cannot place) */
        {"no hidden unit", {"-train", train, "-fnnh", "0"}, size("-fnnh", "0", " of 2 or more")},
        {"hidden size not a number",
         {"-train", train, "-fnnh", "abc"},
         size("-fnnh", "abc", " of 2 or more")},
        {"negative hidden size", {"-train", train, "-fnnh", "-4"}, size("-fnnh", "-4", " of 2 or more")},
        {"one hidden unit", {"-train", train, "-fnnh", "1"}, size("-fnnh", "1", " of 2 or more")},
        {"negative table length", {"-train", train, "-maxlen", "-1"}, size("-maxlen", "-1", " of 1 or more")},
        {"empty table", {"-train", train, "-maxlen", "0"}, size("-maxlen", "0", " of 1 or more")},
        {"no sentence in a batch", {"-train", train, "-sbatch", "0"}, size("-sbatch", "0", " of 1 or more")},
        {"negative word budget", {"-train", train, "-wbatch", "-3"}, size("-wbatch", "-3", " of 1 or more")},
        {"negative epoch count", {"-train", train, "-nepoch", "-1"}, size("-nepoch", "-1", " of 1 or more")},
        {"no batch per update",
         {"-train", train, "-updatestep", "0"},
         size("-updatestep", "0", " of 1 or more")},
        {"negative batches per update",
         {"-train", train, "-updatestep", "-2"},
         size("-updatestep", "-2", " of 1 or more")},
        {"negative warm-up", {"-train", train, "-nwarmup", "-5"}, size("-nwarmup", "-5", " of 0 or more")},
        /* sizes with range checks of their own must still be numbers */
        {"width with a tail", {"-train", train, "-d", "8x"}, size("-d", "8x", "")},
        {"layers beyond int",
         {"-train", train, "-nlayer", "99999999999"},
         size("-nlayer", "99999999999", "")},
        {"buffer in a float's form", {"-train", train, "-bufsize", "1e6"}, size("-bufsize", "1e6", "")},
        /* rates, decays and probabilities that give no finite step */
        {"rate 0", {"-train", train, "-lrate", "0"}, rate(isRate, lrate)},
        {"negative rate", {"-train", train, "-lrate", "-0.1"}, rate(isRate, lrate)},
        {"rate not a number", {"-train", train, "-lrate", "nan"}, rate(isRate, lrate)},
        {"rate beyond float", {"-train", train, "-lrate", "1e39"}, rate(isRate, lrate)},
        {"infinite rate bias",
         {"-train", train, "-lrbias", "inf"},
         rate("std::isfinite(lrbias)", "set \"-lrbias\" to a finite number")},
        {"first decay 1",
         {"-train", train, "-adam", "-adambeta1", "1"},
         rate("adamBeta1 >= 0 && adamBeta1 < 1", "set \"-adambeta1\" to at least 0 and below 1")},
        {"negative second decay",
         {"-train", train, "-adam", "-adambeta2", "-0.5"},
         rate("adamBeta2 >= 0 && adamBeta2 < 1", "set \"-adambeta2\" to at least 0 and below 1")},
        {"epsilon 0",
         {"-train", train, "-adam", "-adamdelta", "0"},
         rate("std::isfinite(adamDelta) && adamDelta > 0", "set \"-adamdelta\" to a positive number")},
        {"dropout 1", {"-train", train, "-dropout", "1"}, probability("-dropout")},
        {"negative attention dropout", {"-train", train, "-dropoutatt", "-0.1"}, probability("-dropoutatt")},
        {"feed-forward dropout not a number",
         {"-train", train, "-dropoutfnn", "nan"},
         probability("-dropoutfnn")},
    };
    errorlines::ExpectDeaths(Deaths(rows));

    /* the decays and the epsilon are Adam's: without it they are not read */
    int result = -1;
    RunMain(Tiny({"-train", train, "-adambeta1", "1", "-adamdelta", "0"}), &result);
    EXPECT_EQ(0, result);
}

TEST(T2TLauncherErrors, FilesCheckedBeforeTraining)
{
    SharedDir dir("files");
    const std::string train = dir.File("train.txt");
    WriteText(train, Corpus());
    ASSERT_EQ(0, mkdir(dir.File("sub").c_str(), 0755));
    const std::string folder = dir.File("sub");
    const std::string scores = dir.File("scores.txt");
    const std::string longName = dir.File(std::string(300, 'a'));
    auto file = [](const std::string& condition, const std::string& message) {
        return FirstLine(condition, "T2TFile.cpp", message);
    };
    auto entry = [](const std::string& condition, const std::string& message) {
        return FirstLine(condition, "Transformer.cpp", message);
    };
    const std::string checkpoint = "trainFN.empty() || !trainer.WritesCheckpoint(name, outputFN.c_str())";
    const std::vector<Refused> rows = {
        /* a folder opens, and its read error would look like the end of the file */
        {"a folder to train on",
         {"-train", folder},
         file("isRegular", "The training file " + folder + " is not a regular file")},
        {"a folder to test",
         {"-train", train, "-test", folder, "-output", scores},
         file("isRegular", "The test file " + folder + " is not a regular file")},
        {"a shuffled folder",
         {"-train", folder, "-shuffled"},
         file("isRegular", "The training file " + folder + " is not a regular file")},
        /* outputs that could be known not to be writable only after training */
        {"output in a missing folder",
         {"-train", train, "-test", train, "-output", "/nonexistent-dir/s"},
         file("error == 0", "Cannot write the output file /nonexistent-dir/s: No such file or directory")},
        {"output that is a folder",
         {"-train", train, "-test", train, "-output", folder},
         file("error == 0", "Cannot write the output file " + folder + ": Is a directory")},
        {"output name too long",
         {"-train", train, "-test", train, "-output", longName},
         file("error == 0", "Cannot write the output file " + longName + ": File name too long")},
        {"checkpoints in a missing folder",
         {"-train", train, "-model", "/nonexistent-dir/m", "-epochcheckpoint"},
         file("error == 0",
              "Cannot write the checkpoint /nonexistent-dir/m.epoch.001: No such file or directory")},
        {"checkpoint name too long",
         {"-train", train, "-model", longName, "-nstepcheckpoint", "10", "-nstep", "25"},
         file("error == 0", "Cannot write the checkpoint " + longName + ".step.020: File name too long")},
        /* the output would replace a checkpoint */
        {"output is an epoch checkpoint",
         {"-train", train, "-test", train, "-model", dir.File("ck"), "-epochcheckpoint", "-output",
          dir.File("ck.epoch.001")},
         entry(checkpoint, "The output file is a checkpoint of the training")},
        {"output is a step checkpoint by another path",
         {"-train", train, "-test", train, "-model", dir.File("ck"), "-nstepcheckpoint", "50", "-nstep",
          "120", "-output", folder + "/../ck.step.100"},
         entry(checkpoint, "The output file is a checkpoint of the training")},
        {"output is a default checkpoint",
         {"-train", train, "-test", train, "-epochcheckpoint", "-output", "checkpoint.model.epoch.001"},
         entry(checkpoint, "The output file is a checkpoint of the training")},
        /* the loader's gold of a language model has -vsize columns, its output -vsizetgt */
        {"language model with two vocabularies",
         {"-train", train, "-test", train, "-output", scores, "-vsize", "8"},
         entry("!model.isLM || trainer.vSize == model.outputLayer->vSize",
               "A language model is tested with \"-vsize\" equal to \"-vsizetgt\"")},
        {"language model with two vocabularies, test only",
         {"-test", train, "-output", scores, "-vsizetgt", "9"},
         entry("!model.isLM || trainer.vSize == model.outputLayer->vSize",
               "A language model is tested with \"-vsize\" equal to \"-vsizetgt\"")},
    };
    errorlines::ExpectDeaths(Deaths(rows));

    /* the output is tried by making it and removing it again, or kept as it is */
    transformer::CheckWritable(scores.c_str(), "output file");
    EXPECT_EQ((std::vector<std::string>{"sub", "train.txt"}), Names(dir.path));
    WriteText(scores, "earlier scores\n");
    transformer::CheckWritable(scores.c_str(), "output file");
    EXPECT_EQ("earlier scores\n", ReadText(scores));
}

/* A score file on a full device: the failed write stops the run. */
TEST(T2TLauncherErrors, FailedScoreWrite)
{
    struct stat st;
    if (stat("/dev/full", &st) != 0)
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    WriteText(dir.File("test.txt"), Corpus());
    errorlines::ExpectDeaths({
        {"score file on a full device",
         [&] {
             Main(Tiny({"-test", dir.File("test.txt"), "-output", "/dev/full"}));
         },
         optest::CheckError("written", "T2TTrainer.cpp",
                            "Cannot write the output file /dev/full: No space left on device") +
             "\n$"},
    });
}

/* Rows beyond the test's room for the word rows stop before they are written. */
TEST(T2TLauncherErrors, TestBatchBeyondItsRoom)
{
    TempDir dir;
    std::string line;
    for (int i = 0; i < 1000002; i++)
        line += "1 ";
    WriteText(dir.File("test.txt"), line + "\n");
    errorlines::ExpectDeaths({
        {"one sentence of a million words",
         [&] {
             Main(Tiny(
                 {"-test", dir.File("test.txt"), "-output", dir.File("scores.txt"), "-bufsize", "1100000"}));
         },
         optest::CheckError("seqs == nullptr || (long long)sc * maxLen <= MAX_TEST_WORDS", "T2TTrainer.cpp",
                            "A test batch holds more than 1000000 words")},
    });
}

/* A reading buffer the system cannot give stops with the host's error line and the size
 * asked for, not with an exception: within 3 GB, the first of the buffer's arrays of 2 GB
 * fits and the second does not. */
TEST(T2TLauncherErrors, BufferBeyondTheMemory)
{
    if (support::UNDER_A_SANITIZER)
        GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
    errorlines::ExpectDeaths({
        {"-bufsize 500000000 within 3 GB",
         [] {
             support::LimitAddressSpace(size_t{3} << 30);
             Main(Tiny({"-bufsize", "500000000"}));
         },
         optest::FailError("XMemHost.cpp", "Out of memory on the host! (2000000000 bytes asked for)")},
    });
}

/* A rate that makes the parameters overflow stops training with a message instead of
 * writing checkpoints full of non-finite numbers and scoring them. */
TEST(T2TLauncherErrors, DivergenceStopsTraining)
{
    SharedDir dir("divergence");
    WriteText(dir.File("train.txt"), Corpus());
    const std::string diverged =
        "Training diverged: a parameter is not a finite number after the update of step [0-9]+; try a lower "
        "\"-lrate\"\n$";
    for (const char* optimiser : {"-adam", "-sorted"}) {
        SCOPED_TRACE(optimiser);
        errorlines::ExpectDeaths({
            {"huge rate",
             [&] {
                 Main(Tiny({"-train", dir.File("train.txt"), "-model", dir.File("ck"), "-epochcheckpoint",
                            "-nstepcheckpoint", "5", "-nstep", "1000", "-lrate", "1e30", optimiser, "-test",
                            dir.File("train.txt"), "-output", dir.File("scores.txt")}));
             },
             diverged},
        });
        EXPECT_EQ((std::vector<std::string>{"train.txt"}), Names(dir.path));
    }

    /* every parameter is looked at, each to its last value (b1, of 6 values, ends after
     * the last run of four); the largest and the smallest finite numbers pass */
    Args a(Tiny({}));
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    T2TTrainer t;
    t.Init(a.argc(), a.argv());
    const std::vector<XTensor*> params = Params(m);
    ASSERT_EQ(6, params[2]->unitNum);
    float* b1 = static_cast<float*>(params[2]->data);
    b1[5] = std::numeric_limits<float>::max();
    b1[4] = -std::numeric_limits<float>::max();
    b1[3] = std::numeric_limits<float>::denorm_min();
    t.CheckFinite(&m, 1);
    struct Bad {
        size_t param;
        bool isLast;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Bad> bad = {
        {0, false, nan}, {params.size() - 1, true, inf}, {2, true, -inf}, {params.size() / 2, true, -nan}};
    std::vector<DeathCase> cases;
    for (const Bad& b : bad)
        cases.push_back({"a value that is not finite",
                         [&, b] {
                             XTensor* p = params[b.param];
                             static_cast<float*>(p->data)[b.isLast ? p->unitNum - 1 : 0] = b.value;
                             t.CheckFinite(&m, 7);
                         },
                         "after the update of step 7;"});
    errorlines::ExpectDeaths(cases);
}

TEST(T2TLauncher, WhichNamesAreCheckpoints)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.File("sub").c_str(), 0755));
    const std::string ck = dir.File("ck");
    struct Case {
        std::vector<std::string> options;
        std::string name;
        bool isCheckpoint;
    };
    const std::vector<std::string> epochs = {"-epochcheckpoint", "-nepoch", "2"};
    const std::vector<std::string> steps = {"-nstepcheckpoint", "50", "-nstep", "120"};
    const std::vector<Case> cases = {
        {epochs, ck + ".epoch.001", true},
        {epochs, ck + ".epoch.002", true},
        {epochs, ck + ".epoch.003", false}, /* beyond -nepoch */
        {epochs, ck + ".epoch.01", false},  /* not the name's form */
        {epochs, ck + ".epoch.1", false},
        {epochs, ck + ".epoch.000", false},
        {epochs, ck + ".step.050", false}, /* no step checkpoints */
        {epochs, dir.File("sub/../ck.epoch.001"), true},
        {epochs, dir.File("ckx.epoch.001"), false},
        {{"-nepoch", "2"}, ck + ".epoch.001", false}, /* no epoch checkpoints */
        {{"-epochcheckpoint", "-nepoch", "1000"}, ck + ".epoch.1000", true},
        {steps, ck + ".step.050", true},
        {steps, ck + ".step.100", true},
        {steps, ck + ".step.075", false}, /* not a multiple */
        {steps, ck + ".step.120", false}, /* the last step ends training before its checkpoint */
        {steps, ck + ".step.150", false},
        {{"-nstepcheckpoint", "100", "-nstep", "100"}, ck + ".step.100", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args a(Tiny(c.options));
        T2TTrainer t;
        t.Init(a.argc(), a.argv());
        EXPECT_EQ(c.isCheckpoint, t.WritesCheckpoint(ck.c_str(), c.name.c_str()));
    }
}

/* A model file is written beside its name and renamed into place: a failed write (here a
 * file-size limit) leaves the file that was there, and a link in its place is replaced. */
TEST(T2TModelFile, ReplacedWholeOrNotAtAll)
{
    SharedDir dir("modelfile");
    const std::string path = dir.File("model");
    WriteText(path, "the model before\n");
    Args a(Tiny({}));
    errorlines::ExpectDeaths({
        {"write beyond the file-size limit",
         [&] {
             T2TModel m;
             m.InitModel(a.argc(), a.argv());
             signal(SIGXFSZ, SIG_IGN);
             const struct rlimit limit = {200, 200};
             setrlimit(RLIMIT_FSIZE, &limit);
             m.Dump(path.c_str());
         },
         optest::CheckError("written", "T2TModel.cpp",
                            "Cannot write the model file " + path + ": File too large") +
             "\n$"},
    });
    EXPECT_EQ("the model before\n", ReadText(path));
    EXPECT_EQ((std::vector<std::string>{"model"}), Names(dir.path));

    /* a link in the file's place: the file it points to stays as it is */
    WriteText(dir.File("victim"), "keep\n");
    ASSERT_EQ(0, symlink(dir.File("victim").c_str(), dir.File("link").c_str()));
    const mode_t mask = umask(022);
    T2TModel m;
    m.InitModel(a.argc(), a.argv());
    testing::internal::CaptureStderr();
    m.Dump(dir.File("link").c_str());
    m.Dump(path.c_str());
    EXPECT_EQ("[INFO] model saved\n[INFO] model saved\n", testing::internal::GetCapturedStderr());
    umask(mask);
    EXPECT_EQ("keep\n", ReadText(dir.File("victim")));
    struct stat st;
    ASSERT_EQ(0, lstat(dir.File("link").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0644u, st.st_mode & 0777u); /* what a file made by fopen would get */
    EXPECT_EQ(ReadText(path), ReadText(dir.File("link")));
    EXPECT_EQ(0u, ReadText(path).find("param: "));
    EXPECT_EQ((std::vector<std::string>{"link", "model", "victim"}), Names(dir.path));

    /* a name that fits the system only without the fresh file's suffix */
    const std::string longest(250, 'm');
    testing::internal::CaptureStderr();
    m.Dump(dir.File(longest).c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadText(path), ReadText(dir.File(longest)));
    EXPECT_EQ((std::vector<std::string>{"link", longest, "model", "victim"}), Names(dir.path));
}

/* A training file without a word trains nothing and says so, without a loss of 0 / 0. */
TEST(T2TLauncher, EmptyTrainingFile)
{
    TempDir dir;
    WriteText(dir.File("empty.txt"), "\n \n\t\n");
    int result = -1;
    const std::string err = RunMain(Tiny({"-train", dir.File("empty.txt")}), &result);
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::string::npos, err.find("nan")) << err;
    EXPECT_NE(std::string::npos, err.find(", step=0, epoch=1, word=0, and no loss: the training file " +
                                          dir.File("empty.txt") + " gave no word to train on\n"))
        << err;
    EXPECT_NE(std::string::npos, err.find("training finished (took ")) << err;
}
