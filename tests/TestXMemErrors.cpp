/* Every failure of the memory pool: one line on standard error, exit status 1. */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tensor/XGlobal.h"
#include "tensor/XMem.h"

using namespace vek;

#if defined(__SANITIZE_ADDRESS__)
/* let impossible allocations fail with NULL, as they do without the sanitizer */
extern "C" const char* __asan_default_options()
{
    // By default the sanitizer ends the process with its own report on a request that is too
    // large, so the pool's NULL checks, whose lines ImpossibleSizes matches, would never be
    // reached.
    return "allocator_may_return_null=1";
}
#endif

namespace {

// Condition text shared by the three SetIndex cases of GuardedMisuse, each of which breaks a
// different part of it. It is matched character for character, spaces and the unexpanded
// UINT32_MAX included.
const char* const kIndexSettings = "(myEntryNum > 0 && myNodeNum >= headNum && myNodeNum <= UINT32_MAX)";

// Puts a backslash before each character with a meaning in a regular expression, so that "(mem !=
// NULL)" becomes "\(mem != NULL\)". Unescaped, the parentheses would form a group and the ones in
// the printed line would not match.
std::string Quote(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\.[]{}()*+?^$|").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

/* the line of a failed condition raised in XMem.cpp */
std::string CheckLine(const char* condition, const char* message)
{
    // The anchors demand that this line is all there is on standard error, while the line number
    // may be any digits, so that edits in XMem.cpp don't break the tests.
    return "^\\[ERROR\\] calling '" + Quote(condition) + "' \\(XMem\\.cpp line [0-9]+\\): " + Quote(message) +
           "\n$";
}

/* the line of an unconditional failure raised in XMem.cpp */
std::string FailLine(const char* message)
{
    return "^\\[ERROR\\] \\(XMem\\.cpp line [0-9]+\\): " + Quote(message) + "\n$";
}

// One call that must end the process, with the pattern its error output must match.
struct DeathCase {
    const char* what;
    // A plain function pointer, so a lambda stored here can't capture anything: each case builds
    // its own pool and may name only static or global data.
    void (*run)();
    std::string line;
};

// EXPECT_EXIT runs each case in a child process, so neither the exit nor a damaged pool reaches
// the next case. A case that returns instead of exiting counts as a failure, and the loop still
// goes on to the rest.
void ExpectAllStop(const DeathCase* cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_EXIT(cases[i].run(), ::testing::ExitedWithCode(1), cases[i].line) << cases[i].what;
}

// Takes the array itself: given a pointer, the sizeof quotient would no longer be the number of
// cases.
#define EXPECT_ALL_STOP(cases) ExpectAllStop(cases, sizeof(cases) / sizeof(cases[0]))

const char* const kNoDevice = "Please specify USE_CUDA for compiling this program.";
// Only the first part of the message; ImpossibleSizes appends the number of bytes asked for.
const char* const kOutOfMemory = "Out of memory in the memory pool!";
// Shared by two checks of ReleaseBuf, so only the quoted condition tells which one stopped the
// process.
const char* const kBufRelease = "Cannot allocate the memory. Please specify a larger buffer in XMem!";

/* an indexed pool of 1000-byte blocks holding one piece of 300 bytes */
struct OnePiece {
    XMem mem;
    char* p;
    MPieceNode* node; /* its index node */
    OnePiece()
    {
        mem.Initialize(-1, MEM_POOL_INDEXED, 1000, 4, 0);
        p = static_cast<char*>(mem.Alloc(300));
        // The heads of the lists of allocated pieces follow the indexEntryNum heads of the free
        // lists in memIndex. A piece of 300 bytes belongs to class 0, and as the only piece it is
        // the first node behind that head.
        node = mem.memIndex[mem.indexEntryNum + 0].next;
    }
};

} // namespace

// Device -1 is the host. A device number of 0 or more must stop with kNoDevice, whichever method
// receives it.
TEST(XMemErrors, SetUpAndDevices)
{
    const DeathCase cases[] = {
        {"block size 0",
         [] {
             XMem m;
             // The arguments are device, mode, block size, number of blocks and size of the
             // scratch buffer. The next case reaches the same check through the constructor.
             m.Initialize(-1, MEM_POOL_LINEAR, 0, 2, 0);
         },
         CheckLine("(myBlockSize > 0 && myBlockNum > 0)", "Illegal member block settings!")},
        {"no blocks", [] { XMem m(-1, MEM_POOL_INDEXED, 100, 0, 0); },
         CheckLine("(myBlockSize > 0 && myBlockNum > 0)", "Illegal member block settings!")},
        {"device pool",
         [] {
             XMem m;
             m.Initialize(0, MEM_POOL_LINEAR, 100, 2, 0);
         },
         FailLine(kNoDevice)},
        {"SetDevice",
         [] {
             XMem m;
             m.SetDevice(0);
         },
         FailLine(kNoDevice)},
        {"SetDeviceFast",
         [] {
             XMem m;
             m.SetDeviceFast(1);
         },
         FailLine(kNoDevice)},
        {"Free on a device",
         [] {
             XMem m;
             // The device number alone decides: the call stops although there is no memory to give
             // back.
             m.Free(0, nullptr);
         },
         FailLine(kNoDevice)},
        {"block id too large",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             // Blocks 0 and 1 exist, so 2 is the first number past the table; the next case tries
             // -1, just below it.
             m.SetDesiredSize(-1, 2, 10);
         },
         CheckLine("(blockID >= 0 && blockID < blockNum)", "Illegal block id!")},
        {"negative block id",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.SetDesiredSize(-1, -1, 10);
         },
         CheckLine("(blockID >= 0 && blockID < blockNum)", "Illegal block id!")},
        {"desired size 0",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.SetDesiredSize(-1, 0, 0);
         },
         CheckLine("(mySize > 0)", "Illegal block size!")},
        {"block in use",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             // This request gives block 0 its memory. A desired size can be set only before that,
             // so even the smaller size of 50 is refused.
             m.Alloc(10);
             m.SetDesiredSize(-1, 0, 50);
         },
         CheckLine("(blocks[blockID].mem == NULL)", "Cannot reset a memory block that is being used!")},
    };
    EXPECT_ALL_STOP(cases);
}

