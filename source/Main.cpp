/* The program entry of Plovik.Tensor: "-test" runs the self-test suite, anything else the banner. */
#include <cstdio>
#include <cstring>

#include "selftest/TDriver.h"

int main(int argc, const char** argv)
{
    /* the exit status tells the verdict: 0 when every group passed, 1 otherwise */
    if (argc > 1 && std::strcmp(argv[1], "-test") == 0)
        return vek::Test() ? 0 : 1;

    std::fprintf(stderr, "Thanks for using Plovik.Tensor! This is a library that eases the\n");
    std::fprintf(stderr, "use of tensors. All you need is to ... \n\n");
    std::fprintf(stderr, "Run this program with \"-test\" for unit test!\n");
    return 0;
}
