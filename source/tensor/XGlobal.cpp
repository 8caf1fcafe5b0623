/*
 * Holds the library's global settings and start-up objects, and ends the process when a check
 * fails. ReportCheckFailure and ReportFailure each write one line to standard error, then hand
 * over to ExitOnFailure, which flushes both streams and exits with status 1.
 */
#include "XGlobal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "XDevice.h"
#include "XList.h"
#include "XTensor.h"

namespace vek {

int verboseLevel = 0;
bool useBLAS = false;
bool useCUDA = false;
XMem* GMem = nullptr;
XPRunner* globalPRunner = nullptr;
int cpuid = -1;
int devids[MAX_DEVICE_NUM] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

/* start-up objects, built in this order (GDevs, NULLList, NULLTensor): keep them in this one file */
XDevManager GDevs;
// C++ fixes the construction order of such globals only within one source file; spread over
// several files, their relative order would be open.
XList NULLList;
XTensor NULLTensor; /* takes tensor id 0 */

void InitGlobalAll()
{
    std::srand((unsigned int)std::time(nullptr));
}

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
    std::fprintf(stderr, "[ERROR] calling '%s' (%s line %d): %s\n", condition, FileBaseName(file), line,
                 message);
    ExitOnFailure();
}

void ReportFailure(const char* file, int line, const char* message)
{
    std::fprintf(stderr, "[ERROR] (%s line %d): %s\n", FileBaseName(file), line, message);
    ExitOnFailure();
}

} // namespace vek
