/*
 * Pins down how the device table, the device list parser, the stream object and the BLAS bindings
 * behave in a build without accelerators. Several tests read process-wide state (GDevs,
 * verboseLevel, the XBLAS_ pointers), so a test that needs to change records works on a local
 * object, and one that changes a global puts it back. Fatal paths run under EXPECT_EXIT, whose
 * statement executes in a child process: the exit code and the stderr text are matched there, and
 * the parent's state stays as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tensor/XBLAS.h"
#include "tensor/XDevice.h"
#include "tensor/XStream.h"

using namespace vek;

namespace {

// Shared by the malformed lists below. The line number is matched as any digits, so edits to
// XDevice.cpp do not break it, while the anchors allow no other stderr text around the message.
const char* const deviceInfoError =
    "^\\[ERROR\\] \\(XDevice\\.cpp line [0-9]+\\): Wrong device information\\. "
    "Use something like \"0:CPU-1 1:GPU-0 2:CPU-1\"\\.\n$";

} // namespace

TEST(Device, StartUpTableAndGlobals)
{
    EXPECT_EQ(1, GDevs.nCPU);
    EXPECT_EQ(0, GDevs.nGPU);
    EXPECT_EQ(-1, GDevs.CPUs[0].devID);
    EXPECT_TRUE(GDevs.CPUs[0].isInitialized);
    EXPECT_STREQ("CPU", GDevs.CPUs[0].name);
    EXPECT_STREQ("CPU", GDevs.CPUs[0].devString);
    // -100 marks a record not in use, which keeps it distinct from -1, the id of the CPU.
    EXPECT_EQ(-100, GDevs.CPUs[1].devID);
    EXPECT_FALSE(GDevs.CPUs[1].isInitialized);
    EXPECT_EQ(-100, GDevs.GPUs[0].devID);

    EXPECT_EQ(0, verboseLevel);
    EXPECT_FALSE(useBLAS);
    EXPECT_FALSE(useCUDA);
    EXPECT_EQ(nullptr, GMem);
    EXPECT_EQ(nullptr, globalPRunner);
    EXPECT_EQ(-1, cpuid);
    for (int i = 0; i < MAX_DEVICE_NUM; i++)
        EXPECT_EQ(i, devids[i]);
}

TEST(Device, InitTakesExactlyOneDrawAndClearKeepsIt)
{
    // The same seed is replayed twice: these two draws are the expected sequence. If the
    // constructor drew a number, dev.seed would be the second one; if Init drew twice, the rand()
    // after it would no longer return the second.
    std::srand(5);
    const int first = std::rand();
    const int second = std::rand();

    std::srand(5);
    XDevice dev;
    EXPECT_EQ(-100, dev.devID);
    EXPECT_FALSE(dev.isInitialized);
    dev.Init(-1);
    EXPECT_EQ(first, dev.seed);
    EXPECT_EQ(second, std::rand());
    EXPECT_STREQ("CPU", dev.devString);

    // Clear resets the id and both strings, but the initialized flag and the seed survive.
    dev.Clear();
    EXPECT_EQ(-100, dev.devID);
    EXPECT_STREQ("", dev.name);
    EXPECT_STREQ("", dev.devString);
    EXPECT_TRUE(dev.isInitialized);
    EXPECT_EQ(first, dev.seed);

    /* a record of an accelerator id gets no name */
    dev.Init(2);
    EXPECT_EQ(2, dev.devID);
    EXPECT_STREQ("", dev.devString);
}

TEST(Device, ManagerSeedsWithTheTimeThenDrawsOnce)
{
    /* the seed is the time of the construction: one of two adjacent seconds */
    const time_t before = std::time(nullptr);
    XDevManager manager;
    // Must directly follow the construction: any other draw in between would shift the sequence
    // that the loop below replays.
    const int next = std::rand();
    const time_t after = std::time(nullptr);

    bool matched = false;
    // Tries each second from before to after, so a clock tick during construction does not fail
    // the test. Both draws have to fit the same seed: the first is the CPU record's seed, the
    // second is next.
    for (time_t t = before; t <= after && !matched; t++) {
        std::srand((unsigned int)t);
        const int first = std::rand();
        matched = first == manager.CPUs[0].seed && std::rand() == next;
    }
    EXPECT_TRUE(matched);
}

TEST(Device, DevStringAndAcceleratorCalls)
{
    EXPECT_STREQ("CPU", GDevs.GetDevString(-5));
    // With nGPU at 0 even id 0 is out of range.
    EXPECT_EXIT(
        GDevs.GetDevString(0), ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] calling '\\(devID < nGPU\\)' \\(XDevice\\.cpp line [0-9]+\\): Illegal GPU id\\.\n$");
    EXPECT_EXIT(
        XDevice::GetGPUDevice(), ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] \\(XDevice\\.cpp line [0-9]+\\): Please specify USE_CUDA and recompile the code!\n$");
    EXPECT_EXIT(
        XDevice::SetGPUDevice(0), ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] \\(XDevice\\.cpp line [0-9]+\\): Please specifly USE_CUDA and recompile the code!\n$");
    EXPECT_EXIT(XDevice::SetGPUDeviceFast(3), ::testing::ExitedWithCode(1), "Please specifly USE_CUDA");
    XDevice::SetGPUDevice(-1); /* the CPU: nothing */
    XDevice::SetGPUDeviceFast(-1);
}

