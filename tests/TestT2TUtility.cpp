/*
 * Runs the readers of command line options, the option dump and the size check over tables of
 * argument vectors and compares each outcome with its row. A row's strings go into an Args object,
 * which hands argc() and argv() to the function under test. The readers store their result through
 * a pointer, the dump writes to standard error, and the size check either returns or ends the
 * process, so each kind is observed in its own way. SCOPED_TRACE names the row in a failure where
 * the tables are long.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestT2TReference.h"
#include "sample/transformer/T2TUtility.h"

using namespace transformer;

using t2tref::Args;

TEST(T2TOptions, IntFloatAndStringReaders)
{
    // Names are given without the dash that the arguments carry: "k" matches "-k" but not "k",
    // "-kk" or "--k". All three readers see the same arguments, so one row shows how they differ:
    // "42.9" reads as 42, 42.9F and "42.9".
    const struct Row {
        const char* what;
        std::vector<std::string> args;
        const char* name;
        int wantInt;            /* default 7 */
        float wantFloat;        /* default 2.5 */
        std::string wantString; /* default "def" */
    } rows[] = {
        {"absent", {"prog", "-x", "3"}, "k", 7, 2.5F, "def"},
        {"present", {"prog", "-k", "12"}, "k", 12, 12.0F, "12"},
        {"last occurrence wins", {"prog", "-k", "0.5", "-k", "0.1"}, "k", 0, 0.1F, "0.1"},
        {"int stops at the fraction", {"prog", "-k", "42.9"}, "k", 42, 42.9F, "42.9"},
        {"key last has no value", {"prog", "-k"}, "k", 7, 2.5F, "def"},
        {"earlier value kept when the last key has none", {"prog", "-k", "3", "-k"}, "k", 3, 3.0F, "3"},
        {"a value that looks like an option", {"prog", "-k", "-d", "5"}, "k", 0, 0.0F, "-d"},
        {"non-numeric converts to 0", {"prog", "-k", "abc"}, "k", 0, 0.0F, "abc"},
        {"negative number", {"prog", "-k", "-5"}, "k", -5, -5.0F, "-5"},
        {"key needs the exact text", {"prog", "-kk", "1", "k", "2", "--k", "3"}, "k", 7, 2.5F, "def"},
        {"program name is compared too", {"-k", "9"}, "k", 9, 9.0F, "9"},
        {"empty vector", {}, "k", 7, 2.5F, "def"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Args a(r.args);
        // No row expects these presets, so a reader that leaves its output alone fails, even where
        // the key is absent and the default has to be stored.
        int i = -100;
        float f = -100.0F;
        std::string s = "junk";
        LoadParamInt(a.argc(), a.argv(), r.name, &i, 7);
        LoadParamFloat(a.argc(), a.argv(), r.name, &f, 2.5F);
        LoadParamString(a.argc(), a.argv(), r.name, &s, "def");
        EXPECT_EQ(r.wantInt, i);
        EXPECT_EQ(r.wantFloat, f);
        EXPECT_EQ(r.wantString, s);
    }
}

TEST(T2TOptions, FloatIsTheSinglePrecisionOfTheDouble)
{
    // The comparison is exact, so the expected side is narrowed to float as well: 0.1 as a double
    // is not equal to 0.1 as a float.
    Args a({"prog", "-adamdelta", "1e-9", "-lrate", "0.1"});
    float d = 0, l = 0;
    LoadParamFloat(a.argc(), a.argv(), "adamdelta", &d, 0);
    LoadParamFloat(a.argc(), a.argv(), "lrate", &l, 0);
    EXPECT_EQ((float)1e-9, d);
    EXPECT_EQ((float)0.1, l);
}

TEST(T2TOptions, StringHoldsLongValues)
{
    /* a value far longer than any fixed buffer of the caller */
    const std::string longName(3000000, 'x');
    Args a({"prog", "-train", longName});
    std::string s;
    LoadParamString(a.argc(), a.argv(), "train", &s, "");
    EXPECT_EQ(longName, s);
}

