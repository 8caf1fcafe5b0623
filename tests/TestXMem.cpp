/* Worked behaviours of the memory pool: linear mode, pins, the scratch buffer,
 * memory-size strings, usage lines and the indexed mode. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tensor/XMem.h"
#include "tensor/core/math/Unary.h"

using namespace vek;

namespace {

/* offset of p inside block b of the pool, or -1 when it lies elsewhere */
std::int64_t OffsetIn(const XMem& mem, int b, const void* p)
{
    const char* c = static_cast<const char*>(p);
    const MemBlock& block = mem.blocks[b];
    if (block.mem == nullptr || c < block.mem || c > block.mem + block.size + 2)
        return -1;
    return c - block.mem;
}

/* the header chain of block b as (state, size) pairs */
std::vector<std::pair<int, std::uint64_t>> Chain(const XMem& mem, int b)
{
    std::vector<std::pair<int, std::uint64_t>> chain;
    for (const MPieceHeader* h = mem.blocks[b].head; h != nullptr; h = h->next)
        chain.emplace_back(h->state, h->size);
    return chain;
}

std::string UsageLine(XMem& mem)
{
    std::FILE* f = std::tmpfile();
    mem.ShowMemUsage(f);
    std::rewind(f);
    char line[256] = {0};
    if (std::fgets(line, sizeof(line), f) == nullptr)
        line[0] = 0;
    std::fclose(f);
    return line;
}

} // namespace

/* ---- linear mode ---------------------------------------------------------- */

struct LinearStep {
    std::uint64_t size;
    int block;           /* block that takes the piece */
    std::int64_t offset; /* its offset there */
    int curBlockID;      /* after the call */
    int finalBlockID;
};

TEST(XMemLinear, PiecesGoToTheFirstBlockWithRoomInAddressOrder)
{
    /* blocks of 100 bytes; block 0 keeps room for 40 after the 50 goes on to block 1 */
    const LinearStep steps[] = {
        {60, 0, 0, 0, 0},  {50, 1, 0, 0, 1}, /* 60 + 50 > 100: block 1, while block 0 stays current */
        {40, 0, 60, 0, 1},                   /* an exact fit at a + 60 */
        {0, 0, 100, 0, 1},                   /* a full block still takes an empty piece */
        {50, 1, 50, 1, 1},                   /* block 0 has no room left: block 1 becomes current */
    };
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
    for (const LinearStep& s : steps) {
        void* p = mem.Alloc(s.size);
        EXPECT_EQ(s.offset, OffsetIn(mem, s.block, p)) << "request " << s.size;
        EXPECT_EQ(s.curBlockID, mem.curBlockID) << "request " << s.size;
        EXPECT_EQ(s.finalBlockID, mem.finalBlockID) << "request " << s.size;
        EXPECT_EQ(mem.blocks + mem.curBlockID, mem.curBlock);
    }
    EXPECT_EQ(100u, mem.blocks[0].used);
    EXPECT_EQ(100u, mem.blocks[1].used);

    /* block memory is made zero-filled, with two bytes of slack */
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < 102; i++)
            ASSERT_EQ(0, mem.blocks[b].mem[i]);

    /* releasing in linear mode changes nothing */
    mem.Release(-1, mem.blocks[0].mem, 60);
    mem.Release(mem.blocks[0].mem, 60, mem.GetSignature());
    EXPECT_EQ(100u, mem.blocks[0].used);
}