TEST(Device, LaunchSizesWithoutAccelerators)
{
    XDevManager manager;
    // The entries start at 5, so untouched arrays would sum to 30 and could not pass for cleared
    // ones.
    int grid[3] = {5, 5, 5};
    int block[3] = {5, 5, 5};
    EXPECT_TRUE(manager.GetCudaThread(-1, 0, grid, block));
    EXPECT_EQ(0, grid[0] + grid[1] + grid[2] + block[0] + block[1] + block[2]);

    /* no accelerator 3 is in use, but its record gets set up on the way */
    EXPECT_TRUE(manager.GetCudaThread(3, 10, grid, block));
    EXPECT_TRUE(manager.GPUs[3].isInitialized);
    EXPECT_EQ(3, manager.GPUs[3].devID);

    testing::internal::CaptureStderr();
    // With a size of 10 the CPU id yields false and a warning, whereas size 0 above succeeded for
    // the same id. The expected text has no trailing newline.
    EXPECT_FALSE(manager.GetCudaThread(-1, 10, grid, block));
    EXPECT_EQ("WARNING! You are calling the grid and block size computation function on a CPU!",
              testing::internal::GetCapturedStderr());

    // A zero in either size returns true before the device id is checked: neither -1 nor 0 is a
    // valid id while nGPU is 0, as the 4 by 4 call shows by exiting.
    EXPECT_TRUE(manager.GetCudaThread2D(-1, 0, 4, 0, grid, block));
    EXPECT_TRUE(manager.GetCudaThread2D(0, 4, 0, 0, grid, block));
    EXPECT_EXIT(manager.GetCudaThread2D(-1, 4, 4, 0, grid, block), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling 'devID >= 0 && devID < nGPU' \\(XDevice\\.cpp line [0-9]+\\): "
                "Invalid GPU device id!\n$");
}

TEST(Device, ShowDevInfoOnlyWhenVerbose)
{
    testing::internal::CaptureStderr();
    GDevs.ShowDevInfo();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    verboseLevel = 1;
    testing::internal::CaptureStderr();
    GDevs.ShowDevInfo();
    // Restored because the start-up test expects 0, whatever order the tests run in.
    verboseLevel = 0;
    EXPECT_EQ("Device Information:\n - id:-1 CPU\n", testing::internal::GetCapturedStderr());
}

TEST(Device, GetDeviceIDs)
{
    int ids[MAX_DEVICE_LIST_NUM];
    // The filler 77 reveals a write past the three parsed entries.
    std::fill(ids, ids + MAX_DEVICE_LIST_NUM, 77);
    char list[] = "0:CPU-1 1:GPU-0 2:CPU-1";
    EXPECT_EQ(3, GDevs.GetDeviceIDs(list, ids));
    EXPECT_EQ(-1, ids[0]);
    EXPECT_EQ(0, ids[1]);
    EXPECT_EQ(-1, ids[2]);
    EXPECT_EQ(77, ids[3]);

    /* a word other than CPU or GPU leaves its entry untouched */
    char other[] = "0:TPU-3";
    int one[1] = {42};
    EXPECT_EQ(1, GDevs.GetDeviceIDs(other, one, 1));
    EXPECT_EQ(42, one[0]);

    char gpus[] = "0:GPU-5 1:GPU-12";
    // Two entries in an array declared to hold two: a full array is still accepted.
    EXPECT_EQ(2, GDevs.GetDeviceIDs(gpus, ids, 2));
    EXPECT_EQ(5, ids[0]);
    EXPECT_EQ(12, ids[1]);

    char empty[] = "";
    EXPECT_EQ(0, GDevs.GetDeviceIDs(empty, ids));

    // Twelve characters per id are enough for the longest int, -2147483648 with 11 characters,
    // plus a separator or the terminator.
    char result[MAX_DEVICE_LIST_NUM * 12];
    GDevs.ShowDeviceIDs(list, result);
    EXPECT_STREQ("-1 0 -1", result);
}