TEST(XMemErrors, LinearMode)
{
    const DeathCase cases[] = {
        {"no block table",
         [] {
             XMem m;
             // Without Initialize there is no block table, so blockNum leaves no valid number for
             // curBlockID.
             m.Alloc(10);
         },
         CheckLine("(curBlockID < blockNum)", "No enough memory blocks.")},
        {"request above every block",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.Alloc(60);
             // No block holds more than 100 bytes, so the search passes block 1 and ends with ID
             // equal to blockNum, 2.
             m.Alloc(101);
         },
         CheckLine("(ID < blockNum)",
                   "Cannot find a available memory block. Please use a larger memory pool.")},
        {"block made on a device",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             // Set after construction, because a pool built for device 0 would stop at once.
             // Blocks get their memory at the first request, and on the pool's own devID, not on
             // the -1 passed to Alloc.
             m.devID = 0;
             m.Alloc(-1, 10);
         },
         FailLine(kNoDevice)},
        {"static empty request",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.SetStaticMode(true);
             m.Alloc(0);
         },
         CheckLine("(mySize > 0)", "Illegal required memory block size!")},
        {"static without table",
         [] {
             XMem m;
             m.SetStaticMode(true);
             m.Alloc(1);
         },
         FailLine("Cannot find a valid memory block!")},
        {"static without room",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             m.SetStaticMode(true);
             // Fills the only block to its last byte, so that even a single byte more finds no
             // place.
             m.Alloc(100);
             m.Alloc(1);
         },
         FailLine("Cannot find a valid memory block!")},
        {"unknown mode",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             // A value that is neither of the two modes used here, so that Clear ends in its
             // unconditional failure.
             m.mode = static_cast<MEMPOOL_MODE>(2);
             m.Clear();
         },
         FailLine("Something is wrong!")},
        {"Reset on a device",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             m.Alloc(10);
             // Changed only after the block has its memory on the host; earlier, Alloc itself
             // would stop with kNoDevice and Reset would not be reached.
             m.devID = 0;
             m.Reset(-1);
         },
         FailLine("We need cuda code here!")},
        {"BackToPin on a device",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.Alloc(90);
             m.SetPin();
             // 90 + 50 is more than the 100 bytes of block 0, so this piece lies in block 1 and
             // BackToPin has memory behind the pin to reset.
             m.Alloc(50);
             m.devID = 0;
             m.BackToPin();
         },
         FailLine("We need cuda code here!")},
        {"pin over two blocks",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.Alloc(60);
             // 60 + 50 = 110 bytes don't fit one block, so the pieces lie in blocks 0 and 1 while
             // block 0 still has 40 bytes free, and the two block numbers that SetPin compares
             // differ. Full blocks don't cause this: GuardedMisuse sets a pin after three pieces
             // of 100 bytes.
             m.Alloc(50);
             m.SetPin();
         },
         CheckLine("(finalBlockID == curBlockID)",
                   "Cannot set pin for the memory pool. Please used a larger size of the first block!")},
    };
    EXPECT_ALL_STOP(cases);
}