TEST(XMemLinear, StaticModeSizesFreshBlocksToTheRequest)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 3, 0);
    char* a = static_cast<char*>(mem.Alloc(60));
    mem.SetStaticMode(true);

    /* 40 fills block 0 exactly: not strictly roomy, so block 1 is sized to 40,
       yet the piece still goes to block 0 */
    EXPECT_EQ(a + 60, mem.Alloc(40));
    EXPECT_EQ(nullptr, mem.blocks[1].mem);
    EXPECT_EQ(40u, mem.blocks[1].size);
    EXPECT_EQ(100u, mem.blocks[1].desiredSize);

    /* the next request takes block 1 whole, then block 2 is sized for 7 */
    EXPECT_EQ(0, OffsetIn(mem, 1, mem.Alloc(40)));
    EXPECT_EQ(0, OffsetIn(mem, 2, mem.Alloc(7)));
    EXPECT_EQ(7u, mem.blocks[2].size);
    EXPECT_EQ(2, mem.curBlockID);
}

TEST(XMemLinear, ClearKeepsTheMemoryAndRaisesTheSignature)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
    EXPECT_EQ(1u, mem.GetSignature());
    mem.Alloc(60);
    mem.Alloc(50);
    char* first = mem.blocks[0].mem;
    mem.Clear();
    EXPECT_EQ(2u, mem.GetSignature());
    EXPECT_EQ(0, mem.curBlockID);
    EXPECT_EQ(1, mem.finalBlockID); /* untouched by Clear */
    EXPECT_EQ(0u, mem.blocks[1].used);
    EXPECT_EQ(first, mem.Alloc(10));

    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
    EXPECT_EQ(3u, mem.GetSignature());
}

TEST(XMemLinear, ResetGivesBackBlocksUpToTheCurrentOne)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 64);
    mem.Alloc(60);
    mem.Alloc(50); /* spills into block 1 while block 0 stays current */
    mem.AllocBuf(-1, 8, 1);
    mem.Reset(-1);
    EXPECT_EQ(nullptr, mem.blocks[0].mem);
    EXPECT_EQ(0u, mem.blocks[0].used);
    EXPECT_NE(nullptr, mem.blocks[1].mem);
    EXPECT_EQ(50u, mem.blocks[1].used);
    EXPECT_EQ(0, mem.finalBlockID);
    EXPECT_EQ(0u, mem.bufUsed);
    EXPECT_EQ(1u, mem.GetSignature());
    EXPECT_EQ(0, OffsetIn(mem, 0, mem.Alloc(30)));
}

TEST(XMemLinear, BackToPinDropsLaterBlocksAndCanRepeat)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 3, 0);
    char* a = static_cast<char*>(mem.Alloc(30));
    mem.SetPin();
    EXPECT_EQ(0, mem.pinBlockID);
    EXPECT_EQ(30u, mem.pinUsed);
    mem.Alloc(80);
    mem.Alloc(90);
    EXPECT_EQ(2, mem.finalBlockID);

    for (int round = 0; round < 2; round++) {
        mem.BackToPin();
        EXPECT_EQ(0, mem.curBlockID);
        EXPECT_EQ(0, mem.finalBlockID);
        EXPECT_EQ(30u, mem.blocks[0].used);
        EXPECT_EQ(nullptr, mem.blocks[1].mem);
        EXPECT_EQ(nullptr, mem.blocks[2].mem);
    }
    EXPECT_EQ(a + 30, mem.Alloc(10));
    EXPECT_EQ(1u, mem.GetSignature());
}

/* A pinned block that lost its memory must not hand out addresses past NULL. */
TEST(XMemLinear, PinnedBlockWithoutMemoryStartsEmpty)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
    mem.Alloc(30);
    mem.SetPin();
    mem.Reset(-1);
    mem.BackToPin();
    EXPECT_EQ(0u, mem.blocks[0].used);
    char* p = static_cast<char*>(mem.Alloc(10));
    ASSERT_NE(nullptr, mem.blocks[0].mem);
    EXPECT_EQ(mem.blocks[0].mem, p);
    p[9] = 1; /* the piece is real memory */

    /* the same after a new block table: the pin is kept, its memory is not */
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
    mem.BackToPin();
    EXPECT_EQ(0u, mem.blocks[0].used);
    EXPECT_EQ(mem.blocks[0].mem, mem.Alloc(5));
}

