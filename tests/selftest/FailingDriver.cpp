/* A stand-in for the self-test driver whose verdict is false, linked with the program entry
   (source/Main.cpp) ahead of the library, so that the entry's answer to a failed suite can be
   seen from outside. */
#include <cstdio>

#include "selftest/TDriver.h"

namespace vek {

bool Test()
{
    std::printf("Testing the XTensor utilites ... \n\n");
    std::printf("Something goes wrong! Please check the code!\n");
    return false;
}

} // namespace vek