// The buffer holds 64 bytes. With a pitch of 1 no padding is involved, so 60 + 5 = 65 is one byte
// too many.
TEST(XMemErrors, ScratchBuffer)
{
    /* the overflow writes its own text, without a line end */
    EXPECT_EXIT(
        {
            XMem m(-1, MEM_POOL_LINEAR, 100, 1, 64);
            m.AllocBuf(-1, 60, 1);
            m.AllocBuf(-1, 5, 1);
        },
        ::testing::ExitedWithCode(1),
        "^Cannot allocate the memory \\(xmem\\)\\. Please specify a larger buffer in XMem!$");
    // SetName replaces the default name "xmem" in the text. Here a single request is one byte
    // larger than the whole buffer; the pattern has no end anchor, so only the start of the text
    // is compared.
    EXPECT_EXIT(
        {
            XMem m(-1, MEM_POOL_LINEAR, 100, 1, 64);
            m.SetName("encoder buffer");
            m.AllocBuf(-1, 65, 256);
        },
        ::testing::ExitedWithCode(1), "^Cannot allocate the memory \\(encoder buffer\\)\\.");
    // A verboseLevel of -1 silences the text but not the exit: the output must be empty and the
    // status still 1. The level is set in the child process, so other tests keep theirs.
    EXPECT_EXIT(
        {
            verboseLevel = -1;
            XMem m(-1, MEM_POOL_LINEAR, 100, 1, 64);
            m.AllocBuf(-1, 65, 256);
        },
        ::testing::ExitedWithCode(1), "^$");

    /* buffers that start 1 and 16 bytes past a 256-byte boundary */
    alignas(256) static char area[1024];
    // The lambdas can name area because it is static, and its alignment of 256 makes the padding
    // below exact rather than dependent on where the system puts a buffer.
    const DeathCase cases[] = {
        {"padding beyond the end",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             // Frees the pool's own buffer before the pointer is replaced by static memory. The
             // process exits inside AllocBuf, so the destructor of m never runs with buf pointing
             // into area.
             delete[] m.buf;
             m.buf = area + 1;
             m.bufSize = 100;
             // The 10 bytes alone fit into 100, so the plain size check passes; the 255 bytes of
             // padding up to the next boundary then push bufUsed past bufSize.
             m.AllocBuf(-1, 10, 256);
         },
         CheckLine("(bufSize >= bufUsed)", "Something is wrong with the memory block.")},
        {"release of more than is used",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 64);
             // Nothing has been handed out, so bufUsed is 0 and even one byte is too much.
             m.ReleaseBuf(-1, 1, 256);
         },
         CheckLine("(bufUsed >= mySize)", kBufRelease)},
        {"release below the buffer's start",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             delete[] m.buf;
             m.buf = area + 16;
             m.bufSize = 512;
             m.AllocBuf(-1, 100, 256); /* 240 bytes of padding, then 100 */
             // 240 + 100 = 340 bytes are in use, so the first check passes and 40 remain, ending
             // at area + 56. The boundary below that is area itself, 16 bytes before the buffer
             // starts, so more padding would have to be given back than the 40 bytes left.
             m.ReleaseBuf(-1, 300, 256);
         },
         CheckLine("(bufUsed >= padding)", kBufRelease)},
    };
    EXPECT_ALL_STOP(cases);
}

