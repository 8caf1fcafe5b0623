/* The feed-forward language model sample: its options and their echo, Check, the
 * model record (Init, Clear, Copy, Update) and the model file. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "TestFNNLMUtil.h"

using fnnlmtest::Args;
using fnnlmtest::BuildModel;
using fnnlmtest::CheckLine;
using fnnlmtest::Literal;

namespace {

// Checks the sample from its command line to its model file, mostly through small models whose
// numbers can be worked out by hand. Command words go through LoadAndEcho, which fills a model and
// the globals of fnnlm and returns the echo; LoadAndCheck carries the same words on into Check
// inside a death-test child. The model tests build their tensors with BuildModel and look at them
// through Shape, Values and Tensors. Because part of the options lives in globals, tests that
// depend on those call ResetGlobals before they build or load anything. Tensors follows the order
// of the model file, which the layout test relies on when it pairs headers with tensors.
struct EchoCase {
    const char* name;
    std::vector<std::string> args;
    std::string echo;
};

// Resets the globals first, so options of an earlier call cannot leak into this one; the model is
// not reset, so callers pass a new one. Stderr is captured around LoadArgs alone, and the captured
// text is the return value. Captures of gtest do not nest, so a caller must not have one open.
std::string LoadAndEcho(fnnlm::FNNModel& model, std::vector<std::string> words)
{
    fnnlmtest::ResetGlobals();
    Args args(std::move(words));
    testing::internal::CaptureStderr();
    fnnlm::LoadArgs(args.argc(), args.argv(), model);
    return testing::internal::GetCapturedStderr();
}

TEST(FNNLMOptions, EchoTable)
{
    // The echo follows the order of the words, not a fixed order of options. The row with "-model"
    // "-n" "4" shows how the words are walked: "-model" takes "-n" as its value, then "-n" is
    // looked at again as a key and takes "4". A walk that skipped consumed values would lose the
    // second line of that echo.
    const std::vector<EchoCase> cases = {
        {"every option once",
         {"fnnlm",  "-train", "t.txt",   "-model", "m.txt",    "-test",     "s.txt",   "-output", "o.txt",
          "-n",     "5",      "-esize",  "16",     "-vsize",   "100",       "-hdepth", "2",       "-hsize",
          "32",     "-lrate", "0.5",     "-nstep", "7",        "-nepoch",   "3",       "-minmax", "0.25",
          "-batch", "4",      "-wbatch", "64",     "-shuffle", "-autodiff", "-dev",    "-1"},
         "args:\n -train=t.txt\n -model=m.txt\n -test=s.txt\n -output=o.txt\n -n=5\n -esize=16\n -vsize=100\n"
         " -hdepth=2\n -hsize=32\n -lrate=0.500000\n -nstep=7\n -nepoch=3\n -minmax=0.250000\n -batch=4\n"
         " -wbatch=64\n -shuffle=true\n -autodiff=true\n -dev=-1\n"},
        {"nothing", {"fnnlm"}, "args:\n"},
        {"-minmax echoes its absolute value", {"fnnlm", "-minmax", "-0.5"}, "args:\n -minmax=0.500000\n"},
        {"a value that is a key is compared in its turn",
         {"fnnlm", "-model", "-n", "4"},
         "args:\n -model=-n\n -n=4\n"},
        {"a later occurrence echoes again", {"fnnlm", "-n", "3", "-n", "4"}, "args:\n -n=3\n -n=4\n"},
        {"a value-taking key as the last argument is ignored", {"fnnlm", "-lrate"}, "args:\n"},
        {"-shuffle and -autodiff as the last argument",
         {"fnnlm", "-autodiff", "-shuffle"},
         "args:\n -autodiff=true\n -shuffle=true\n"},
        {"non-numeric values are 0",
         {"fnnlm", "-vsize", "abc", "-lrate", "x"},
         "args:\n -vsize=0\n -lrate=0.000000\n"},
        {"-mempool is not echoed", {"fnnlm", "-mempool", "-n", "2"}, "args:\n -n=2\n"},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row keeps numbers set by one row out of the next; the globals are
        // reset inside LoadAndEcho.
        fnnlm::FNNModel model;
        EXPECT_EQ(LoadAndEcho(model, c.args), c.echo);
    }
}

TEST(FNNLMOptions, ValuesReachTheGlobalsAndTheModel)
{
    fnnlm::FNNModel model;
    // Repeated keys are here on purpose: "-n 3 -n 4" must leave 4, and "-minmax -0.5" must leave
    // its absolute value. "-shuffle" stands last, which is allowed because it takes no value.
    LoadAndEcho(model, {"fnnlm",   "-n",     "3",      "-n", "4",       "-minmax", "-0.5",    "-lrate",
                        "0.25",    "-lrate", "-esize", "8",  "-wbatch", "9",       "-batch",  "2",
                        "-hdepth", "1",      "-hsize", "6",  "-vsize",  "11",      "-shuffle"});
    EXPECT_EQ(model.n, 4);
    EXPECT_EQ(model.eSize, 8);
    EXPECT_EQ(model.vSize, 11);
    EXPECT_EQ(model.hDepth, 1);
    EXPECT_EQ(model.hSize, 6);
    // Exact comparison is fine for a float here, since 0.5 has an exact binary form.
    EXPECT_EQ(fnnlm::minmax, 0.5F);
    /* the second -lrate takes "-esize" as its value, which converts to 0; "-esize" still counts as a key */
    EXPECT_EQ(fnnlm::learningRate, 0.0F);
    EXPECT_EQ(fnnlm::wordBatch, 9);
    EXPECT_EQ(fnnlm::sentBatch, 2);
    EXPECT_TRUE(fnnlm::shuffled);
    EXPECT_FALSE(fnnlm::autoDiff);
    // Without -mempool the model gets no pool, so the pointer keeps its start value.
    EXPECT_EQ(model.mem, nullptr);
}