TEST(XMemLinear, AvailableSizeAndAddressOfTheCurrentBlock)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
    EXPECT_EQ(100u, mem.GetAvailableSize(-1));
    void* base = mem.GetAddress(); /* makes block 0 */
    EXPECT_NE(nullptr, base);
    EXPECT_EQ(base, mem.blocks[0].mem);
    mem.Alloc(64);
    EXPECT_EQ(36u, mem.GetAvailableSize(-1));
    EXPECT_EQ(base, mem.GetAddress());

    XMem empty;
    EXPECT_EQ(0u, empty.GetAvailableSize(-1));
}

TEST(XMemLinear, DesiredSizeAppliesBeforeFirstUse)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
    mem.SetDesiredSize(-1, 1, 500);
    mem.Alloc(90);
    EXPECT_EQ(0, OffsetIn(mem, 1, mem.Alloc(400)));
    EXPECT_EQ(500u, mem.blocks[1].size);
    mem.Reset(-1); /* blocks 0 .. current (0) only */
    EXPECT_EQ(500u, mem.blocks[1].size);
}

/* ---- the scratch buffer --------------------------------------------------- */

TEST(XMemBuffer, PiecesAreAlignedToThePitchAndComeBackInReverse)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 1, 4096);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(mem.buf);
    const std::uint64_t lead = (256 - base % 256) % 256; /* padding before the first piece */

    char* p = static_cast<char*>(mem.AllocBuf(-1, 100, 256));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 256);
    EXPECT_EQ(mem.buf + lead, p);
    EXPECT_EQ(lead + 100, mem.bufUsed);

    char* q = static_cast<char*>(mem.AllocBuf(-1, 10, 256));
    EXPECT_EQ(p + 256, q);
    EXPECT_EQ(lead + 266, mem.bufUsed);

    mem.ReleaseBuf(-1, 10, 256);
    EXPECT_EQ(lead + 256, mem.bufUsed); /* the top of q's aligned start */
    mem.ReleaseBuf(-1, 100, 256);
    EXPECT_EQ(lead, mem.bufUsed);           /* the first piece's padding stays counted */
    EXPECT_EQ(p, mem.AllocBuf(-1, 1, 256)); /* and the next piece needs none */

    mem.ClearBuf();
    EXPECT_EQ(0u, mem.bufUsed);
}

TEST(XMemBuffer, PitchOneAndPins)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 100, 1, 64);
    char* a = static_cast<char*>(mem.AllocBuf(-1, 3, 1));
    EXPECT_EQ(mem.buf, a);
    mem.SetPinBuf();
    EXPECT_EQ(a + 3, mem.AllocBuf(-1, 5, 0));
    EXPECT_EQ(8u, mem.bufUsed);
    mem.BackToPinBuf();
    EXPECT_EQ(3u, mem.bufUsed);
    mem.ReleaseBuf(-1, 3, 1);
    EXPECT_EQ(0u, mem.bufUsed);
    /* the whole buffer at once */
    EXPECT_EQ(mem.buf, mem.AllocBuf(-1, 64, 1));
    mem.ClearAll();
    EXPECT_EQ(0u, mem.bufUsed);
}

/* ---- memory-size strings and the usage line ------------------------------- */

struct MemSizeCase {
    const char* text;
    std::uint64_t megabytes;
    std::uint64_t bytes;
};

TEST(XMemSizes, MemorySizeStrings)
{
    const MemSizeCase cases[] = {
        {"0.7gb", 700, 700000000ULL}, /* 0.7f * 1000 rounds to 700 in single precision */
        {"1.5mb", 1, 1000000ULL},
        {"0.5mb", 0, 0},
        {"2GB", 2000, 2000000000ULL},
        {"1.5GB", 1500, 1500000000ULL},
        {"0.5gb", 500, 500000000ULL},
        {"12Mb", 12, 12000000ULL},
        {"512", 0, 512},
        {"4096", 0, 4096},
        {"16777217", 0, 16777216ULL}, /* a byte count rounded to a float */
        {"5", 0, 5},                  /* too short for a suffix */
        {"", 0, 0},
        {"mb", 0, 0},
        {"3kb", 0, 3}, /* no known suffix: the leading number */
    };
    for (const MemSizeCase& c : cases) {
        EXPECT_EQ(c.megabytes, XMem::GetMemSize(c.text)) << c.text;
        EXPECT_EQ(c.bytes, XMem::GetMemSizeInBytes(c.text)) << c.text;
    }
}