TEST(XMemErrors, SizesAndHelpers)
{
    const char* bad = "Illegal memory size!";
    // The bound is 2^64, the first value an unsigned 64-bit size can't hold. The test is on the
    // value after the unit is applied: 1e19 alone would pass, but 1e19mb does not. NaN fails
    // because its comparisons are false.
    const char* cond = "(v >= 0 && v < 18446744073709551616.0F)";
    const DeathCase cases[] = {
        {"negative mb", [] { XMem::GetMemSize("-1mb"); }, CheckLine(cond, bad)},
        {"NaN gb", [] { XMem::GetMemSize("nanGB"); }, CheckLine(cond, bad)},
        {"infinite mb", [] { XMem::GetMemSizeInBytes("infmb"); }, CheckLine(cond, bad)},
        {"too many gb", [] { XMem::GetMemSize("1e30gb"); }, CheckLine(cond, bad)},
        {"too many bytes", [] { XMem::GetMemSizeInBytes("1e19mb"); }, CheckLine(cond, bad)},
        {"negative bytes", [] { XMem::GetMemSizeInBytes("-5"); }, CheckLine(cond, bad)},
        {"negative copy",
         [] {
             char a[4], b[4];
             // The size is checked before any byte is read, so the arrays need no contents.
             XMem::Copy(a, b, -1, nullptr, nullptr);
         },
         CheckLine("(mySize >= 0)", "Illegal size!")},
    };
    EXPECT_ALL_STOP(cases);
}

TEST(XMemErrors, IndexedMode)
{
    const char* notReady = "The index of the memory pool is not initialized!";
    const char* noNodes = "No enough index nodes for the memory pool!";
    const DeathCase cases[] = {
        {"class without index",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             // A linear pool builds no index, so the class of a size can't be looked up.
             m.FindIndexEntry(10);
         },
         CheckLine("minSizeIndex != NULL && indexOffset >= 0", notReady)},
        {"release without index",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             // The address of m serves only as a non-null pointer; the call stops at the missing
             // index.
             m.ReleaseStandard(-1, &m, 10);
         },
         CheckLine("minSizeIndex != NULL && indexOffset >= 0", notReady)},
        {"allocation without index",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 1, 0);
             m.AllocStandard(-1, 10, false);
         },
         CheckLine("memIndex != NULL", notReady)},
        {"minimum not a power of two",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 2, 0);
             // The arguments are the number of nodes, the smallest class size and the number of
             // classes. Classes double in size: from 48, class 1 starts at 96, yet 64 is sorted
             // into class 1 and is below its minimum. From 32, class 1 would start at 64 and fit.
             m.SetIndex(1000, 48, 20);
             m.Alloc(64); /* class 1 starts at 96 */
         },
         CheckLine("mySize >= minSizeIndex[index]", "Wrong index!")},
        {"no block left",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 1, 0);
             m.Alloc(600);
             // The first piece leaves less than 600 of the 1000 bytes, and there is no second
             // block to turn to.
             m.Alloc(600);
         },
         CheckLine("bi < blockNum", "No enough memory is available!")},
        {"request that would wrap",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             // The largest 64-bit number: adding anything to it would wrap to a small size and
             // seem to fit. It must end as a lack of memory instead.
             m.Alloc(~0ULL);
         },
         CheckLine("bi < blockNum", "No enough memory is available!")},
        {"no node for the split",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             // The 20 classes need 40 list heads, one for free and one for allocated pieces each.
             // Node 41 goes to the block, and cutting 32 bytes off its 1000 needs another one.
             m.SetIndex(41, 32, 20); /* room for the block node only */
             m.Alloc(32);
         },
         CheckLine("nodeNumUsed < nodeNum", noNodes)},
        {"storage still full after a rebuild",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             // One node more than in the case above, but rebuilding the index wins none back, so
             // the same check stops the request.
             m.SetIndex(42, 32, 20);
             m.Alloc(32);
         },
         CheckLine("nodeNumUsed < nodeNum", noNodes)},
        {"block made on a device",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             m.devID = 0;
             m.Alloc(-1, 10);
         },
         FailLine(kNoDevice)},
        {"free block given back on a device",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             // Leaves the block without any piece in use. RebuildIndex gives such a block's memory
             // back, and does so on the pool's devID, which is why the changed device shows up
             // there.
             m.Release(-1, m.Alloc(300), 300);
             m.devID = 0;
             m.RebuildIndex();
         },
         FailLine(kNoDevice)},
        {"link a node after itself",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             // A node that is its own predecessor would point to itself, and a walk along the list
             // would never end.
             m.AddFreeIndexNode(m.memIndex + 50, m.memIndex + 50);
         },
         CheckLine("node != node->next", "Something wrong with the index node!")},
        {"link an allocated node twice",
         [] {
             OnePiece o;
             // With no predecessor given, the node goes right behind the list head. It is already
             // there, so its next would become itself.
             o.mem.AddAllocIndexNode(o.node, nullptr); /* already first in that list */
         },
         CheckLine("node != node->next", "Something wrong with the index node!")},
        {"unlink a list head",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             m.RemoveIndexNode(m.memIndex, nullptr);
         },
         CheckLine("pre != NULL", "cannot free the entry node!")},
        {"release with another class",
         [] {
             OnePiece o;
             // Release searches only the list of the class that the given size belongs to. 300 is
             // in class 0 and 600 is not, so the size passed must lead to the same class as the
             // one allocated.
             o.mem.Release(-1, o.p, 600);
         },
         CheckLine("hit != NULL", "No header is found!")},
        {"release of an unknown address",
         [] {
             OnePiece o;
             o.mem.Release(-1, o.p + 1, 300);
         },
         CheckLine("hit != NULL", "No header is found!")},
        {"release twice",
         [] {
             OnePiece o;
             // Takes the node off the list of allocated pieces, so the second call finds nothing
             // for the same address.
             o.mem.Release(-1, o.p, 300);
             o.mem.Release(-1, o.p, 300);
         },
         CheckLine("hit != NULL", "No header is found!")},
    };
    EXPECT_ALL_STOP(cases);
}