TEST(FNNLMOptions, EntryWithoutArgumentsReturnsOne)
{
    // With a count of 0 there is not even a program name, and the array is null, so the entry has
    // to return before it reads an argument.
    EXPECT_EQ(fnnlm::FNNLMMain(0, nullptr), 1);
}

// The start values decide what Check says about an option that was left out. The -1 in n, eSize
// and vSize fails its range check, so a forgotten -n, -esize or -vsize is reported. hDepth starts
// at 0 instead, which is a valid depth: a model without hidden layers needs neither -hdepth nor
// -hsize.
TEST(FNNLMOptions, ModelStartValues)
{
    fnnlm::FNNModel model;
    EXPECT_EQ(model.n, -1);
    EXPECT_EQ(model.eSize, -1);
    EXPECT_EQ(model.hDepth, 0);
    EXPECT_EQ(model.hSize, -1);
    EXPECT_EQ(model.vSize, -1);
    EXPECT_EQ(model.devID, -1);
    EXPECT_EQ(model.mem, nullptr);
}

TEST(FNNLMOptions, MempoolGivesTheModelOneLinearPool)
{
    fnnlm::FNNModel model;
    // -mempool takes no value and appears twice; the checks below look at the pool the model holds
    // in the end.
    LoadAndEcho(model, {"fnnlm", "-mempool", "-mempool", "-dev", "-1"});
    ASSERT_NE(model.mem, nullptr);
    EXPECT_EQ(model.mem->mode, vek::MEM_POOL_LINEAR);
    EXPECT_EQ(model.mem->devID, -1);
    // The expected block size is 2 to the power 27.
    EXPECT_EQ(model.mem->defaultBlockSize, 134217728U);
    EXPECT_EQ(model.mem->blockNum, 1024);
    EXPECT_EQ(model.mem->bufSize, 0U);
}

TEST(FNNLMOptions, LongFileNamesAreKeptWhole)
{
    // 5000 characters is more than the usual Linux path limit of 4096, which does no harm because
    // the names are parsed and never opened. The output name is one character longer, so cutting
    // the names short or swapping the two would show.
    const std::string name(5000, 'x');
    fnnlm::FNNModel model;
    const std::string echo = LoadAndEcho(model, {"fnnlm", "-train", name, "-output", name + "y"});
    // By now the Args object inside LoadAndEcho is gone, so the globals must hold the text
    // themselves and not point into the argument array.
    EXPECT_EQ(fnnlm::trainFN, name);
    EXPECT_EQ(fnnlm::outputFN, name + "y");
    EXPECT_EQ(echo, "args:\n -train=" + name + "\n -output=" + name + "y\n");
}

/* ---- Check ---- */

void LoadAndCheck(std::vector<std::string> words)
{
    fnnlm::FNNModel model;
    // Going through LoadAndEcho keeps the option echo out of the child's stderr, which leaves the
    // line from Check to be matched.
    LoadAndEcho(model, std::move(words));
    fnnlm::Check(model);
    // A death test needs its child to end by itself. Status 0 is reached only when Check returns,
    // and CheckPasses relies on that.
    std::exit(0);
}