TEST(XMemSizes, UsageLine)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_LINEAR, 1000000, 3, 0);
    std::string fresh = UsageLine(mem);
    EXPECT_EQ(0u, fresh.find("mem:0.0MB used:0.0MB usage:")) << fresh;
    EXPECT_NE(std::string::npos, fresh.find("nan")) << fresh;

    mem.Alloc(300000);
    EXPECT_EQ("mem:1.0MB used:0.3MB usage:0.300\n", UsageLine(mem));
    mem.Alloc(900000); /* block 1 */
    EXPECT_EQ("mem:2.0MB used:1.2MB usage:0.600\n", UsageLine(mem));
}

TEST(XMemSizes, PitchHelpers)
{
    alignas(256) char area[1024] = {};
    EXPECT_EQ(area, XMem::GetPitchedAddress(area, 256));
    EXPECT_EQ(area + 256, XMem::GetPitchedAddress(area + 1, 256));
    EXPECT_EQ(area + 7, XMem::GetPitchedAddress(area + 7, 1));
    EXPECT_EQ(area + 7, XMem::GetPitchedAddress(area + 7, 0));
    EXPECT_EQ(12345u, XMem::GetPitch(-1, 77, 12345));
    EXPECT_EQ(63, XMem::GetMSB(~0ULL));
    EXPECT_EQ(8, XMem::GetMSB(256));
    EXPECT_EQ(8, XMem::GetMSB(511));
    EXPECT_EQ(-1, XMem::GetMSB(0));

    float f = 2.5F, g = 0;
    XMem::CopyFloat(&g, &f, nullptr, nullptr);
    EXPECT_EQ(2.5F, g);
    XMem::Copy(area, area + 512, 16, nullptr, nullptr);
    XMem::SetZero(area, 16, nullptr);
    EXPECT_EQ(0, area[15]);
}

/* ---- indexed mode --------------------------------------------------------- */

TEST(XMemIndexed, SizeClasses)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    EXPECT_EQ(1000000, mem.nodeNum);
    EXPECT_EQ(40, mem.nodeNumUsed);
    EXPECT_EQ(8, mem.indexOffset);
    const std::pair<std::uint64_t, int> cases[] = {
        {0, 0},    {1, 0},    {256, 0},           {511, 0},           {512, 1},    {700, 1},
        {1023, 1}, {1024, 2}, {134217727ULL, 18}, {134217728ULL, 19}, {~0ULL, 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, mem.FindIndexEntry(c.first)) << c.first;
    EXPECT_EQ(256u << 19, mem.minSizeIndex[19]);
}

TEST(XMemIndexed, ThreePiecesOfOneBlock)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    char* a = static_cast<char*>(mem.Alloc(300));
    ASSERT_EQ(mem.blocks[0].mem, a);
    EXPECT_EQ(1000u, mem.blocks[0].size);
    EXPECT_EQ(300u, mem.blocks[0].used);
    /* the rest, 700 bytes, is the one free piece of class 1 */
    const MPieceNode* rest = mem.memIndex[1].next;
    ASSERT_NE(nullptr, rest);
    EXPECT_EQ(nullptr, rest->next);
    EXPECT_EQ(700u, rest->size);
    EXPECT_EQ(a + 300, rest->p);

    EXPECT_EQ(a + 300, mem.Alloc(300));
    /* a remainder of 100 is below the minimum piece: the third piece keeps 400 */
    EXPECT_EQ(a + 600, mem.Alloc(300));
    EXPECT_EQ(1000u, mem.blocks[0].used);
    typedef std::vector<std::pair<int, std::uint64_t>> C;
    EXPECT_EQ((C{{2, 300}, {2, 300}, {2, 400}}), Chain(mem, 0));
}