TEST(T2TOptions, BoolReader)
{
    // Presence alone means true. In {"-adam", "0"} the "0" is not taken as a value, so the result
    // stays true.
    const struct Row {
        const char* what;
        std::vector<std::string> args;
        bool defaultValue;
        bool want;
    } rows[] = {
        {"absent, default false", {"prog", "-x"}, false, false},
        {"absent, default true", {"prog", "-x"}, true, true},
        {"present in the middle", {"prog", "-adam", "-x"}, false, true},
        {"present last", {"prog", "-x", "-adam"}, false, true},
        {"cannot be switched off", {"prog", "-adam", "0"}, true, true},
        {"only exact text", {"prog", "adam", "-adamx"}, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Args a(r.args);
        // Starting from the opposite of the expected value forces the reader to write in every
        // row.
        bool b = !r.want;
        LoadParamBool(a.argc(), a.argv(), "adam", &b, r.defaultValue);
        EXPECT_EQ(r.want, b);
    }
}

TEST(T2TOptions, LanguageModelUnlessTranslation)
{
    const struct Row {
        std::vector<std::string> args;
        bool mt, lm;
    } rows[] = {
        {{"prog"}, false, true},
        {{"prog", "-mt"}, true, false},
        {{"prog", "-mt", "-lm"}, true, true},
        {{"prog", "-lm"}, false, true},
    };
    for (const Row& r : rows) {
        Args a(r.args);
        bool mt = false, lm = false;
        LoadParamBool(a.argc(), a.argv(), "mt", &mt, false);
        // The default of "lm" is the negation of mt, so "mt" has to be read first. With "-mt"
        // alone, lm falls back to false; an added "-lm" makes both true.
        LoadParamBool(a.argc(), a.argv(), "lm", &lm, !mt);
        EXPECT_EQ(r.mt, mt);
        EXPECT_EQ(r.lm, lm);
    }
}

TEST(T2TOptions, ShowParams)
{
    // An argument that starts with a dash is never shown as the value of the one before it, so "-k
    // -5" prints k=yes. The "-5" then gets no line of its own, while "-0.5" does.
    const struct Row {
        const char* what;
        std::vector<std::string> args;
        const char* want;
    } rows[] = {
        {"no options", {"prog"}, "args:\n\n"},
        {"values that start with a dash are not values",
         {"prog", "-lrate", "-0.5", "-adam"},
         "args:\n -lrate=yes\n -0.5=yes\n -adam=yes\n\n"},
        {"valued options", {"prog", "-dev", "0", "-train", "a.txt"}, "args:\n -dev=0\n -train=a.txt\n\n"},
        {"negative numbers are skipped", {"prog", "-k", "-5", "-9x"}, "args:\n -k=yes\n\n"},
        {"a lone dash is no option", {"prog", "-", "x", "-y"}, "args:\n -y=yes\n\n"},
        {"the value is looked at in its turn", {"prog", "-a", "b", "c"}, "args:\n -a=b\n\n"},
        {"the program name is examined", {"-p", "v"}, "args:\n -p=v\n\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Args a(r.args);
        ::testing::internal::CaptureStderr();
        // Capture starts anew for each row and ends when the text is fetched, so rows do not see
        // each other's output.
        ShowParams(a.argc(), a.argv());
        EXPECT_EQ(r.want, ::testing::internal::GetCapturedStderr());
    }
}

/* The size check takes the occurrence the readers take (the last with a value) and
 * whole numbers in the range of int only; the ranges of -d and the like are the
 * classes' own. */
TEST(T2TOptions, SizeCheckTakesTheLastValue)
{
    // These calls need no expectation: a refusal would exit and take the whole test program with
    // it. A plus sign and leading zeros pass, as does 2147483647, the largest int.
    const std::vector<std::vector<std::string>> accepted = {
        {"prog", "-fnnh", "0", "-fnnh", "2"}, /* the last occurrence counts */
        {"prog", "-maxlen", "+3", "-nwarmup", "0", "-sbatch", "007"},
        {"prog", "-d", "-5", "-nhead", "0", "-vsize", "-1"}, /* left to the classes */
        {"prog", "-wbatch", "2147483647"},
        {"prog", "-fnnh"},                                      /* no value: the default */
        {"prog", "-hsize", "abc", "-esize", "-1"},              /* read and dropped */
        {"prog", "-nstepcheckpoint", "-1", "-bucketsize", "0"}, /* 0 or less: none */
    };
    for (const std::vector<std::string>& args : accepted) {
        Args a(args);
        CheckSizeOptions(a.argc(), a.argv());
    }
    // The message names a minimum only for options that have one here. 2147483648 is one past the
    // largest int and gets the same wording as a number that is too small. The messages also serve
    // as regular expressions, so a new one must escape special characters.
    const struct Refused {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"prog", "-fnnh", "4", "-fnnh", "0"}, "set \"-fnnh\" to a whole number of 2 or more, not \"0\""},
        {{"prog", "-wbatch", "2147483648"},
         "set \"-wbatch\" to a whole number of 1 or more, not \"2147483648\""},
        {{"prog", "-vsize", " 7"}, "set \"-vsize\" to a whole number, not \" 7\""},
        {{"prog", "-nhead", ""}, "set \"-nhead\" to a whole number, not \"\""},
        {{"prog", "-nstep", "0"}, "set \"-nstep\" to a whole number of 1 or more, not \"0\""},
        {{"prog", "-memsize", "-"}, "set \"-memsize\" to a whole number, not \"-\""},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        Args a(r.args);
        // The check runs in a child process, so its exit does not stop the loop. The pattern may
        // match anywhere in the output, which leaves the text before the file name open.
        EXPECT_EXIT(CheckSizeOptions(a.argc(), a.argv()), testing::ExitedWithCode(1),
                    std::string("\\(T2TUtility\\.cpp line [0-9]+\\): ") + r.message + "\n");
    }
}