// Each row is a name, a function to run in a child, and the error expected from it. The expected
// text quotes the failing condition as it stands in the source, so rewriting a condition in the
// sample means changing its row here, even if the meaning stays the same.
TEST(FNNLMOptionsDeathTest, CheckMessages)
{
    fnnlmtest::TempDir dir;
    const std::string test = dir.File("test.txt");
    const std::string train = dir.File("train.txt");
    const std::string linked = dir.File("linked.txt");
    fnnlmtest::WriteText(test, "1 2 3\n");
    fnnlmtest::WriteText(train, "1 2 3\n");
    // A hard link gives one file two names. Comparing paths as text would find them different, so
    // the rows that use it need a comparison of the files themselves.
    ASSERT_EQ(link(test.c_str(), linked.c_str()), 0);
    // This path is not created: it stands for a file that the run would make later.
    const std::string fresh = dir.File("new.txt");
    // The shuffled copy exists beforehand with a text of its own, so the end of the test can tell
    // whether a refused run wrote over it.
    fnnlmtest::WriteText(train + "-tmp", "4 5 6\n");
    // The folder is needed by the path "./sub/../new.txt" below, which passes through it and comes
    // back to the same place as the new file.
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0777), 0);

    // These options pass Check as they are, so a row built on them fails through what it adds.
    // Rows about a missing option cannot use them and spell out their whole command line.
    const std::vector<std::string> base = {"fnnlm", "-n", "3", "-vsize", "10", "-esize", "4"};
    // The extra words go at the end because a later occurrence of a key wins: adding "-n 9" to a
    // base with "-n 3" gives order 9.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> words = base;
        words.insert(words.end(), more.begin(), more.end());
        // The word list is captured by value, because the returned function runs after this local
        // list has gone.
        return [words]() { LoadAndCheck(words); };
    };
    const std::string order = "model.n > 0 && model.n <= MAX_N_GRAM";
    const std::string orderMessage = "The LM order is out of range (use -n)!";
    const std::string minmaxLine =
        CheckLine("std::isfinite(minmax)", "The range of the initial values is not finite (use -minmax)!");
    // Several rows sit just outside a limit whose last good value is in CheckPasses: 9 against 8
    // for -n and -hdepth, 32769 against 32768 for -wbatch. "-hdepth 9" also gives -hsize, so the
    // depth is what fails. For -esize 2147483647 the context is (3-1) x 2147483647 = 4294967294,
    // above INT_MAX; the condition multiplies in 64 bits, since the product would overflow an int
    // before it could be compared.
    errorlines::ExpectDeaths({
        {"-n 0",
         [] {
             LoadAndCheck({"fnnlm", "-n", "0", "-vsize", "10", "-esize", "4"});
         },
         CheckLine(order, orderMessage)},
        {"-n 9", with({"-n", "9"}), CheckLine(order, orderMessage)},
        {"no -n",
         [] {
             LoadAndCheck({"fnnlm", "-vsize", "10", "-esize", "4"});
         },
         CheckLine(order, orderMessage)},
        {"-n 1", with({"-n", "1"}),
         CheckLine("model.n > 1", "A model of order 1 has no context words (use -n)!")},
        {"no -vsize",
         [] {
             LoadAndCheck({"fnnlm", "-n", "3", "-esize", "4"});
         },
         CheckLine("model.vSize > 0", "no vocabulary size found (use -vsize)!")},
        {"no -esize",
         [] {
             LoadAndCheck({"fnnlm", "-n", "3", "-vsize", "10"});
         },
         CheckLine("model.eSize > 0", "no embedding size found (use -esize)!")},
        {"-hdepth 9", with({"-hdepth", "9", "-hsize", "4"}),
         CheckLine("model.hDepth >= 0 && model.hDepth <= MAX_N_GRAM",
                   "The number of hidden layers is out of range (use -hdepth)!")},
        {"-hdepth -1", with({"-hdepth", "-1"}),
         CheckLine("model.hDepth >= 0 && model.hDepth <= MAX_N_GRAM",
                   "The number of hidden layers is out of range (use -hdepth)!")},
        {"-hdepth 1 without -hsize", with({"-hdepth", "1"}),
         CheckLine("model.hDepth == 0 || model.hSize > 0", "no hidden layer size found (use -hsize)!")},
        {"-wbatch 32769", with({"-wbatch", "32769"}),
         CheckLine("wordBatch > 0 && wordBatch <= MAX_NGRAM_RECORDS",
                   "The n-gram batch size is out of range (use -wbatch)!")},
        {"-wbatch 0", with({"-wbatch", "0"}),
         CheckLine("wordBatch > 0 && wordBatch <= MAX_NGRAM_RECORDS",
                   "The n-gram batch size is out of range (use -wbatch)!")},
        {"-output is -test by another name", with({"-test", test, "-output", linked}),
         CheckLine("!(writesOutput && IsSameFile(outputFN, testFN))",
                   "The output file is the test file (use -output)!")},
        {"-output is -train", with({"-test", test, "-train", train, "-output", train}),
         CheckLine("!(writesOutput && IsSameFile(outputFN, trainFN))",
                   "The output file is the training file (use -output)!")},
        {"-output is -model", with({"-test", test, "-model", train, "-output", train}),
         CheckLine("!(writesOutput && IsSameFile(outputFN, modelFN))",
                   "The output file is the model file (use -output)!")},
        {"-model is -train", with({"-train", train, "-model", train}),
         CheckLine("!(writesModel && IsSameFile(modelFN, trainFN))",
                   "The model file is the training file (use -model)!")},
        {"-model is -test when training", with({"-train", train, "-test", test, "-model", linked}),
         CheckLine("!(writesModel && IsSameFile(modelFN, testFN))",
                   "The model file is the test file (use -model)!")},
        /* files that are not there yet are the same file by their paths */
        {"-output is a -model not there yet", with({"-test", test, "-model", fresh, "-output", fresh}),
         CheckLine("!(writesOutput && IsSameFile(outputFN, modelFN))",
                   "The output file is the model file (use -output)!")},
        {"-output is a -model not there yet, by another path",
         with({"-train", train, "-test", test, "-model", fresh, "-output", dir.File("./sub/../new.txt")}),
         CheckLine("!(writesOutput && IsSameFile(outputFN, modelFN))",
                   "The output file is the model file (use -output)!")},
        /* -shuffle writes the training file's lines to <train>-tmp */
        {"-test is the shuffled copy of -train",
         with({"-train", train, "-shuffle", "-test", train + "-tmp", "-output", fresh}),
         CheckLine("!(writesOutput && IsSameFile(shuffledFN, testFN))",
                   "The test file is the shuffled copy of the training file (use -test)!")},
        {"-output is the shuffled copy of -train",
         with({"-train", test, "-shuffle", "-test", train, "-output", test + "-tmp"}),
         CheckLine("!(writesOutput && IsSameFile(shuffledFN, outputFN))",
                   "The output file is the shuffled copy of the training file (use -output)!")},
        {"-esize past the context size", with({"-esize", "2147483647"}),
         CheckLine("(int64_t)(model.n - 1) * model.eSize <= INT_MAX",
                   "The context size (n-1) x esize is too large (use -esize)!")},
        {"-minmax inf", with({"-minmax", "inf"}), minmaxLine},
        {"-minmax nan", with({"-minmax", "nan"}), minmaxLine},
    });
    /* what only training uses is checked when training */
    const std::string lrate = "!isTraining || (std::isfinite(learningRate) && learningRate > 0)";
    const std::string lrateMessage = "The learning rate must be a positive finite number (use -lrate)!";
    // The rows pass -train because the conditions begin with "!isTraining" and hold at once
    // without it; CheckPasses gives similar values with no -train. 1e39 is a fine double but above
    // the largest float, about 3.4e38, so it becomes infinite. 0 and -0.1 are finite and fail the
    // second half of the condition. For -batch, 0 is allowed and just negative values are refused.
    errorlines::ExpectDeaths({
        {"-lrate nan", with({"-train", train, "-lrate", "nan"}), CheckLine(lrate, lrateMessage)},
        {"-lrate inf", with({"-train", train, "-lrate", "inf"}), CheckLine(lrate, lrateMessage)},
        {"-lrate 1e39 is an infinite float", with({"-train", train, "-lrate", "1e39"}),
         CheckLine(lrate, lrateMessage)},
        {"-lrate 0", with({"-train", train, "-lrate", "0"}), CheckLine(lrate, lrateMessage)},
        {"-lrate -0.1", with({"-train", train, "-lrate", "-0.1"}), CheckLine(lrate, lrateMessage)},
        {"-nepoch 0", with({"-train", train, "-nepoch", "0"}),
         CheckLine("!isTraining || nEpoch > 0", "The number of epochs must be positive (use -nepoch)!")},
        {"-nepoch -1", with({"-train", train, "-nepoch", "-1"}),
         CheckLine("!isTraining || nEpoch > 0", "The number of epochs must be positive (use -nepoch)!")},
        {"-nstep 0", with({"-train", train, "-nstep", "0"}),
         CheckLine("!isTraining || nStep > 0", "The number of steps must be positive (use -nstep)!")},
        {"-batch -1", with({"-train", train, "-batch", "-1"}),
         CheckLine("!isTraining || sentBatch >= 0",
                   "The sentence batch size cannot be negative (use -batch)!")},
    });
    /* what fails only after training is found before it */
    const std::string tooLong(300, 'm');
    // Where the path contains the temporary folder, the row writes its pattern by hand and lets
    // ".*" stand for the changing part. The long name has 300 characters, past the 255 bytes that
    // common Linux file systems allow for one name. /dev/null can be opened for writing and is
    // still refused as a model, so being writable is not enough.
    errorlines::ExpectDeaths({
        {"a model in a missing folder", with({"-train", train, "-model", dir.File("no/model.txt")}),
         "Error! calling 'CanWriteModel\\(modelFN\\)' \\(FNNLM\\.cpp line [0-9]+\\): " +
             Literal("Cannot write the model file ") + ".*" + Literal("/no/model.txt (use -model)!") + "\n"},
        {"a model name too long for the system", with({"-train", train, "-model", dir.File(tooLong)}),
         "Error! calling 'CanWriteModel\\(modelFN\\)' \\(FNNLM\\.cpp line [0-9]+\\): " +
             Literal("Cannot write the model file ") + ".*" + Literal(tooLong + " (use -model)!") + "\n"},
        {"a model that is a device", with({"-train", train, "-model", "/dev/null"}),
         CheckLine("CanWriteModel(modelFN)", "Cannot write the model file /dev/null (use -model)!")},
        {"an output in a missing folder",
         with({"-train", train, "-test", test, "-output", dir.File("no/o.txt")}),
         "Error! calling 'CanWriteOutput\\(outputFN\\)' \\(FNNLM\\.cpp line [0-9]+\\): " +
             Literal("Cannot write the output file ") + ".*" + Literal("/no/o.txt (use -output)!") + "\n"},
        {"an output that is a folder", with({"-train", train, "-test", test, "-output", "/tmp"}),
         CheckLine("CanWriteOutput(outputFN)", "Cannot write the output file /tmp (use -output)!")},
        {"a test file that is a folder", with({"-train", train, "-test", "/tmp", "-output", fresh}),
         CheckLine("isRegular", "/tmp is not a regular file (use -test)!")},
        {"a missing test file", with({"-train", train, "-test", dir.File("missing.txt"), "-output", fresh}),
         CheckLine("file", "Cannot read the test file")},
    });
    /* the refusals come before anything is written */
    EXPECT_EQ(fnnlmtest::ReadText(test), "1 2 3\n");
    EXPECT_EQ(fnnlmtest::ReadText(train), "1 2 3\n");
    // The children share the file system with this process, so a write made by one of them would
    // be visible here.
    EXPECT_EQ(fnnlmtest::ReadText(train + "-tmp"), "4 5 6\n");
}

