/* The program entry of Plovik.Tensor. */
#include <cstdio>

#include "PlovikTensor.h"

int main(int argc, const char** argv)
{
    std::fprintf(stderr, "Thanks for using Plovik.Tensor! This is a library that eases the\n");
    std::fprintf(stderr, "use of tensors. All you need is to ... \n\n");
    std::fprintf(stderr, "Run this program with \"-test\" for unit test!\n");
    return 0;
}