TEST(XMemIndexed, OutOfOrderReleasesMergeBackIntoOneBlock)
{
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        XMem mem;
        mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
        char* p[3];
        for (char*& q : p)
            q = static_cast<char*>(mem.Alloc(300));
        for (int k : order)
            mem.Release(p[k], 300, mem.GetSignature());
        typedef std::vector<std::pair<int, std::uint64_t>> C;
        EXPECT_EQ((C{{1, 1000}}), Chain(mem, 0)) << order[0] << order[1] << order[2];
        EXPECT_EQ(0u, mem.blocks[0].used);
        EXPECT_EQ(p[0], mem.Alloc(1000));
        EXPECT_EQ(1000u, mem.blocks[0].used);
    }
}

TEST(XMemIndexed, MergingWithBothNeighbours)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 2000, 2, 0);
    char* x = static_cast<char*>(mem.Alloc(300));
    char* a1 = static_cast<char*>(mem.Alloc(300));
    char* a2 = static_cast<char*>(mem.Alloc(300));
    char* a3 = static_cast<char*>(mem.Alloc(300));
    EXPECT_EQ(1200u, mem.blocks[0].used);
    mem.Release(-1, a1, 300);
    mem.Release(-1, a3, 300); /* joins the free 800 after it */
    mem.Release(-1, a2, 300); /* joins both sides */
    typedef std::vector<std::pair<int, std::uint64_t>> C;
    EXPECT_EQ((C{{2, 300}, {1, 1700}}), Chain(mem, 0));
    EXPECT_EQ(300u, mem.blocks[0].used);
    /* the merged piece sits in the free list of its class, starting at a1 */
    const MPieceNode* merged = mem.memIndex[mem.FindIndexEntry(1700)].next;
    ASSERT_NE(nullptr, merged);
    EXPECT_EQ(a1, merged->p);
    EXPECT_EQ(1700u, merged->size);
    EXPECT_EQ(x + 300, a1);
}

TEST(XMemIndexed, EmptyRequestsAndReleasesBySize)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    void* p = mem.Alloc(0);
    EXPECT_EQ(256u, mem.blocks[0].used);
    mem.Release(-1, p, 0);
    EXPECT_EQ(0u, mem.blocks[0].used);
    /* any size of the allocation's class finds the piece */
    p = mem.Alloc(300);
    mem.Release(-1, p, 511);
    EXPECT_EQ(0u, mem.blocks[0].used);
    mem.Release(-1, nullptr, 300); /* nothing */
}

TEST(XMemIndexed, EntirelyFreeBlockGoesBackBeforeANewBlockIsChosen)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    mem.Alloc(300);
    char* q = static_cast<char*>(mem.Alloc(900)); /* no fit in block 0: block 1 */
    EXPECT_EQ(mem.blocks[1].mem, q);
    EXPECT_EQ(1, mem.curBlockID);
    mem.Release(-1, q, 900);

    /* no free piece holds 1500: the rebuild deletes block 1, which is then
       made again at exactly request + 2 bytes */
    char* r = static_cast<char*>(mem.Alloc(1500));
    EXPECT_EQ(mem.blocks[1].mem, r);
    EXPECT_EQ(1502u, mem.blocks[1].size);
    EXPECT_EQ(1502u, mem.blocks[1].used); /* the 2-byte rest stays with the piece */
    EXPECT_EQ(nullptr, mem.blocks[2].mem);
}