TEST(FNNLMOptionsDeathTest, CheckPasses)
{
    fnnlmtest::TempDir dir;
    const std::string test = dir.File("test.txt");
    fnnlmtest::WriteText(test, "1 2 3\n");
    // The first two rows hold the extremes that must still pass: order 8 and 2, depth 0 and 8,
    // sizes of 1 and a batch of 32768. The last row gives one file to both -train and -test, which
    // is accepted because both are only read.
    const std::vector<std::vector<std::string>> passing = {
        {"fnnlm", "-n", "8", "-vsize", "10", "-esize", "4"},
        {"fnnlm", "-n", "2", "-vsize", "1", "-esize", "1", "-hdepth", "8", "-hsize", "1", "-wbatch", "32768"},
        /* an output that does not exist yet, a model that is only read */
        {"fnnlm", "-n", "3", "-vsize", "10", "-esize", "4", "-test", test, "-output", dir.File("new.txt")},
        {"fnnlm", "-n", "3", "-vsize", "10", "-esize", "4", "-test", test, "-model", test},
        /* the options of training are read and dropped without -train */
        {"fnnlm", "-n", "3", "-vsize", "10", "-esize", "4", "-lrate", "nan", "-nepoch", "0", "-nstep", "-1",
         "-batch", "-1", "-test", test, "-output", dir.File("new.txt")},
        /* a model and an output that can be written; a size-1 hidden layer */
        {"fnnlm", "-n", "3", "-vsize", "10", "-esize", "4", "-hdepth", "1", "-hsize", "1", "-train", test,
         "-test", test, "-output", dir.File("scores.txt"), "-model", dir.File("model.txt")},
    };
    // Each command line gets its own child, so the globals set by one do not reach the next.
    for (const std::vector<std::string>& words : passing)
        EXPECT_EXIT(LoadAndCheck(words), ::testing::ExitedWithCode(0), "");
}

