#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tensor/XTensor.h"
#include "tensor/XUtility.h"

using namespace vek;

TEST(ErrorLine, ConditionAndUnconditionalFormats)
{
    EXPECT_EXIT(VEK_CHECK(1 + 1 == 3, "arithmetic is off"), ::testing::ExitedWithCode(1),
        "^\\[ERROR\\] calling '1 \\+ 1 == 3' \\(TestFoundation\\.cpp line [0-9]+\\): arithmetic is off\n$");
    EXPECT_EXIT(VEK_FAIL("TODO!"), ::testing::ExitedWithCode(1),
                         "^\\[ERROR\\] \\(TestFoundation\\.cpp line [0-9]+\\): TODO!\n$");
}

TEST(MemoryPrimitives, DeviceIdsStopWithTheDeviceMessage)
{
    const char* msg = "Please specify USE_CUDA and recompile the code!";
    EXPECT_EXIT(XMemAlloc(0, 16), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(XMemSet(3, nullptr, 0, 4), ::testing::ExitedWithCode(1), msg);
    EXPECT_EXIT(XMemFreeOnDev(0, nullptr), ::testing::ExitedWithCode(1), msg);
    char buf[4];
    EXPECT_EXIT(XMemCopy(buf, 0, buf + 1, -1, 1), ::testing::ExitedWithCode(1), msg);
    XMemFree(0, nullptr);        /* NULL is ignored before the device is looked at */
    XMemCopy(buf, 5, buf, 7, 4); /* same address: nothing, whatever the devices */
}

TEST(MemoryPrimitives, CopyHandlesOverlapAndRows)
{
    char data[] = "abcdefgh";
    XMemCopy(data + 2, -1, data, -1, 5); /* overlapping, forward */
    EXPECT_STREQ(data, "ababcdeh");

    int src[6] = {1, 2, 3, 4, 5, 6};
    int dst[6] = {0, 0, 0, 0, 0, 0};
    /* two rows of two ints from a pitch of three into a pitch of three */
    XMemCopy2D(dst, 3 * sizeof(int), -1, src, 3 * sizeof(int), -1, 2 * sizeof(int), 2);
    const int want[6] = {1, 2, 0, 4, 5, 0};
    EXPECT_EQ(0, std::memcmp(dst, want, sizeof(want)));

    void* p = XMemAlloc(-1, 8);
    XMemSet(-1, p, 0x5A, 8);
    EXPECT_EQ(0x5A, static_cast<unsigned char*>(p)[7]);
    XMemFree(-1, p);

    /* host blocks of any size, tensors' data among them, start on a cache line */
    for (size_t size : {size_t{1}, size_t{24}, size_t{4096}, size_t{3} << 20}) {
        void* block = XMemAlloc(-1, size);
        EXPECT_EQ(0U, reinterpret_cast<uintptr_t>(block) % 64) << size << " bytes";
        XMemFreeOnDev(-1, block);
    }
    XTensor* t = NewTensor2D(3, 5);
    EXPECT_EQ(0U, reinterpret_cast<uintptr_t>(t->data) % 64);
    DelTensor(t);
}
