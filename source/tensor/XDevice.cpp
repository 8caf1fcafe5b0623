#include "XDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vek {

/**************************** one device ****************************/

XDevice::XDevice() : isInitialized(false), handle(0)
{
    Clear();
}

void XDevice::Clear()
{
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
    if (devID >= 0)
        VEK_FAIL("Please specifly USE_CUDA and recompile the code!");
}

void XDevice::SetGPUDeviceFast(int devID)
{
    SetGPUDevice(devID);
}

void XDevice::SetFastFlags()
{
}

void XDevice::SetFastFlagsAllDevices()
{
}

/**************************** the device table ****************************/

XDevManager::XDevManager()
{
    Clear();
    Init();
}

void XDevManager::Init()
{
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

void XDevManager::InitGPURecord(int devID)
{
    if (devID >= 0 && devID < MAX_DEVICE_NUM && !GPUs[devID].isInitialized)
        GPUs[devID].Init(devID);
}

bool XDevManager::GetCudaThread(int devID, int n, int* gridSize, int* blockSize)
{
    InitGPURecord(devID);

    std::memset(gridSize, 0, sizeof(int) * 3);
    std::memset(blockSize, 0, sizeof(int) * 3);

    if (n <= 0 || devID >= nGPU)
        return true;

    /* without accelerators (nGPU is 0) an id below nGPU is the CPU */
    if (verboseLevel >= 0) {
        std::fprintf(stderr, "WARNING! You are calling the grid and block size computation function on a CPU!");
        std::fflush(stderr);
    }
    return false;
}

bool XDevManager::GetCudaThread2D(int devID, int n, int m, int nLimit, int* gridSize, int* blockSize)
{
    InitGPURecord(devID);

    std::memset(gridSize, 0, sizeof(int) * 3);
    std::memset(blockSize, 0, sizeof(int) * 3);

    if (n < 1 || m < 1)
        return true;

    VEK_CHECK(devID >= 0 && devID < nGPU, "Invalid GPU device id!");
    return true;
}

void ResetGPUDevices()
{
}

} // namespace vek