/* ---- the model ---- */

std::vector<int> Shape(const vek::XTensor& t)
{
    // An unused tensor has order -1. Without the guard the end of the range would lie before its
    // start; with it such a tensor gives an empty shape.
    return std::vector<int>(t.dimSize, t.dimSize + (t.order > 0 ? t.order : 0));
}

TEST(FNNLMModel, InitShapes)
{
    fnnlmtest::ResetGlobals();
    fnnlm::FNNModel flat;
    // The numbers are order 4, embedding size 3, no hidden layer, no hidden size, vocabulary 7.
    // The context is (4-1) x 3 = 9 wide, and with no layer between, the output weight takes it
    // directly: 9 by 7.
    BuildModel(flat, 4, 3, 0, -1, 7);
    EXPECT_EQ(Shape(flat.embeddingWeight), (std::vector<int>{7, 3}));
    EXPECT_EQ(Shape(flat.outputWeight), (std::vector<int>{9, 7}));
    EXPECT_EQ(Shape(flat.outputBias), (std::vector<int>{7}));
    // Slots from hDepth upwards stay unset, which order -1 marks.
    EXPECT_EQ(flat.hiddenWeights[0].order, -1);

    fnnlm::FNNModel deep;
    // With two layers of size 5 the widths run 9 to 5, 5 to 5, then 5 to 7. Just the first hidden
    // weight sees the context width, and the output weight now starts from the hidden size.
    BuildModel(deep, 4, 3, 2, 5, 7);
    EXPECT_EQ(Shape(deep.hiddenWeights[0]), (std::vector<int>{9, 5}));
    EXPECT_EQ(Shape(deep.hiddenBiases[0]), (std::vector<int>{5}));
    EXPECT_EQ(Shape(deep.hiddenWeights[1]), (std::vector<int>{5, 5}));
    EXPECT_EQ(Shape(deep.hiddenBiases[1]), (std::vector<int>{5}));
    EXPECT_EQ(deep.hiddenWeights[2].order, -1);
    EXPECT_EQ(Shape(deep.outputWeight), (std::vector<int>{5, 7}));
}

