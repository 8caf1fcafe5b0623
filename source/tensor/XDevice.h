/* Devices: one device record and the device table. The library runs on the
 * CPU only: the table holds one CPU record (id -1) and no accelerators, and
 * every call that needs an accelerator stops the process. */
#ifndef PLOVIK_XDEVICE_H
#define PLOVIK_XDEVICE_H

#include <cstdint>

#include "XGlobal.h"

namespace vek {

/* the most ids a device-list string may give to the two-argument GetDeviceIDs */
constexpr int MAX_DEVICE_LIST_NUM = 32;

/* the longest name part ("CPU-1") of a device-list token */
constexpr int MAX_DEVICE_NAME_LENGTH = 31;

class XDevice {
  public:
    /* device id: -1 for the CPU record, -100 after Clear */
    int devID;

    /* accelerator properties, 0 on the CPU */
    int memSizeMB;
    int clockRateKHz;

    /* set by Init */
    bool isInitialized;

    /* further accelerator properties, 0 on the CPU */
    uint64_t globalMemBytes;
    int multiProcessorNum;
    uint64_t sharedMemPerBlock;
    int maxThreadsPerBlock;
    int warpSize;

    /* device name and the text GetDevString gives ("CPU" for the CPU record) */
    char name[64];
    char devString[64];

    /* accelerator library handle and whether it was made; 0 on the CPU */
    unsigned char isHandleReady;
    uint64_t handle;

    /* one draw of the C library's random generator, taken by Init */
    int seed = 0;

    XDevice();

    /* resets the record; isInitialized, handle and seed are kept */
    void Clear();

    /* sets up the record of device myDevID (negative: the CPU) */
    void Init(int myDevID);

    /* the current accelerator: stops the process (no accelerator support) */
    static int GetGPUDevice();

    /* makes an accelerator current: stops for an id >= 0, nothing for the CPU */
    static void SetGPUDevice(int devID);
    static void SetGPUDeviceFast(int devID);

    static void SetFastFlags();
    static void SetFastFlagsAllDevices();
};

class XDevManager {
  public:
    XDevice CPUs[MAX_DEVICE_NUM];
    int nCPU;
    XDevice GPUs[MAX_DEVICE_NUM];
    int nGPU;

    XDevManager();

    /* seeds the C library's random generator with the time and sets up the one CPU record */
    void Init();

    /* clears every record */
    void Clear();

    /* the devString of the CPU record (negative id) or of GPU devID */
    char* GetDevString(int devID);

    /* lists the devices on standard error when verboseLevel > 0 */
    void ShowDevInfo();

    /* Reads a device-list string such as "0:CPU-1 1:GPU-0 2:CPU-1" into devIDs
       (a CPU entry gives -1, a GPU entry its number; another name leaves its
       entry untouched) and returns the number of entries. devIDs holds maxNum
       ids; a string with more entries, or a malformed one, stops the process. */
    int GetDeviceIDs(char* devInfo, int* devIDs, int maxNum = MAX_DEVICE_LIST_NUM);

    /* writes the ids of a device-list string (at most MAX_DEVICE_LIST_NUM) to
       result, blank-separated; result holds 12 characters per id */
    void ShowDeviceIDs(char* devInfo, char* result);

    /* grid and block sizes of an accelerator launch; without accelerators both
       triples become 0 */
    bool GetCudaThread(int devID, int n, int* gridSize, int* blockSize);
    bool GetCudaThread2D(int devID, int n, int m, int nLimit, int* gridSize, int* blockSize);

  private:
    /* sets up GPU record devID (one of the table's records) on first use */
    void InitGPURecord(int devID);
};

/* resets the accelerators; nothing to do on the CPU */
void ResetGPUDevices();

/* the device table, built at start-up */
extern XDevManager GDevs;

} // namespace vek

#endif
