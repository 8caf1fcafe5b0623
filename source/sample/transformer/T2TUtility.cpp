/*
 * Each call scans the argument vector afresh and keeps nothing between calls, so the readers can
 * run in any order and from any class. The three value readers share FindValued, which yields only
 * a position, and convert the argument after it themselves. LoadParamBool scans on its own because
 * a flag needs no following argument.
 */
#include "T2TUtility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace transformer {

namespace {

/* the position of the last argument among 0 .. argc-2 equal to "-name", or -1 */
int FindValued(int argc, char** argv, const char* name)
{
    const std::string key = std::string("-") + name;
    int found = -1;
    // Stopping before the last argument keeps argv[i + 1] inside the array for the callers. With
    // "prog -d 512 -d 256" the matches are 1 and 3, so 3 is returned and 256 is read.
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
    for (int i = 0; i < argc; i++) {
        if (key == argv[i])
            *p = true;
    }
}

void ShowParams(int argc, char** argv)
{
    fprintf(stderr, "args:\n");
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-' || strlen(a) < 2 || (a[1] >= '1' && a[1] <= '9'))
            continue;
        if (i + 1 < argc && argv[i + 1][0] != '-')
            fprintf(stderr, " %s=%s\n", a, argv[i + 1]);
        else
            fprintf(stderr, " %s=yes\n", a);
    }
    fprintf(stderr, "\n");
}

} // namespace transformer