TEST(FNNLMModel, InitDrawsInItsOrderAndZeroesTheBiases)
{
    fnnlmtest::ResetGlobals();
    fnnlm::minmax = 0.3F;
    // The seed is set right before the build, so the first draw belongs to the model. The same
    // seed is set again below to replay the sequence.
    std::srand(12345);
    fnnlm::FNNModel model;
    BuildModel(model, 3, 2, 2, 3, 4);

    /* the uniform values of the C library's sequence, in double */
    std::srand(12345);
    // Maps a draw r to -0.3 + r x 0.6 / 2^31, so r = 0 gives -0.3 and r = 2^30 gives 0. The
    // divisor assumes a C library whose RAND_MAX is 2^31 - 1. Each call goes on where the last one
    // stopped, and the tolerance covers the rounding to float.
    auto expectDraws = [](const vek::XTensor& t, const char* name) {
        SCOPED_TRACE(name);
        const float* d = static_cast<const float*>(t.data);
        for (int i = 0; i < t.unitNum; i++) {
            const double u = -0.3 + (double)std::rand() * 0.6 / 2147483648.0;
            EXPECT_NEAR(d[i], u, 1e-6) << i;
        }
    };
    // The order of these calls is part of the check: the output weight draws before the hidden
    // weights, unlike the order of Tensors. The tensors use 8, 12, 12 and 9 draws, so a swapped
    // pair or an extra draw in between would shift the values that follow.
    expectDraws(model.embeddingWeight, "embedding");
    expectDraws(model.outputWeight, "output weight");
    expectDraws(model.hiddenWeights[0], "hidden 0");
    expectDraws(model.hiddenWeights[1], "hidden 1");
    for (const vek::XTensor* b : {&model.outputBias, &model.hiddenBiases[0], &model.hiddenBiases[1]}) {
        const float* d = static_cast<const float*>(b->data);
        for (int i = 0; i < b->unitNum; i++)
            EXPECT_EQ(d[i], 0.0F);
    }
}

// Returns a copy, so a result taken before a change can be compared with the tensor after it. The
// data must be allocated and hold floats.
std::vector<float> Values(const vek::XTensor& t)
{
    const float* d = static_cast<const float*>(t.data);
    return std::vector<float>(d, d + t.unitNum);
}

/* the used tensors of a model, in the order of the model file */
std::vector<vek::XTensor*> Tensors(fnnlm::FNNModel& m)
{
    // The pointers lead into the model and are good for as long as it lives. Two hidden layers
    // give 1 + 2 x 2 + 2 = 7 entries; unused layer slots are left out, as they have no data to
    // read.
    std::vector<vek::XTensor*> ts = {&m.embeddingWeight};
    for (int i = 0; i < m.hDepth; i++) {
        ts.push_back(&m.hiddenWeights[i]);
        ts.push_back(&m.hiddenBiases[i]);
    }
    ts.push_back(&m.outputWeight);
    ts.push_back(&m.outputBias);
    return ts;
}

TEST(FNNLMModel, ClearZeroesTensorsOrGradients)
{
    fnnlmtest::ResetGlobals();
    fnnlm::FNNModel model;
    BuildModel(model, 3, 2, 1, 3, 4);
    /* gradients on two tensors only: the others have none and are skipped */
    vek::XNoder::MakeGrad(&model.outputBias);
    vek::XNoder::MakeGrad(&model.embeddingWeight);
    // Values between 1 and 2 are never 0, so zeros found later must come from Clear.
    model.outputBias.grad->SetDataRand(1.0F, 2.0F);
    model.embeddingWeight.grad->SetDataRand(1.0F, 2.0F);
    const std::vector<float> weights = Values(model.outputWeight);
    // With true, Clear works on the gradients and must leave the weights alone; the copy taken
    // above proves that for the output weight.
    fnnlm::Clear(model, true);
    EXPECT_EQ(Values(*model.outputBias.grad), std::vector<float>(4, 0.0F));
    EXPECT_EQ(Values(*model.embeddingWeight.grad), std::vector<float>(8, 0.0F));
    EXPECT_EQ(Values(model.outputWeight), weights);
    // A tensor without a gradient is passed over, and none is made for it.
    EXPECT_EQ(model.hiddenWeights[0].grad, nullptr);

    // With false the tensors themselves are zeroed, weights and biases alike.
    fnnlm::Clear(model, false);
    for (vek::XTensor* t : Tensors(model))
        EXPECT_EQ(Values(*t), std::vector<float>(t->unitNum, 0.0F));
}