/* Checks that only a damaged index can fail; the damage is done by hand. */
TEST(XMemErrors, DamagedIndex)
{
    const char* wrong = "Something is wrong!";
    const char* headers = "wrong list of memory headers";
    const DeathCase cases[] = {
        {"broken list link",
         [] {
             OnePiece o;
             // The walk compares each node's pre with the node it came from, so a wrong back link
             // is noticed before the node is unlinked.
             o.node->pre = o.mem.memIndex + 5;
             o.mem.Release(-1, o.p, 300);
         },
         CheckLine("node->pre == last", wrong)},
        {"allocated node marked free",
         [] {
             OnePiece o;
             // State 2 marks an allocated piece and 1 a free one; a node on an allocated list must
             // have 2.
             o.node->head.state = 1;
             o.mem.Release(-1, o.p, 300);
         },
         CheckLine("node->head.state == 2", wrong)},
        {"allocated node of size 0",
         [] {
             OnePiece o;
             o.node->size = 0;
             o.mem.Release(-1, o.p, 300);
         },
         FailLine(wrong)},
        {"allocated node without address",
         [] {
             OnePiece o;
             o.node->pReal = nullptr;
             o.mem.Release(-1, o.p, 300);
         },
         CheckLine("node->pReal != NULL", "Illegal pointer!")},
        {"header before itself",
         [] {
             OnePiece o;
             o.node->head.pre = &o.node->head;
             o.mem.Release(-1, o.p, 300);
         },
         CheckLine("head != pre", headers)},
        {"header after itself",
         [] {
             OnePiece o;
             o.node->head.next = &o.node->head;
             o.mem.Release(-1, o.p, 300);
         },
         CheckLine("head != next", headers)},
        {"first header longer than the block",
         [] {
             OnePiece o;
             // The block has 1000 bytes, so its first header alone already exceeds it.
             o.mem.blocks[0].head->size = 2000;
             o.mem.RebuildIndex();
         },
         CheckLine("head->size <= block->size", "Illegal memory block!")},
        {"allocated node of size 0 in a rebuild",
         [] {
             OnePiece o;
             o.node->size = 0;
             o.mem.RebuildIndex();
         },
         CheckLine("newNode->size > 0", "Illegal index node!")},
        {"headers longer than the block",
         [] {
             OnePiece o;
             // Each header by itself fits into the 1000 bytes; only the running sum, at least 300
             // + 800 = 1100, shows the damage.
             o.mem.blocks[0].head->next->size = 800;
             o.mem.RebuildIndex();
         },
         CheckLine("size <= block->size", "Illegal block size!")},
    };
    EXPECT_ALL_STOP(cases);
}

