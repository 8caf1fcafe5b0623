#include "XGlobal.h"

#include "XTensor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek {

int verboseLevel = 0;
bool useBLAS = false;
bool useCUDA = false;
XMem* GMem = nullptr;
XPRunner* globalPRunner = nullptr;

/* The start-up objects live in this one translation unit, so that they are built
 * in the order of their definitions: the device table GDevs, the empty list
 * NULLList, then the empty tensor NULLTensor (which takes tensor id 0). */
XTensor NULLTensor;

const char* FileBaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void ExitOnFailure()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

void ReportCheckFailure(const char* condition, const char* file, int line, const char* message)
{
    std::fprintf(stderr, "[ERROR] calling '%s' (%s line %d): %s\n", condition, FileBaseName(file), line, message);
    ExitOnFailure();
}

void ReportFailure(const char* file, int line, const char* message)
{
    std::fprintf(stderr, "[ERROR] (%s line %d): %s\n", FileBaseName(file), line, message);
    ExitOnFailure();
}

} // namespace vek