TEST(FNNLMModel, CopyGivesShapesAndAPoolOfItsOwn)
{
    fnnlmtest::ResetGlobals();
    fnnlm::FNNModel src;
    // The pool has to be in place before BuildModel, so that it is there when the tensors are
    // made. Its sizes, 2^20 and 8, differ from those that -mempool gives, so the target can only
    // match by taking them from the source.
    src.mem = new vek::XMem(-1, vek::MEM_POOL_LINEAR, 1 << 20, 8, 0);
    src.useMemPool = true;
    BuildModel(src, 3, 2, 2, 3, 4);
    fnnlm::FNNModel tgt;
    fnnlm::Copy(tgt, src);
    EXPECT_EQ(tgt.n, 3);
    EXPECT_EQ(tgt.eSize, 2);
    EXPECT_EQ(tgt.hDepth, 2);
    EXPECT_EQ(tgt.hSize, 3);
    EXPECT_EQ(tgt.vSize, 4);
    EXPECT_EQ(tgt.devID, -1);
    EXPECT_TRUE(tgt.useMemPool);
    ASSERT_NE(tgt.mem, nullptr);
    // The target needs a pool with the same settings but not the same object; sharing one would
    // tie the memory of both models together.
    EXPECT_NE(tgt.mem, src.mem);
    EXPECT_EQ(tgt.mem->mode, vek::MEM_POOL_LINEAR);
    EXPECT_EQ(tgt.mem->defaultBlockSize, (uint64_t)(1 << 20));
    EXPECT_EQ(tgt.mem->blockNum, 8);
    const std::vector<vek::XTensor*> s = Tensors(src);
    const std::vector<vek::XTensor*> t = Tensors(tgt);
    ASSERT_EQ(s.size(), t.size());
    for (size_t i = 0; i < s.size(); i++) {
        EXPECT_EQ(Shape(*t[i]), Shape(*s[i])) << i;
        // Besides the shape, the tensor must belong to the target's pool and have memory behind
        // it.
        EXPECT_EQ(t[i]->mem, tgt.mem) << i;
        EXPECT_NE(t[i]->data, nullptr) << i;
    }
    EXPECT_EQ(tgt.hiddenWeights[2].order, -1);
}

// Checks w - 0.5 x g for every element, where g comes either from a second model of the same shape
// or from the gradient attached to the parameter. With w = 0.3 and g = 0.4 the result is 0.1.
TEST(FNNLMModel, UpdateTakesOneStepAgainstEitherGradient)
{
    for (bool isNodeGrad : {false, true}) {
        SCOPED_TRACE(isNodeGrad ? "own gradients" : "gradient model");
        fnnlmtest::ResetGlobals();
        fnnlm::FNNModel model;
        BuildModel(model, 3, 2, 2, 3, 4);
        fnnlm::FNNModel grad;
        // Copy is used here for its shapes; the values are overwritten below when this model
        // serves as the gradient.
        fnnlm::Copy(grad, model);
        std::vector<vek::XTensor*> params = Tensors(model);
        std::vector<vek::XTensor*> grads = Tensors(grad);
        std::vector<std::vector<float>> before;
        std::vector<std::vector<float>> steps;
        for (size_t i = 0; i < params.size(); i++) {
            vek::XTensor* g = grads[i];
            // In this mode the expected step comes from the parameter's own gradient. The gradient
            // model is still passed to Update but gets no values, so a step taken from it would
            // not match.
            if (isNodeGrad) {
                vek::XNoder::MakeGrad(params[i]);
                g = params[i]->grad;
            }
            g->SetDataRand(-1.0F, 1.0F);
            // Both copies must be taken before Update, which changes the parameters in place.
            before.push_back(Values(*params[i]));
            steps.push_back(Values(*g));
        }
        fnnlm::Update(model, grad, 0.5F, isNodeGrad);
        for (size_t i = 0; i < params.size(); i++) {
            const std::vector<float> after = Values(*params[i]);
            for (size_t k = 0; k < after.size(); k++)
                EXPECT_NEAR(after[k], (double)before[i][k] - 0.5 * steps[i][k], 1e-6) << i << " " << k;
        }
    }
}

/* ---- the model file ---- */