TEST(XMemIndexed, StaleSignaturesAndClear)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    std::uint64_t code = mem.GetSignature();
    char* a = static_cast<char*>(mem.Alloc(300));
    char* b = static_cast<char*>(mem.Alloc(900)); /* block 1 */
    const std::int64_t nodes = mem.nodeNumUsed;

    mem.Release(a, 300, code + 1); /* stale: nothing */
    EXPECT_EQ(300u, mem.blocks[0].used);
    EXPECT_EQ(nodes, mem.nodeNumUsed);

    mem.Clear();
    EXPECT_EQ(code + 1, mem.GetSignature());
    mem.Release(a, 300, code); /* taken before the clear: ignored */
    mem.Release(b, 900, code);
    EXPECT_EQ(nullptr, mem.blocks[0].head);
    EXPECT_NE(nullptr, mem.blocks[0].mem); /* block 0 keeps its memory */
    EXPECT_EQ(nullptr, mem.blocks[1].mem);
    EXPECT_EQ(1000u, mem.blocks[1].size);
    EXPECT_EQ(40, mem.nodeNumUsed);

    /* block 0's memory serves the next request that fits it */
    EXPECT_EQ(a, mem.Alloc(500));
    EXPECT_EQ(0, mem.curBlockID);
}

TEST(XMemIndexed, WithoutMergingPiecesStaySeparateUntilRebuilt)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    mem.mergeFreePieces = false;
    char* keep = static_cast<char*>(mem.Alloc(256));
    char* p1 = static_cast<char*>(mem.Alloc(256));
    char* p2 = static_cast<char*>(mem.Alloc(256));
    mem.Release(-1, p1, 256);
    mem.Release(-1, p2, 256);
    typedef std::vector<std::pair<int, std::uint64_t>> C;
    /* p2 took the last 488 bytes whole: a rest of 232 cannot hold a piece */
    EXPECT_EQ((C{{2, 256}, {1, 256}, {1, 488}}), Chain(mem, 0));
    mem.RebuildIndex();
    EXPECT_EQ((C{{2, 256}, {1, 744}}), Chain(mem, 0));
    EXPECT_EQ(256u, mem.blocks[0].used);
    EXPECT_EQ(42, mem.nodeNumUsed);
    EXPECT_EQ(keep + 256, mem.Alloc(700));
}

TEST(XMemIndexed, FreeLeavesNoListIntoDeletedBlocks)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    mem.Alloc(300);
    mem.Free();
    EXPECT_EQ(nullptr, mem.memIndex[1].next);
    EXPECT_EQ(40, mem.nodeNumUsed);
    EXPECT_EQ(0, mem.blockNum);
    /* a new table works as on a fresh pool, also over pieces still held */
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    EXPECT_EQ(mem.blocks[0].mem, mem.Alloc(100));
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    EXPECT_EQ(mem.blocks[0].mem, mem.Alloc(100));
    EXPECT_EQ(256u, mem.blocks[0].used);
}

TEST(XMemIndexed, SetIndexOnAPoolWithoutPiecesInUse)
{
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    char* a = static_cast<char*>(mem.Alloc(300));
    mem.Release(-1, a, 300);
    /* block 0 is one free piece; a new index keeps its memory without pieces */
    mem.SetIndex(100, 32, 10);
    EXPECT_EQ(nullptr, mem.blocks[0].head);
    EXPECT_EQ(20, mem.nodeNumUsed);
    EXPECT_EQ(a, mem.Alloc(40));
    EXPECT_EQ(40u, mem.blocks[0].used);
}

TEST(XMemIndexed, JustEnoughNodesForOneAllocation)
{
    /* 40 list heads, then a block node and a split node; after the call one
       slot must stay free */
    XMem mem;
    mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
    mem.SetIndex(43, 32, 20);
    void* p = mem.Alloc(32);
    EXPECT_EQ(mem.blocks[0].mem, p);
    EXPECT_EQ(42, mem.nodeNumUsed);
    mem.Release(-1, p, 32);
    EXPECT_EQ(mem.blocks[0].mem, mem.Alloc(32));
}
