#include "XGlobal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "XList.h"

namespace vek {

int verboseLevel = 0;
bool useBLAS = false;
bool useCUDA = false;
XMem* GMem = nullptr;
XPRunner* globalPRunner = nullptr;

/* The start-up objects are built in this one translation unit, so their order is fixed:
   GDevs, NULLList, NULLTensor (and destroyed in the reverse order at exit). */
XList NULLList;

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