/* Checks added where the plain algorithm would reach freed or foreign memory. */
TEST(XMemErrors, GuardedMisuse)
{
    const char* linearOnly = "Reset and BackToPin serve linear memory pools only!";
    const DeathCase cases[] = {
        {"Reset of an indexed pool",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             m.Reset(-1);
         },
         CheckLine("(mode == MEM_POOL_LINEAR)", linearOnly)},
        {"BackToPin of an indexed pool",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             m.SetPin();
             m.BackToPin();
         },
         CheckLine("(mode == MEM_POOL_LINEAR)", linearOnly)},
        {"pin beyond a new block table",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 3, 0);
             m.Alloc(100);
             m.Alloc(100);
             m.Alloc(100);
             m.SetPin(); /* block 2 */
             // The new table has only blocks 0 and 1, but the pin set before still names block 2,
             // so BackToPin must check it against the new blockNum.
             m.Initialize(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.BackToPin();
         },
         CheckLine("(pinBlockID < blockNum)", "Illegal block id!")},
        {"SetIndex with a piece in use",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             m.Alloc(10);
             // New nodes would replace those that describe the piece in use, and it could no
             // longer be found for its release.
             m.SetIndex(10000, 32, 20);
         },
         CheckLine("(pieceNum == 0)", "Cannot set the index of a memory pool that has pieces in use!")},
        {"too few nodes for the list heads",
         [] {
             XMem m;
             // 20 classes need 40 list heads, so 39 nodes are one too few.
             m.SetIndex(39, 32, 20);
         },
         CheckLine(kIndexSettings, "Illegal index settings!")},
        {"no size classes",
         [] {
             XMem m;
             m.SetIndex(100, 32, 0);
         },
         CheckLine(kIndexSettings, "Illegal index settings!")},
        {"more nodes than 32-bit slots reach",
         [] {
             XMem m;
             // One more than UINT32_MAX. The shift is done in 64 bits because it would overflow an
             // int.
             m.SetIndex(std::int64_t(1) << 32, 32, 20);
         },
         CheckLine(kIndexSettings, "Illegal index settings!")},
        {"allocation after Free",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             m.Alloc(300);
             m.Free();
             m.Alloc(300);
         },
         CheckLine("bi < blockNum", "No enough memory is available!")},
        {"release after Free",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             void* p = m.Alloc(300);
             m.Free();
             // The signature is read after Free and so is the pool's current one; the release gets
             // as far as the lookup, which has no node for p any more.
             m.Release(p, 300, m.GetSignature());
         },
         CheckLine("hit != NULL", "No header is found!")},
        {"linear allocation after Free",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.Alloc(10);
             m.Free();
             m.Alloc(10);
         },
         CheckLine("(curBlockID < blockNum)", "No enough memory blocks.")},
    };
    EXPECT_ALL_STOP(cases);
}

TEST(XMemErrors, ImpossibleSizes)
{
    /* these stop before or instead of any allocation; the line may follow
       other output of the allocator */
    auto line = [](const char* condition, std::uint64_t bytes) {
        const std::string message =
            std::string(kOutOfMemory) + " (" + std::to_string(bytes) + " bytes asked for)";
        // Cuts off only the leading ^, so a sanitizer's warning may come first; the pattern still
        // requires the pool's line to be the last output.
        return CheckLine(condition, message.c_str()).substr(1);
    };
    const DeathCase cases[] = {
        {"static block that would wrap",
         [] {
             XMem m(-1, MEM_POOL_LINEAR, 100, 2, 0);
             m.SetStaticMode(true);
             // A block is requested with 2 bytes on top of its size, which here would wrap to 0.
             // The size itself is asked for instead, as the number in the line shows.
             m.Alloc(~0ULL - 1);
         },
         line("(mem != NULL)", ~0ULL - 1)},
        {"indexed block of 2^64 - 1 bytes",
         [] {
             XMem m(-1, MEM_POOL_INDEXED, 1000, 4, 0);
             // Here the 2 extra bytes still fit: 2^64 - 3 becomes 2^64 - 1, the number in the
             // line. Compare the request of ~0ULL in IndexedMode, which stops earlier.
             m.Alloc(~0ULL - 2);
         },
         line("(mem != NULL)", ~0ULL)},
        {"huge scratch buffer", [] { XMem m(-1, MEM_POOL_LINEAR, 100, 2, 1ULL << 62); },
         line("(buf != NULL)", 1ULL << 62)},
        {"huge node arrays",
         [] {
             XMem m;
             // The largest count that the index settings accept, so the failure comes from the
             // node array's memory: the count times the size of a node, multiplied in 64 bits.
             m.SetIndex(UINT32_MAX, 32, 20);
         },
         line("(p != NULL)", std::uint64_t{UINT32_MAX} * sizeof(MPieceNode))},
    };
    EXPECT_ALL_STOP(cases);
}
