/*
 * Keeps the table of device records and turns device-list strings into device ids. Constructing an
 * XDevManager seeds the random generator, sets up one CPU record with id -1 and leaves the GPU
 * count at 0, so requests that need a real GPU fail their checks. GetDeviceIDs splits the list at
 * spaces, has each token parsed into position, word and number, and stores one id per token;
 * ShowDeviceIDs prints those ids as text.
 */
#include "XDevice.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "XList.h"
#include "XUtility.h"

namespace vek {

namespace {

/* reads an int as "%d" would, from *s on; false without digits or when out of the int range */
bool ReadInt(const char* s, int* value, const char** end)
{
    char* stop = NULL;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(s, &stop, 10);
    // The explicit int bounds matter where long is wider than int; where both have the same width,
    // ERANGE catches the overflow.
    if (stop == s || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = (int)v;
    if (end != NULL)
        *end = stop;
    return true;
}

/* Reads device-list token "<position>:<name part>", the name part "<word>-<number>",
   into its parts, as the scan "%d:%s" would and then "%d" after the first dash of
   the name part; false when malformed or when the name part is longer than
   MAX_DEVICE_NAME_LENGTH characters. */
bool ParseDeviceToken(const char* token, int* position, char* word, int* number)
{
    // Token "1:GPU-0" gives position 1, word "GPU" and number 0.
    const char* name = NULL;
    if (!ReadInt(token, position, &name) || *name != ':')
        return false;

    name++;
    // The cast is needed because isspace is undefined for negative char values other than EOF.
    while (std::isspace((unsigned char)*name))
        name++;
    size_t length = 0;
    while (name[length] != '\0' && !std::isspace((unsigned char)name[length]))
        length++;
    // The caller's word buffer must hold MAX_DEVICE_NAME_LENGTH + 1 chars, the last one for the
    // terminator.
    if (length == 0 || length > (size_t)MAX_DEVICE_NAME_LENGTH)
        return false;
    std::memcpy(word, name, length);
    word[length] = '\0';

    char* dash = std::strchr(word, '-');
    if (dash == NULL || !ReadInt(dash + 1, number, NULL))
        return false;
    *dash = '\0';
    return true;
}

/* frees the token strings of a device-list string and stops the process */
[[noreturn]] void FailWithTokens(XList* terms, const char* file, int line, const char* message)
{
    terms->ClearStringList();
    ReportFailure(file, line, message);
}

} // namespace

/**************************** one device ****************************/

XDevice::XDevice() : isInitialized(false), handle(0)
{
    Clear();
}

void XDevice::Clear()
{
    // The fields isInitialized, handle and seed are not reset here, so a record cleared after Init
    // still counts as initialized.
    devID = -100;
    memSizeMB = 0;
    clockRateKHz = 0;
    globalMemBytes = 0;
    multiProcessorNum = 0;
    sharedMemPerBlock = 0;
    maxThreadsPerBlock = 0;
    warpSize = 0;
    name[0] = '\0';
    devString[0] = '\0';
    isHandleReady = 0;
}

void XDevice::Init(int myDevID)
{
    Clear();
    devID = myDevID;
    seed = std::rand();

    if (devID < 0) {
        std::strcpy(name, "CPU");
        std::strcpy(devString, "CPU");
    }

    isInitialized = true;
}

int XDevice::GetGPUDevice()
{
    VEK_FAIL("Please specify USE_CUDA and recompile the code!");
}

void XDevice::SetGPUDevice(int devID)
{
    // A negative id, meaning the CPU, passes without effect; any other id ends in the failure.
    if (devID >= 0)
        VEK_FAIL("Please specifly USE_CUDA and recompile the code!");
}

void XDevice::SetGPUDeviceFast(int devID)
{
    SetGPUDevice(devID);
}

void XDevice::SetFastFlags() {}

void XDevice::SetFastFlagsAllDevices() {}

/**************************** the device table ****************************/

XDevManager::XDevManager()
{
    Clear();
    Init();
}

void XDevManager::Init()
{
    // Seeding has to come before CPUs[0].Init, which draws the record's seed from std::rand.
    std::srand((unsigned int)std::time(nullptr));

    Clear();

    nCPU = 1;
    CPUs[0].Init(-1);

    nGPU = 0;
}

void XDevManager::Clear()
{
    for (int i = 0; i < MAX_DEVICE_NUM; i++)
        CPUs[i].Clear();
    for (int i = 0; i < MAX_DEVICE_NUM; i++)
        GPUs[i].Clear();
}

char* XDevManager::GetDevString(int devID)
{
    // Every negative id shares the first CPU record. With nGPU at 0, any other id fails the check
    // below.
    if (devID < 0)
        return CPUs[0].devString;

    VEK_CHECK((devID < nGPU), "Illegal GPU id.");
    return GPUs[devID].devString;
}

void XDevManager::ShowDevInfo()
{
    if (verboseLevel <= 0)
        return;

    std::fprintf(stderr, "Device Information:\n");
    std::fflush(stderr);
    for (int i = 0; i < nCPU; i++) {
        std::fprintf(stderr, " - id:-1 CPU\n");
        std::fflush(stderr);
    }
    for (int i = 0; i < nGPU; i++) {
        std::fprintf(stderr, " - id:%2d GPU %s\n", i, GPUs[i].name);
        std::fflush(stderr);
    }
}

int XDevManager::GetDeviceIDs(char* devInfo, int* devIDs, int maxNum)
{
    XList terms;
    const int num = SplitALine(devInfo, " ", &terms);

    // Checked before the loop so that no id is written past the end of devIDs.
    if (num > maxNum)
        FailWithTokens(&terms, __FILE__, __LINE__,
                       "The device information lists more devices than the id array holds!");

    for (int i = 0; i < num; i++) {
        int position = -1;
        int number = 0;
        char word[MAX_DEVICE_NAME_LENGTH + 1];
        // Positions must count up from 0 without gaps: in "0:CPU-1 2:GPU-0" the second token has
        // position 2 at index 1 and is refused.
        if (!ParseDeviceToken((const char*)terms.GetItem(i), &position, word, &number) || position != i)
            FailWithTokens(&terms, __FILE__, __LINE__,
                           "Wrong device information. Use something like \"0:CPU-1 1:GPU-0 2:CPU-1\".");

        // The number after CPU is parsed but not used, so "0:CPU-1 1:GPU-0 2:CPU-1" yields -1, 0,
        // -1.
        if (std::strcmp(word, "CPU") == 0)
            devIDs[i] = -1;
        else if (std::strcmp(word, "GPU") == 0)
            devIDs[i] = number;
    }

    terms.ClearStringList();
    return num;
}

void XDevManager::ShowDeviceIDs(char* devInfo, char* result)
{
    int ids[MAX_DEVICE_LIST_NUM] = {0};
    const int num = GetDeviceIDs(devInfo, ids, MAX_DEVICE_LIST_NUM);

    // sprintf returns the number of characters written, so p moves onto the terminator and the
    // next id overwrites it. No length is passed, so result must have room for the whole text.
    char* p = result;
    *p = '\0';
    for (int i = 0; i < num; i++)
        p += std::sprintf(p, i == 0 ? "%d" : " %d", ids[i]);
}

void XDevManager::InitGPURecord(int devID)
{
    // Initializing only on first use keeps the seed drawn then, and the range test guards the
    // array index.
    if (devID >= 0 && devID < MAX_DEVICE_NUM && !GPUs[devID].isInitialized)
        GPUs[devID].Init(devID);
}

bool XDevManager::GetCudaThread(int devID, int n, int* gridSize, int* blockSize)
{
    InitGPURecord(devID);

    std::memset(gridSize, 0, sizeof(int) * 3);
    std::memset(blockSize, 0, sizeof(int) * 3);

    // With nGPU at 0, id 0 returns true here with all sizes zero, while id -1 and a positive n go
    // on to the warning and return false.
    if (n <= 0 || devID >= nGPU)
        return true;

    /* without accelerators (nGPU is 0) an id below nGPU is the CPU */
    if (verboseLevel >= 0) {
        std::fprintf(stderr, "WARNING! You are calling the grid and block size computation function "
                             "on a CPU!");
        std::fflush(stderr);
    }
    return false;
}

bool XDevManager::GetCudaThread2D(int devID, int n, int m, int nLimit, int* gridSize, int* blockSize)
{
    InitGPURecord(devID);

    std::memset(gridSize, 0, sizeof(int) * 3);
    std::memset(blockSize, 0, sizeof(int) * 3);

    // An empty extent returns true with zero sizes before the id is checked, so only non-empty
    // requests need a valid GPU id.
    if (n < 1 || m < 1)
        return true;

    VEK_CHECK(devID >= 0 && devID < nGPU, "Invalid GPU device id!");
    return true;
}

void ResetGPUDevices() {}

} // namespace vek
