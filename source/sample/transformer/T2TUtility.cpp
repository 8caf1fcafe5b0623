/*
 * Looks options up by key in the raw argument vector, converts their values, and holds the
 * stricter checks on sizes and probabilities. The int, float and string readers and the size check
 * share one lookup, so the value that is checked is the occurrence that is read. The readers keep
 * no state and can run in any order, while bad values are caught only where a check is called.
 */
#include "T2TUtility.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tensor/XGlobal.h"

namespace transformer {

namespace {

/* the position of the last argument among 0 .. argc-2 equal to "-name", or -1 */
int FindValued(int argc, char** argv, const char* name)
{
    const std::string key = std::string("-") + name;
    int found = -1;
    // Stopping before the last argument lets callers read argv[found + 1] without a bounds test of
    // their own.
    for (int i = 0; i < argc - 1; i++) {
        if (key == argv[i])
            found = i;
    }
    return found;
}

} // namespace

void LoadParamInt(int argc, char** argv, const char* name, int* p, int defaultP)
{
    const int i = FindValued(argc, argv, name);
    *p = i < 0 ? defaultP : (int)strtol(argv[i + 1], nullptr, 10);
}

void LoadParamFloat(int argc, char** argv, const char* name, float* p, float defaultP)
{
    const int i = FindValued(argc, argv, name);
    *p = i < 0 ? defaultP : (float)strtod(argv[i + 1], nullptr);
}

void LoadParamString(int argc, char** argv, const char* name, std::string* p, const char* defaultP)
{
    const int i = FindValued(argc, argv, name);
    *p = i < 0 ? defaultP : argv[i + 1];
}

void LoadParamBool(int argc, char** argv, const char* name, bool* p, bool defaultP)
{
    const std::string key = std::string("-") + name;
    *p = defaultP;
    // A flag needs no value after it, so this scan includes the last position, which FindValued
    // leaves out.
    for (int i = 0; i < argc; i++) {
        if (key == argv[i])
            *p = true;
    }
}

namespace {

/* whether text is a whole decimal number (an optional sign and digits, nothing else) in
 * the range of int; its value into *value */
bool IsWholeInt(const char* text, int* value)
{
    const char* digits = text[0] == '+' || text[0] == '-' ? text + 1 : text;
    // strtol would skip leading blanks, so " 5" is refused here, as are "" and "+-5".
    if (digits[0] < '0' || digits[0] > '9')
        return false;
    // strtol sets errno on overflow but never clears it; a stale error would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    // "12x" leaves end at the x. Where long is wider than int, 3000000000 converts without error
    // and only the INT_MAX comparison refuses it.
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    *value = (int)v;
    return true;
}

/* a size or count option and the least value it takes; INT_MIN: any whole number, the
 * class that reads it checks the range */
struct SizeOption {
    const char* name;
    int least;
};

const SizeOption sizeOptions[] = {
    {"nlayer", INT_MIN},  {"d", INT_MIN},       {"nhead", INT_MIN}, {"vsize", INT_MIN}, {"vsizetgt", INT_MIN},
    {"memsize", INT_MIN}, {"bufsize", INT_MIN}, {"fnnh", 2},        {"maxlen", 1},      {"sbatch", 1},
    {"wbatch", 1},        {"nepoch", 1},        {"nstep", 1},       {"updatestep", 1},  {"nwarmup", 0},
};

} // namespace

void CheckSizeOptions(int argc, char** argv)
{
    for (const SizeOption& option : sizeOptions) {
        const int i = FindValued(argc, argv, option.name);
        if (i < 0)
            continue;
        int value = 0;
        const bool isWhole = IsWholeInt(argv[i + 1], &value);
        // isWhole has to be tested too: "-nwarmup x" leaves value at 0, which meets that option's
        // least of 0.
        if (isWhole && value >= option.least)
            continue;
        std::string message = std::string("set \"-") + option.name + "\" to a whole number";
        if (option.least != INT_MIN)
            message += " of " + std::to_string(option.least) + " or more";
        message += ", not \"" + std::string(argv[i + 1]) + "\"";
        VEK_CHECK(isWhole && value >= option.least, message.c_str());
    }
}

void CheckProbability(float p, const char* name)
{
    // NaN fails both comparisons, so it reaches the check below instead of returning.
    if (p >= 0 && p < 1)
        return;
    const std::string message =
        std::string("set \"-") + name + "\" to a probability of at least 0 and below 1";
    VEK_CHECK(p >= 0 && p < 1, message.c_str());
}

void ShowParams(int argc, char** argv)
{
    fprintf(stderr, "args:\n");
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-' || strlen(a) < 2 || (a[1] >= '1' && a[1] <= '9'))
            continue;
        // With "-d -5" this echoes "-d=yes", although LoadParamInt takes -5 as the value.
        if (i + 1 < argc && argv[i + 1][0] != '-')
            fprintf(stderr, " %s=%s\n", a, argv[i + 1]);
        else
            fprintf(stderr, " %s=yes\n", a);
    }
    fprintf(stderr, "\n");
}

} // namespace transformer