TEST(Device, GetDeviceIDsRejectsMalformedAndOversizedLists)
{
    const std::string longName = "0:CPU-" + std::string(28, '1'); /* name part of 32 characters */
    const char* malformed[] = {
        "1:CPU-1",          /* position 1 for the first token */
        "0:CPU-1 2:GPU-0",  /* positions must count 0, 1, ... */
        "CPU-1",            /* no position */
        "0:",               /* no name part */
        "0:CPU",            /* no dash */
        "0:CPU-x",          /* no number after the dash */
        "0:GPU-4294967296", /* a number beyond the int range */
        "4294967296:CPU-1", /* a position beyond the int range */
        "0:CPU-1  1:CPU-1", /* two blanks make an empty token */
        longName.c_str(),
    };
    int ids[MAX_DEVICE_LIST_NUM];
    for (const char* text : malformed) {
        // The parser takes a writable char pointer, so each literal is copied first.
        std::string copy = text;
        EXPECT_EXIT(GDevs.GetDeviceIDs(&copy[0], ids), ::testing::ExitedWithCode(1), deviceInfoError)
            << "'" << text << "'";
    }

    /* a name part of exactly 31 characters is accepted */
    std::string fits = "0:GPU-" + std::string(26, '0') + "7";
    // "GPU-" plus 26 zeros plus "7" makes 4 + 26 + 1 = 31 characters, and the leading zeros leave
    // the value at 7.
    EXPECT_EQ(1, GDevs.GetDeviceIDs(&fits[0], ids));
    EXPECT_EQ(7, ids[0]);

    /* more entries than the caller's array: stopped before anything is written */
    const char* tooMany = "^\\[ERROR\\] \\(XDevice\\.cpp line [0-9]+\\): "
                          "The device information lists more devices than the id array holds!\n$";
    char three[] = "0:CPU-1 1:GPU-0 2:CPU-1";
    int two[2] = {9, 9};
    EXPECT_EXIT(GDevs.GetDeviceIDs(three, two, 2), ::testing::ExitedWithCode(1), tooMany);

    std::string many;
    // The inclusive bound builds MAX_DEVICE_LIST_NUM + 1 well-formed entries numbered from 0, so
    // only the count can be at fault.
    for (int i = 0; i <= MAX_DEVICE_LIST_NUM; i++)
        many += (i > 0 ? " " : "") + std::to_string(i) + ":CPU-1";
    char result[(MAX_DEVICE_LIST_NUM + 1) * 12];
    EXPECT_EXIT(GDevs.GetDeviceIDs(&many[0], ids), ::testing::ExitedWithCode(1), tooMany);
    EXPECT_EXIT(GDevs.ShowDeviceIDs(&many[0], result), ::testing::ExitedWithCode(1), tooMany);
}

TEST(Stream, RecordsItsDeviceAndDoesNothing)
{
    XStream stream(0, 3, 0);
    EXPECT_EQ(3, stream.devID);
    stream.Create(0, -1); /* a negative id keeps the recorded one */
    EXPECT_EQ(3, stream.devID);
    stream.Create(0, 5);
    EXPECT_EQ(5, stream.devID);
    EXPECT_TRUE(stream.IsFinished());
    XStream other;
    EXPECT_EQ(-1, other.devID);
    stream.MakeDependency(&other);
    stream.StreamSynchronize();
    XStream::DeviceSynchronize(0);
    XStream::ThreadSynchronize();
    EXPECT_TRUE(stream.IsFinished());
}

TEST(BLAS, LoadBindsThePointers)
{
    // Holds only if nothing earlier in the process has called LoadBLAS.
    EXPECT_EQ(nullptr, XBLAS_SGEMM);
    LoadBLAS(nullptr);
    EXPECT_EQ(&cblas_sgemm, XBLAS_SGEMM);
    EXPECT_EQ(&cblas_dgemm, XBLAS_DGEMM);
    EXPECT_EQ(&cblas_sger, XBLAS_SGER);
    EXPECT_EQ(&cblas_dger, XBLAS_DGER);
    EXPECT_EQ(&cblas_sasum, XBLAS_SASUM);
    EXPECT_EQ(&cblas_isamax, XBLAS_ISAMAX);
    EXPECT_EQ(&cblas_snrm2, XBLAS_SNRM2);
    EXPECT_EQ(&cblas_sscal, XBLAS_SSCAL);
    EXPECT_EQ(&cblas_scopy, XBLAS_SCOPY);
    EXPECT_EQ(&cblas_saxpy, XBLAS_SAXPY);
    EXPECT_EQ(&openblas_set_num_threads, XBLAS_SET_THREAD_NUM);
    EXPECT_EQ(&openblas_get_num_procs, XBLAS_GET_CORE_NUM);
    // After loading, OpenBLAS is set to a single thread.
    EXPECT_EQ(1, openblas_get_num_threads());

    /* [1 2; 3 4] * [5 6; 7 8] = [19 22; 43 50], worked by hand */
    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {5, 6, 7, 8};
    float c[4] = {0, 0, 0, 0};
    // Row-major 2 by 2 matrices have a leading dimension of 2, and beta 0 discards the old c. The
    // first element is 1*5 + 2*7 = 19, the last 3*6 + 4*8 = 50.
    XBLAS_SGEMM(CblasRowMajor, CblasNoTrans, CblasNoTrans, 2, 2, 2, 1.0f, a, 2, b, 2, 0.0f, c, 2);
    EXPECT_EQ(19.0f, c[0]);
    EXPECT_EQ(22.0f, c[1]);
    EXPECT_EQ(43.0f, c[2]);
    EXPECT_EQ(50.0f, c[3]);
    UnloadBLAS();
}