TEST(FNNLMModelFile, LayoutForNoAndTwoHiddenLayers)
{
    struct LayoutCase {
        int hDepth;
        std::vector<std::string> headers;
    };
    // The sizes follow from order 3, embedding 2, hidden size 3 and vocabulary 5: the context is
    // (3-1) x 2 = 4. Without hidden layers the output weight is 4 by 5; with two it is 3 by 5,
    // after a 4 by 3 and a 3 by 3.
    const std::vector<LayoutCase> cases = {
        {0,
         {"embedding w: order=2 dimsize=5,2 dtype=X_FLOAT dense=1.000000",
          "output w: order=2 dimsize=4,5 dtype=X_FLOAT dense=1.000000",
          "output b: order=1 dimsize=5 dtype=X_FLOAT dense=1.000000"}},
        {2,
         {"embedding w: order=2 dimsize=5,2 dtype=X_FLOAT dense=1.000000",
          "hidden 0 w: order=2 dimsize=4,3 dtype=X_FLOAT dense=1.000000",
          "hidden 0 b: order=1 dimsize=3 dtype=X_FLOAT dense=1.000000",
          "hidden 1 w: order=2 dimsize=3,3 dtype=X_FLOAT dense=1.000000",
          "hidden 1 b: order=1 dimsize=3 dtype=X_FLOAT dense=1.000000",
          "output w: order=2 dimsize=3,5 dtype=X_FLOAT dense=1.000000",
          "output b: order=1 dimsize=5 dtype=X_FLOAT dense=1.000000"}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.hDepth);
        fnnlmtest::ResetGlobals();
        fnnlmtest::TempDir dir;
        fnnlm::FNNModel model;
        BuildModel(model, 3, 2, c.hDepth, 3, 5);
        testing::internal::CaptureStderr();
        fnnlm::Dump(dir.File("model.txt").c_str(), model);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INFO] model saved\n");
        const std::vector<std::string> lines = fnnlmtest::Lines(fnnlmtest::ReadText(dir.File("model.txt")));
        // A tensor takes two lines, header then values, so the cases give 6 and 14 lines. The
        // check is an ASSERT because the loop below indexes by these counts.
        ASSERT_EQ(lines.size(), 2 * c.headers.size());
        const std::vector<vek::XTensor*> tensors = Tensors(model);
        for (size_t i = 0; i < c.headers.size(); i++) {
            EXPECT_EQ(lines[2 * i], c.headers[i]);
            /* the values line: "%e" of every element, blank-separated */
            std::istringstream values(lines[2 * i + 1]);
            const float* d = static_cast<const float*>(tensors[i]->data);
            for (int k = 0; k < tensors[i]->unitNum; k++) {
                double v = 0;
                ASSERT_TRUE(values >> v);
                // "%e" keeps six digits after the point, so the error grows with the value and the
                // tolerance does too. The small constant leaves room when the value is 0, as in
                // the biases.
                EXPECT_NEAR(v, d[k], 1e-6 * std::fabs(d[k]) + 1e-12);
            }
            double extra;
            // A further number must not be there: the line holds exactly as many values as the
            // tensor has elements.
            EXPECT_FALSE(values >> extra);
        }
    }
}

TEST(FNNLMModelFile, RoundTripRestoresTheValues)
{
    fnnlmtest::ResetGlobals();
    fnnlmtest::TempDir dir;
    fnnlm::FNNModel written;
    BuildModel(written, 4, 3, 2, 5, 6);
    // New values are drawn for the biases too. Init leaves those at 0 in every model, so a reader
    // that skipped them would otherwise go unnoticed.
    for (vek::XTensor* t : Tensors(written))
        t->SetDataRand(-2.0F, 2.0F);
    // One capture spans both writes and the read, so the order of the three messages is checked as
    // well.
    testing::internal::CaptureStderr();
    fnnlm::Dump(dir.File("a.txt").c_str(), written);
    fnnlm::FNNModel read;
    // The reading model is built with the same sizes first, so its tensors have their shapes and
    // memory before Read fills them.
    BuildModel(read, 4, 3, 2, 5, 6);
    fnnlm::Read(dir.File("a.txt").c_str(), read);
    fnnlm::Dump(dir.File("b.txt").c_str(), read);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[INFO] model saved\n[INFO] model loaded\n[INFO] model saved\n");

    const std::vector<vek::XTensor*> w = Tensors(written);
    const std::vector<vek::XTensor*> r = Tensors(read);
    for (size_t i = 0; i < w.size(); i++) {
        const std::vector<float> a = Values(*w[i]);
        const std::vector<float> b = Values(*r[i]);
        ASSERT_EQ(a.size(), b.size());
        /* the text holds seven significant digits */
        for (size_t k = 0; k < a.size(); k++)
            EXPECT_NEAR(b[k], a[k], 5e-7 * std::fabs(a[k])) << i << " " << k;
    }
    /* what was read writes the same text again */
    EXPECT_EQ(fnnlmtest::ReadText(dir.File("b.txt")), fnnlmtest::ReadText(dir.File("a.txt")));
}

TEST(FNNLMModelFileDeathTest, FilesThatCannotBeOpened)
{
    const std::string line = CheckLine("file", "Cannot open the model file");
    // Reading and writing fail with the same line. The models are built inside the functions, so
    // they exist in the child, and they are complete, which leaves the path as the reason for the
    // failure.
    errorlines::ExpectDeaths({
        {"read a missing file",
         [] {
             fnnlm::FNNModel model;
             BuildModel(model, 3, 2, 0, 3, 5);
             fnnlm::Read("/nonexistent/dir/model.txt", model);
         },
         line},
        {"dump into a missing folder",
         [] {
             fnnlm::FNNModel model;
             BuildModel(model, 3, 2, 0, 3, 5);
             fnnlm::Dump("/nonexistent/dir/model.txt", model);
         },
         line},
    });
}

} // namespace
