#include "TXMem.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tensor/XMem.h"
#include "../tensor/XUtility.h"
#include "TGroup.h"

namespace vek {

int testxmemid = 0;

namespace {

constexpr int kSlotNum = 1000; /* pieces that may be live at once */
constexpr int kMaxInts = 32;   /* a piece holds 0 to 31 ints */
constexpr int kScratchInts = 160;

/* Row i holds the int i kMaxInts times: the stamp of a live piece of slot i. Stamps are written
   and compared a row at a time, which keeps the check of all slots after every step cheap. */
class StampTable {
  public:
    StampTable() : ints(kSlotNum * kMaxInts)
    {
        for (int i = 0; i < kSlotNum; i++)
            std::fill_n(ints.begin() + i * kMaxInts, kMaxInts, i);
    }
    const int* Row(int i) const { return ints.data() + i * kMaxInts; }

  private:
    std::vector<int> ints;
};

/* true when every live slot still holds its own number in each of its ints */
bool SlotsKeepTheirStamps(void* const* slots, const int* sizes, int* scratch, const StampTable& stamps)
{
    bool kept = true;
    for (int i = 0; i < kSlotNum; i++) {
        if (slots[i] == nullptr)
            continue;
        const size_t bytes = sizes[i] * sizeof(int);
        XMemCopy(scratch, -1, slots[i], -1, bytes);
        if (std::memcmp(scratch, stamps.Row(i), bytes) != 0)
            kept = false;
    }
    return kept;
}

/* one cycle: a fresh pool of blocks of blockSize bytes under stepNum random steps */
bool RunPoolCycle(std::uint64_t blockSize, int stepNum, int* scratch, const StampTable& stamps)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, blockSize, 1000, 0);
    mem.SetIndex(10000, 32, 20);
    std::srand(907);

    void** slots = new void*[kSlotNum];
    int* sizes = new int[kSlotNum];
    for (int i = 0; i < kSlotNum; i++) {
        slots[i] = nullptr;
        sizes[i] = std::rand() % kMaxInts;
    }

    bool ok = true;
    for (int step = 0; step < stepNum; step++) {
        testxmemid++;
        const int j = std::rand() % kSlotNum;
        const size_t bytes = sizes[j] * sizeof(int);
        if (slots[j] != nullptr) {
            /* poison the released piece: a live piece that overlapped it would lose its stamp */
            mem.ReleaseStandard(mem.devID, slots[j], bytes);
            std::memset(scratch, 0xFF, bytes);
            XMemCopy(slots[j], -1, scratch, -1, bytes);
            slots[j] = nullptr;
        }
        else {
            slots[j] = mem.AllocStandard(mem.devID, bytes, false);
            std::memcpy(scratch, stamps.Row(j), bytes);
            XMemCopy(slots[j], -1, scratch, -1, bytes);
        }
        ok = SlotsKeepTheirStamps(slots, sizes, scratch, stamps) && ok;
    }

    /* pieces still live go back with the pool */
    delete[] slots;
    delete[] sizes;
    return ok;
}

} // namespace

bool TestXMemCase1()
{
    bool ok = true;
    int* scratch = new int[kScratchInts];
    const StampTable stamps;
    for (int b = 1; b <= 4; b *= 2)
        ok = RunPoolCycle(b * b * 64, b * 10000, scratch, stamps) && ok;
    delete[] scratch;
    return ok;
}

bool TestXMem()
{
    TestPrint("[Test] Memory pool ... Began\n");
    const double begin = GetClock();
    const bool ok = RunTestCases({{1, TestXMemCase1}});
    const double end = GetClock();
    TestPrint("[Test] Finished (took %.3lfms)\n\n", end - begin);
    return ok;
}

} // namespace vek
