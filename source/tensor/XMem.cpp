#include "XMem.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "XGlobal.h"
#include "XUtility.h"

namespace vek {

namespace {

const char* const kNoDevice = "Please specify USE_CUDA for compiling this program.";
const char* const kOutOfMemory = "Out of memory in the memory pool!";
const char* const kLinearOnly = "Reset and BackToPin serve linear memory pools only!";
const char* const kBufRelease = "Cannot allocate the memory. Please specify a larger buffer in XMem!";

/* the out-of-memory message, naming the bytes asked for */
std::string OutOfMemory(std::uint64_t bytes)
{
    return std::string(kOutOfMemory) + " (" + std::to_string(bytes) + " bytes asked for)";
}

/* the bytes of num items of size bytes each, or the largest count when that wraps */
std::uint64_t ArrayBytes(std::uint64_t num, std::uint64_t size)
{
    return num <= UINT64_MAX / size ? num * size : UINT64_MAX;
}

/* slack after the memory of a block in linear mode */
const std::uint64_t kLinearSlack = 2;

/* zero-filled memory of size + slack bytes; the pages stay untouched until used */
char* NewBlockMemory(std::uint64_t size, std::uint64_t slack)
{
    void* mem = size <= SIZE_MAX - slack ? std::calloc(size + slack, 1) : NULL;
    VEK_CHECK((mem != NULL), OutOfMemory(size <= SIZE_MAX - slack ? size + slack : size).c_str());
    return static_cast<char*>(mem);
}

/* zeroed arrays that cost no resident memory until they are written */
template <typename T>
T* NewZeroedArray(std::uint64_t num)
{
    void* p = std::calloc(num, sizeof(T));
    VEK_CHECK((p != NULL), OutOfMemory(ArrayBytes(num, sizeof(T))).c_str());
    return static_cast<T*>(p);
}

/* links node in right after entry */
inline void LinkIndexNode(MPieceNode* node, MPieceNode* entry)
{
    MPieceNode* first = entry->next;
    node->next = first;
    entry->next = node;
    node->pre = entry;
    if (first != NULL)
        first->pre = node;
    VEK_CHECK(node != node->next, "Something wrong with the index node!");
    VEK_CHECK(node != node->pre, "Something wrong with the index node!");
}

/* unlinks node from whatever list it is in */
inline void UnlinkIndexNode(MPieceNode* node)
{
    MPieceNode* pre = node->pre;
    MPieceNode* next = node->next;
    VEK_CHECK(pre != NULL, "cannot free the entry node!");
    pre->next = next;
    if (next != NULL)
        next->pre = pre;
    node->pre = NULL;
    node->next = NULL;
}

/* a memory size read in single precision, truncated toward zero */
std::uint64_t ToMemSize(float v)
{
    VEK_CHECK((v >= 0 && v < 18446744073709551616.0F), "Illegal memory size!");
    return static_cast<std::uint64_t>(v);
}

std::string ToLower(const char* s)
{
    std::string lower(s);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

/* 'm' or 'g' when the string ends in mb or gb, else 0 */
char MemSizeUnit(const std::string& lower)
{
    size_t n = lower.size();
    if (n < 2 || lower[n - 1] != 'b')
        return 0;
    return lower[n - 2] == 'm' || lower[n - 2] == 'g' ? lower[n - 2] : 0;
}

} // namespace

/* ---- the table of the allocated pieces ------------------------------------ */

MPieceTable::~MPieceTable()
{
    Release();
}

void MPieceTable::Release()
{
    for (int i = 0; i < tableNum; i++)
        std::free(tables[i].slots);
    delete[] tables;
    delete[] ranges;
    std::free(granules);
    tables = nullptr;
    ranges = nullptr;
    granules = nullptr;
    granuleNum = 0;
    tableNum = 0;
    rangeNum = 0;
    lastRange = 0;
    rangesStale = true;
}

void MPieceTable::Reset(int blockNum, int myShift)
{
    Release();
    if (blockNum > 0) {
        tables = new (std::nothrow) Table[blockNum];
        ranges = new (std::nothrow) Range[blockNum];
        VEK_CHECK((tables != NULL && ranges != NULL),
                  OutOfMemory(ArrayBytes(blockNum, tables == NULL ? sizeof(Table) : sizeof(Range))).c_str());
        tableNum = blockNum;
    }
    shift = std::max(myShift, 0);
}

void MPieceTable::Attach(int b, char* mem, std::uint64_t size)
{
    Table& t = tables[b];
    std::free(t.slots);
    t.slots = NewZeroedArray<std::uint32_t>((size >> shift) + 1);
    t.mem = mem;
    t.size = size;
    rangesStale = true;
}

void MPieceTable::Detach(int b)
{
    if (b >= tableNum || tables[b].slots == nullptr)
        return;
    std::free(tables[b].slots);
    tables[b] = Table();
    rangesStale = true;
}

void MPieceTable::SortRanges()
{
    rangeNum = 0;
    for (int i = 0; i < tableNum; i++) {
        if (tables[i].slots != nullptr) {
            std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(tables[i].mem);
            ranges[rangeNum++] = Range{begin, begin + tables[i].size, i};
        }
    }
    std::sort(ranges, ranges + rangeNum, [](const Range& x, const Range& y) { return x.begin < y.begin; });
    lastRange = 0;
    rangesStale = false;
    MapGranules();
}

void MPieceTable::MapGranules()
{
    std::free(granules);
    granules = nullptr;
    granuleNum = 0;
    if (rangeNum == 0)
        return;

    std::uint64_t smallest = UINT64_MAX;
    for (int i = 0; i < rangeNum; i++)
        smallest = std::min<std::uint64_t>(smallest, ranges[i].end - ranges[i].begin);
    base = ranges[0].begin;
    granuleShift = XMem::GetMSB(smallest);
    std::uint64_t num = ((ranges[rangeNum - 1].end - 1 - base) >> granuleShift) + 1;
    /* blocks scattered over the address space are searched instead */
    if (num > 64 * static_cast<std::uint64_t>(rangeNum) + 1024)
        return;

    granules = NewZeroedArray<std::int32_t>(2 * num);
    std::fill(granules, granules + 2 * num, -1);
    for (int i = 0; i < rangeNum; i++) {
        std::uint64_t last = (ranges[i].end - 1 - base) >> granuleShift;
        for (std::uint64_t q = (ranges[i].begin - base) >> granuleShift; q <= last; q++)
            granules[2 * q + (granules[2 * q] >= 0 ? 1 : 0)] = i;
    }
    granuleNum = num;
}

/* the range that holds address c, by binary search; NULL when none does */
const MPieceTable::Range* MPieceTable::Search(std::uintptr_t c)
{
    const Range* r = ranges + lastRange;
    if (c - r->begin < r->end - r->begin)
        return r;
    /* the last range that begins at or below c */
    int lo = 0;
    for (int n = rangeNum; n > 1; n -= n / 2)
        lo = ranges[lo + n / 2].begin <= c ? lo + n / 2 : lo;
    r = ranges + lo;
    if (c - r->begin >= r->end - r->begin)
        return NULL;
    lastRange = lo;
    return r;
}

std::uint32_t* MPieceTable::Find(const void* p)
{
    if (rangesStale)
        SortRanges();
    if (rangeNum == 0)
        return NULL;
    std::uintptr_t c = reinterpret_cast<std::uintptr_t>(p);
    const Range* r = NULL;
    if (rangeNum == 1) {
        if (c - ranges[0].begin < ranges[0].end - ranges[0].begin)
            r = ranges;
    }
    else if (granuleNum > 0) {
        std::uint64_t q = (c - base) >> granuleShift; /* an address below base wraps beyond the granules */
        if (q >= granuleNum)
            return NULL;
        for (int k = 0; k < 2 && r == NULL; k++) {
            std::int32_t i = granules[2 * q + k];
            if (i >= 0 && c - ranges[i].begin < ranges[i].end - ranges[i].begin)
                r = ranges + i;
        }
    }
    else {
        r = Search(c);
    }
    return r != NULL ? EntryIn(r->block, p) : NULL;
}

/* ---- construction and set-up ---------------------------------------------- */

void XMem::SetDefaults()
{
    devID = -1;
    mode = MEM_POOL_LINEAR;
    signature = 0;
    staticMode = false;
    blocks = NULL;
    blockNum = 0;
    defaultBlockSize = 0;
    curBlock = NULL;
    curBlockID = 0;
    finalBlockID = 0;
    buf = NULL;
    bufSize = 0;
    bufUsed = 0;
    name = new char[64];
    std::strcpy(name, "xmem");
    pinBlockID = -1;
    pinUsed = 0;
    pinBufUsed = 0;
    memIndex = NULL;
    memIndex2 = NULL;
    nodeNum = 0;
    nodeNumUsed = 0;
    minSizeIndex = NULL;
    indexEntryNum = 0;
    indexOffset = -1;
    mergeFreePieces = true;
}

XMem::XMem()
{
    SetDefaults();
}

XMem::XMem(int myDevID, MEMPOOL_MODE myMode, std::uint64_t myBlockSize, int myBlockNum,
           std::uint64_t myBufSize)
{
    SetDefaults();
    devID = 0;
    Initialize(myDevID, myMode, myBlockSize, myBlockNum, myBufSize);
}

XMem::~XMem()
{
    Free();
    delete[] name;
    std::free(memIndex);
    std::free(memIndex2);
    std::free(minSizeIndex);
    std::free(freeSizeBound);
}

void XMem::Initialize(int myDevID, MEMPOOL_MODE myMode, std::uint64_t myBlockSize, int myBlockNum,
                      std::uint64_t myBufSize)
{
    Free();

    VEK_CHECK((myBlockSize > 0 && myBlockNum > 0), "Illegal member block settings!");

    devID = myDevID;
    mode = myMode;
    defaultBlockSize = myBlockSize;
    blocks = new (std::nothrow) MemBlock[myBlockNum];
    VEK_CHECK((blocks != NULL), OutOfMemory(ArrayBytes(myBlockNum, sizeof(MemBlock))).c_str());
    blockNum = myBlockNum;
    for (int i = 0; i < blockNum; i++)
        blocks[i] = MemBlock{NULL, myBlockSize, 0, myBlockSize, NULL};

    SetCurrentBlock(0);
    finalBlockID = 0;
    pieceTable.Reset(blockNum, indexOffset);

    if (myDevID >= 0)
        VEK_FAIL(kNoDevice);

    buf = new (std::nothrow) char[myBufSize];
    VEK_CHECK((buf != NULL), OutOfMemory(myBufSize).c_str());
    bufSize = myBufSize;

    if (mode == MEM_POOL_INDEXED)
        SetIndex(1000000, 256, 20);

    signature++;
}

void XMem::SetDesiredSize(int myDevID, int blockID, std::uint64_t mySize)
{
    VEK_CHECK((blockID >= 0 && blockID < blockNum), "Illegal block id!");
    VEK_CHECK((mySize > 0), "Illegal block size!");
    VEK_CHECK((blocks[blockID].mem == NULL), "Cannot reset a memory block that is being used!");
    blocks[blockID].desiredSize = mySize;
    blocks[blockID].size = mySize;
}

void XMem::SetStaticMode(bool myMode)
{
    staticMode = myMode;
}

void XMem::SetName(const char* myName)
{
    if (myName == NULL)
        return;
    char* copy = new char[std::strlen(myName) + 1];
    std::strcpy(copy, myName);
    delete[] name;
    name = copy;
}

void XMem::SetComputationMode(bool myIsForComputation) {}

void XMem::CreateBLASHandle() {}

void XMem::SetDevice(int myDevID)
{
    if (myDevID >= 0)
        VEK_FAIL(kNoDevice);
}

void XMem::SetDeviceFast(int myDevID)
{
    SetDevice(myDevID);
}

int XMem::GetDevID()
{
    return devID;
}

std::uint64_t XMem::GetSignature()
{
    return signature;
}

void XMem::SetCurrentBlock(int blockID)
{
    curBlockID = blockID;
    curBlock = blocks != NULL ? blocks + blockID : NULL;
}

/* ---- pieces of the blocks ------------------------------------------------- */

void* XMem::Alloc(int myDevID, std::uint64_t mySize)
{
    if (mode == MEM_POOL_INDEXED)
        return AllocStandard(myDevID, mySize, false);
    if (staticMode)
        return AllocStatic(myDevID, mySize);
    return AllocDynamic(myDevID, mySize);
}

void* XMem::Alloc(std::uint64_t mySize)
{
    return Alloc(devID, mySize);
}

void* XMem::AllocDynamic(int myDevID, std::uint64_t mySize)
{
    VEK_CHECK((curBlockID < blockNum), "No enough memory blocks.");

    bool moved = false;
    int ID = curBlockID;
    for (; ID < blockNum; ID++) {
        MemBlock* block = blocks + ID;
        /* the first block with any room becomes the current one */
        if (!moved && block->size > block->used) {
            SetCurrentBlock(ID);
            moved = true;
        }
        if (block->used <= block->size && mySize <= block->size - block->used)
            break;
    }
    VEK_CHECK((ID < blockNum), "Cannot find a available memory block. Please use a larger memory pool.");

    MemBlock* block = blocks + ID;
    finalBlockID = std::max(finalBlockID, ID);
    if (block->mem == NULL) {
        if (devID >= 0)
            VEK_FAIL(kNoDevice);
        block->mem = NewBlockMemory(block->size, kLinearSlack);
    }
    void* p = block->mem + block->used;
    block->used += mySize;
    return p;
}

void* XMem::AllocStatic(int myDevID, std::uint64_t mySize)
{
    if (curBlockID >= blockNum)
        VEK_FAIL("Cannot find a valid memory block!");

    for (int i = curBlockID; i < blockNum; i++) {
        MemBlock* block = blocks + i;
        bool roomy = block->used < block->size && mySize < block->size - block->used;
        if (block->mem != NULL && !roomy)
            continue;
        /* a block not made yet gets exactly the size of the request */
        if (block->mem == NULL) {
            VEK_CHECK((mySize > 0), "Illegal required memory block size!");
            block->size = mySize;
        }
        return AllocDynamic(myDevID, mySize);
    }
    VEK_FAIL("Cannot find a valid memory block!");
}

void XMem::Release(int myDevID, void* p, std::uint64_t mySize)
{
    if (mode == MEM_POOL_INDEXED)
        ReleaseStandard(myDevID, p, mySize);
}

void XMem::Release(void* p, std::uint64_t mySize, std::uint64_t code)
{
    if (code == signature)
        Release(devID, p, mySize);
}

void* XMem::AllocGlobal(int myDevID, std::uint64_t mySize)
{
    return XMemAllocOnDev(myDevID, mySize);
}

void XMem::ReleaseGlobal(int myDevID, void* p)
{
    XMemFreeOnDev(myDevID, p);
}

void XMem::Clear()
{
    if (mode == MEM_POOL_LINEAR) {
        for (int i = 0; i < blockNum; i++)
            blocks[i].used = 0;
    }
    else if (mode == MEM_POOL_INDEXED) {
        EmptyIndex();
        for (int i = 0; i <= curBlockID && i < blockNum; i++) {
            MemBlock* block = blocks + i;
            block->head = NULL;
            block->used = 0;
            pieceTable.Detach(i);
            if (i > 0) {
                Free(devID, block->mem);
                block->mem = NULL;
                block->size = block->desiredSize;
            }
        }
    }
    else {
        VEK_FAIL("Something is wrong!");
    }
    signature++;
    SetCurrentBlock(0);
}

void XMem::ClearAll()
{
    Clear();
    ClearBuf();
}

/* gives a linear block's memory back; it is made again, at the desired size, on next use */
void XMem::DeleteBlockMemory(MemBlock* block)
{
    if (devID >= 0)
        VEK_FAIL("We need cuda code here!");
    std::free(block->mem);
    block->mem = NULL;
    block->used = 0;
    block->size = block->desiredSize;
}

void XMem::Reset(int myDevID)
{
    /* an indexed pool would keep headers of pieces in the deleted memory */
    VEK_CHECK((mode == MEM_POOL_LINEAR), kLinearOnly);
    for (int i = 0; i <= curBlockID && i < blockNum; i++)
        DeleteBlockMemory(blocks + i);
    SetCurrentBlock(0);
    if (curBlock != NULL)
        curBlock->used = 0;
    finalBlockID = 0;
    bufUsed = 0;
}

void XMem::SetPin()
{
    VEK_CHECK((finalBlockID == curBlockID),
              "Cannot set pin for the memory pool. Please used a larger size of the first block!");
    pinBlockID = finalBlockID;
    pinUsed = curBlock != NULL ? curBlock->used : 0;
}

void XMem::BackToPin()
{
    if (pinBlockID < 0)
        return;
    VEK_CHECK((mode == MEM_POOL_LINEAR), kLinearOnly);
    /* a pin taken before the block table was made anew may lie beyond it */
    VEK_CHECK((pinBlockID < blockNum), "Illegal block id!");

    for (int i = pinBlockID + 1; i <= finalBlockID && i < blockNum; i++)
        DeleteBlockMemory(blocks + i);
    finalBlockID = pinBlockID;
    SetCurrentBlock(pinBlockID);
    /* when the pinned block lost its memory (Reset, Initialize), the pieces it
       held are gone with it and the block starts empty */
    curBlock->used = curBlock->mem != NULL ? std::min(pinUsed, curBlock->size) : 0;
}

void XMem::Free()
{
    if (blocks != NULL) {
        for (int i = 0; i < blockNum; i++)
            Free(devID, blocks[i].mem);
        delete[] blocks;
    }
    /* no table, no pieces: later calls stop cleanly instead of reaching freed memory */
    blocks = NULL;
    blockNum = 0;
    curBlock = NULL;
    curBlockID = 0;
    finalBlockID = 0;
    EmptyIndex();
    pieceTable.Reset(0, indexOffset);

    delete[] buf;
    buf = NULL;
    bufSize = 0;
    bufUsed = 0;

    devID = -1;
}

void XMem::Free(int myDevID, void* p)
{
    if (myDevID >= 0)
        VEK_FAIL(kNoDevice);
    std::free(p);
}

std::uint64_t XMem::GetAvailableSize(int myDevID)
{
    if (curBlock == NULL || curBlock->used > curBlock->size)
        return 0;
    return curBlock->size - curBlock->used;
}

void* XMem::GetAddress()
{
    if (curBlock == NULL || curBlock->mem == NULL)
        Alloc(devID, 0);
    return curBlock->mem;
}

/* ---- the scratch buffer --------------------------------------------------- */

void* XMem::AllocBuf(int myDevID, std::uint64_t mySize, int pitch)
{
    std::uint64_t padding = 0;
    if (pitch > 1) {
        std::uint64_t r = reinterpret_cast<std::uintptr_t>(buf + bufUsed) % static_cast<std::uint64_t>(pitch);
        padding = r != 0 ? pitch - r : 0;
    }

    if (bufSize - bufUsed < mySize) {
        if (verboseLevel >= 0) {
            std::fprintf(stderr, "Cannot allocate the memory (%s). Please specify a larger buffer in XMem!",
                         name);
            std::fflush(stderr);
        }
        ExitOnFailure();
    }

    void* result = buf + bufUsed + padding;
    bufUsed += padding + mySize;

    VEK_CHECK((bufSize >= bufUsed), "Something is wrong with the memory block.");
    return result;
}

void XMem::ReleaseBuf(int myDevID, std::uint64_t mySize, int pitch)
{
    VEK_CHECK((bufUsed >= mySize), kBufRelease);
    bufUsed -= mySize;
    if (pitch > 1) {
        /* down to the aligned start of the piece, never below the buffer */
        std::uint64_t padding =
            reinterpret_cast<std::uintptr_t>(buf + bufUsed) % static_cast<std::uint64_t>(pitch);
        VEK_CHECK((bufUsed >= padding), kBufRelease);
        bufUsed -= padding;
    }
}

void XMem::SetPinBuf()
{
    pinBufUsed = bufUsed;
}

void XMem::BackToPinBuf()
{
    bufUsed = pinBufUsed;
}

void XMem::ClearBuf()
{
    bufUsed = 0;
}

/* ---- indexed mode --------------------------------------------------------- */

void XMem::SetIndex(std::int64_t myNodeNum, std::uint64_t myMinSize, int myEntryNum)
{
    /* the headers of allocated pieces live in the nodes about to be replaced */
    VEK_CHECK((pieceNum == 0), "Cannot set the index of a memory pool that has pieces in use!");
    const std::int64_t headNum = 2 * static_cast<std::int64_t>(myEntryNum);
    /* the piece table keeps storage slots in 32 bits */
    VEK_CHECK((myEntryNum > 0 && myNodeNum >= headNum && myNodeNum <= UINT32_MAX), "Illegal index settings!");

    std::free(memIndex);
    std::free(memIndex2);
    std::free(minSizeIndex);
    std::free(freeSizeBound);

    nodeNum = myNodeNum;
    indexEntryNum = myEntryNum;
    nodeNumUsed = headNum;
    nodeSlotUsed = headNum;
    deadNodes = NULL;

    memIndex = NewZeroedArray<MPieceNode>(static_cast<std::uint64_t>(nodeNum));
    memIndex2 = NewZeroedArray<MPieceNode>(static_cast<std::uint64_t>(nodeNum));
    minSizeIndex = NewZeroedArray<std::uint64_t>(static_cast<std::uint64_t>(myEntryNum));
    freeSizeBound = NewZeroedArray<std::uint64_t>(static_cast<std::uint64_t>(myEntryNum));
    std::uint64_t size = myMinSize;
    for (int k = 0; k < myEntryNum; k++, size *= 2)
        minSizeIndex[k] = size;

    indexOffset = GetMSB(myMinSize);
    pieceTable.Reset(blockNum, indexOffset);

    /* free pieces had their headers in the old nodes: the blocks keep their memory without pieces */
    for (int i = 0; i < blockNum; i++) {
        if (blocks[i].head != NULL) {
            blocks[i].head = NULL;
            blocks[i].used = 0;
        }
    }
}

/* the size class of a size, once the index is known to exist */
inline int XMem::EntryOf(std::uint64_t mySize) const
{
    int k = GetMSB(std::max(mySize, minSizeIndex[0])) - indexOffset;
    return std::min(k, indexEntryNum - 1);
}

/* the size class of a size; the index must exist */
inline int XMem::CheckedEntryOf(std::uint64_t mySize) const
{
    VEK_CHECK(minSizeIndex != NULL && indexOffset >= 0, "The index of the memory pool is not initialized!");
    return EntryOf(mySize);
}

int XMem::FindIndexEntry(std::uint64_t mySize)
{
    return CheckedEntryOf(mySize);
}

void XMem::AddFreeIndexNode(MPieceNode* node, MPieceNode* entry)
{
    if (entry == NULL)
        LinkFreeNode(memIndex, node, FindIndexEntry(node->size));
    else
        LinkAnywhere(node, entry);
}

void XMem::AddAllocIndexNode(MPieceNode* node, MPieceNode* entry)
{
    if (entry == NULL)
        LinkIndexNode(node, memIndex + indexEntryNum + FindIndexEntry(node->size));
    else
        LinkAnywhere(node, entry);
}

/* links node into the free list of class k of the node array index */
inline void XMem::LinkFreeNode(MPieceNode* index, MPieceNode* node, int k)
{
    LinkIndexNode(node, index + k);
    freeSizeBound[k] = std::max(freeSizeBound[k], node->size);
}

/* links node in after any entry, which may lie in any free list */
void XMem::LinkAnywhere(MPieceNode* node, MPieceNode* entry)
{
    LinkIndexNode(node, entry);
    if (freeSizeBound != NULL)
        std::fill(freeSizeBound, freeSizeBound + indexEntryNum, UINT64_MAX);
}

void XMem::RemoveIndexNode(MPieceNode* node, MPieceNode* entry)
{
    UnlinkIndexNode(node);
}

void XMem::RemoveAllocIndexNode(MPieceNode* node, MPieceNode* entry)
{
    RemoveIndexNode(node, entry);
}

/* the next node of the storage: a dead one when there is one; a node is
   never taken beyond the last slot */
inline MPieceNode* XMem::NewIndexNode()
{
    VEK_CHECK(nodeNumUsed < nodeNum, "No enough index nodes for the memory pool!");
    nodeNumUsed++;
    MPieceNode* node = deadNodes;
    if (node != NULL)
        deadNodes = node->next;
    else
        node = memIndex + nodeSlotUsed++;
    node->head.indexNode = node;
    return node;
}

/* unlinks the node of a piece that a merge swallowed; it waits for reuse */
inline void XMem::BuryIndexNode(MPieceNode* node)
{
    UnlinkIndexNode(node);
    node->next = deadNodes;
    deadNodes = node;
}

/* the empty index: every list head cleared and the storage unused */
void XMem::EmptyIndex()
{
    nodeNumUsed = 2 * static_cast<std::int64_t>(indexEntryNum);
    nodeSlotUsed = nodeNumUsed;
    deadNodes = NULL;
    pieceNum = 0;
    if (memIndex != NULL)
        std::memset(memIndex, 0, sizeof(MPieceNode) * 2 * indexEntryNum);
    if (freeSizeBound != NULL)
        std::fill(freeSizeBound, freeSizeBound + indexEntryNum, 0);
}

/* First fit over the free lists of classes fromEntry .. toEntry. A list
   whose size bound lies below the request holds no node that fits and is
   passed over; a walk that finds none learns the list's largest size. */
inline MPieceNode* XMem::FindFreeNode(int fromEntry, int toEntry, std::uint64_t mySize)
{
    for (int k = fromEntry; k <= toEntry; k++) {
        if (freeSizeBound[k] < mySize)
            continue;
        std::uint64_t largest = 0;
        MPieceNode* node = memIndex[k].next;
        while (node != NULL) {
            MPieceNode* next = node->next;
            if (node->size == 0)
                UnlinkIndexNode(node);
            else if (node->size >= mySize)
                return node;
            largest = std::max(largest, node->size);
            node = next;
        }
        freeSizeBound[k] = largest;
    }
    return NULL;
}

/* hands out the free piece of node, splitting off a remainder that can hold a piece */
inline void* XMem::TakeFreeNode(MPieceNode* node, std::uint64_t mySize, int index)
{
    MPieceHeader* head = &node->head;
    char* p = static_cast<char*>(node->p);
    std::uint64_t rest = head->size - mySize;

    if (rest >= minSizeIndex[0]) {
        MPieceNode* piece = NewIndexNode();
        piece->p = p + mySize;
        piece->pReal = NULL;
        piece->size = rest;
        piece->head.state = 1;
        piece->head.size = rest;
        piece->head.blockID = head->blockID;
        piece->head.pre = head;
        piece->head.next = head->next;
        if (head->next != NULL)
            head->next->pre = &piece->head;
        head->next = &piece->head;
        LinkFreeNode(memIndex, piece, EntryOf(rest));
        head->size = mySize;
    }

    node->size = mySize;
    node->pReal = p;
    head->state = 2;
    blocks[head->blockID].used += head->size;

    UnlinkIndexNode(node);
    LinkIndexNode(node, memIndex + indexEntryNum + index);
    *pieceTable.EntryIn(head->blockID, p) = static_cast<std::uint32_t>(node - memIndex);
    pieceNum++;
    return p;
}

/* puts the first block that can serve the request into the index as one free piece */
void XMem::AddBlockForRequest(std::uint64_t mySize)
{
    /* a request whose block size would wrap fits no block */
    int bi = mySize <= UINT64_MAX - 2 ? 0 : blockNum;
    for (; bi < blockNum; bi++) {
        MemBlock* block = blocks + bi;
        if (block->mem == NULL || (block->head == NULL && block->size >= mySize + 2))
            break;
    }
    VEK_CHECK(bi < blockNum, "No enough memory is available!");

    MemBlock* block = blocks + bi;
    if (block->mem == NULL) {
        block->size = std::max(block->desiredSize, mySize + 2);
        if (devID >= 0)
            VEK_FAIL(kNoDevice);
        block->mem = NewBlockMemory(block->size, 0);
    }
    SetCurrentBlock(std::max(curBlockID, bi));
    pieceTable.Attach(bi, block->mem, block->size);

    MPieceNode* node = NewIndexNode();
    node->p = block->mem;
    node->pReal = NULL;
    node->head.state = 1;
    node->head.size = block->size;
    node->head.pre = NULL;
    node->head.next = NULL;
    node->head.blockID = bi;
    block->head = &node->head;
    block->used = 0;

    /* indexed under the request so that the next search takes it at once */
    node->size = mySize;
    LinkFreeNode(memIndex, node, EntryOf(mySize));
}

void* XMem::AllocStandard(int myDevID, std::uint64_t mySize, bool isRebuilt)
{
    VEK_CHECK(memIndex != NULL, "The index of the memory pool is not initialized!");

    mySize = std::max(mySize, minSizeIndex[0]);
    int index = CheckedEntryOf(mySize);

    MPieceNode* node = FindFreeNode(index, indexEntryNum - 1, mySize);
    if (node == NULL) {
        VEK_CHECK(mySize >= minSizeIndex[index], "Wrong index!");
        node = FindFreeNode(index, index, mySize);
    }

    void* result;
    if (node != NULL) {
        result = TakeFreeNode(node, mySize, index);
    }
    else if (!isRebuilt) {
        RebuildIndex();
        result = AllocStandard(myDevID, mySize, true);
    }
    else {
        AddBlockForRequest(mySize);
        result = AllocStandard(myDevID, mySize, true);
    }

    if (nodeNumUsed >= nodeNum) {
        RebuildIndex();
        VEK_CHECK(nodeNumUsed < nodeNum, "No enough index nodes for the memory pool!");
    }
    return result;
}

/* The node of the allocated piece that starts at p, found in the piece table;
   NULL when there is none. Entries are set when a piece is handed out or its
   node is rewritten by a rebuild and cleared when it is released, and a table
   goes with its block's memory and with every clear, so a nonzero entry
   belongs to an allocated piece; p may still lie inside that piece. */
inline MPieceNode* XMem::FindAllocatedNode(void* p, std::uint32_t** entry)
{
    *entry = pieceTable.Find(p);
    if (*entry == NULL || **entry >= nodeSlotUsed)
        return NULL;
    MPieceNode* node = memIndex + **entry;
    return node->p == p ? node : NULL;
}

void XMem::ReleaseStandard(int myDevID, void* p, std::uint64_t mySize)
{
    if (p == NULL)
        return;

    int index = CheckedEntryOf(mySize);

    /* The allocated list of the class holds the piece when its node, found by
       address, is indexed under that class; the node gets the checks a walk
       of that list would make on it. */
    MPieceNode* hit = NULL;
    std::uint32_t* entry = NULL;
    MPieceNode* node = FindAllocatedNode(p, &entry); /* every way but a hit stops the process */
    if (node != NULL && EntryOf(node->size) == index) {
        /* the node the walk comes from: the one before it, if the two link up */
        MPieceNode* last = node->pre != NULL && node->pre->next == node ? node->pre : node;
        VEK_CHECK(node->pre == last, "Something is wrong!");
        VEK_CHECK(node->head.state == 2, "Something is wrong!");
        if (node->size == 0) {
            UnlinkIndexNode(node);
            VEK_FAIL("Something is wrong!");
        }
        VEK_CHECK(node->pReal != NULL, "Illegal pointer!");
        hit = node;
    }
    VEK_CHECK(hit != NULL, "No header is found!");

    *entry = 0;
    pieceNum--;
    MPieceHeader* head = &hit->head;
    MemBlock* block = blocks + head->blockID;
    head->state = 1;
    UnlinkIndexNode(hit);
    block->used -= head->size;

    if (mergeFreePieces) {
        MPieceHeader* pre = head->pre;
        MPieceHeader* next = head->next;
        VEK_CHECK(head != pre, "wrong list of memory headers");
        VEK_CHECK(head != next, "wrong list of memory headers");

        if (pre != NULL && pre->state == 1 && pre->blockID == head->blockID) {
            hit->p = pre->indexNode->p;
            head->size += pre->size;
            head->pre = pre->pre;
            if (pre->pre != NULL)
                pre->pre->next = head;
            BuryIndexNode(pre->indexNode);
            if (block->head == pre)
                block->head = head;
        }
        if (next != NULL && next->state == 1 && next->blockID == head->blockID) {
            head->size += next->size;
            head->next = next->next;
            if (next->next != NULL)
                next->next->pre = head;
            BuryIndexNode(next->indexNode);
        }
    }

    hit->size = head->size;
    LinkFreeNode(memIndex, hit, EntryOf(hit->size));
}

void XMem::RebuildIndex()
{
    if (memIndex2 != NULL)
        std::memset(memIndex2, 0, sizeof(MPieceNode) * 2 * indexEntryNum);
    std::int64_t slot = 2 * static_cast<std::int64_t>(indexEntryNum);
    pieceNum = 0;
    if (freeSizeBound != NULL)
        std::fill(freeSizeBound, freeSizeBound + indexEntryNum, 0);

    for (int i = 0; i <= curBlockID && i < blockNum; i++) {
        MemBlock* block = blocks + i;
        MPieceHeader* head = block->head;
        if (block->mem == NULL || head == NULL)
            continue;

        VEK_CHECK(head->size <= block->size, "Illegal memory block!");
        block->head = NULL;
        block->used = 0;

        /* an entirely free block goes back; it is made again when next needed */
        if (head->state == 1 && head->size == block->size) {
            Free(devID, block->mem);
            pieceTable.Detach(i);
            block->mem = NULL;
            block->size = 0;
            continue;
        }

        std::uint64_t size = 0;
        MPieceHeader* newLast = NULL;
        for (MPieceHeader* h = head; h != NULL; h = h->next) {
            /* a free piece swallows the free pieces right after it */
            std::uint64_t pieceSize = h->size;
            MPieceNode* old = h->indexNode;
            if (h->state == 1) {
                while (h->next != NULL && h->next->state == 1) {
                    h = h->next;
                    pieceSize += h->size;
                }
            }

            MPieceNode* newNode = memIndex2 + slot++;
            *newNode = MPieceNode();
            newNode->p = old->p;
            newNode->head.state = old->head.state;
            newNode->head.size = pieceSize;
            newNode->head.blockID = old->head.blockID;
            newNode->head.indexNode = newNode;
            newNode->head.pre = newLast;
            if (newLast != NULL)
                newLast->next = &newNode->head;
            else
                block->head = &newNode->head;
            newLast = &newNode->head;

            bool isFree = old->head.state == 1;
            newNode->size = isFree ? pieceSize : old->size;
            newNode->pReal = isFree ? NULL : old->pReal;
            VEK_CHECK(newNode->size > 0, "Illegal index node!");

            int entry = EntryOf(newNode->size);
            if (isFree) {
                LinkFreeNode(memIndex2, newNode, entry);
            }
            else {
                LinkIndexNode(newNode, memIndex2 + indexEntryNum + entry);
                block->used += pieceSize;
                *pieceTable.EntryIn(i, newNode->pReal) = static_cast<std::uint32_t>(newNode - memIndex2);
                pieceNum++;
            }

            size += pieceSize;
            VEK_CHECK(size <= block->size, "Illegal block size!");
        }
    }

    std::swap(memIndex, memIndex2);
    nodeNumUsed = slot;
    nodeSlotUsed = slot;
    deadNodes = NULL;
}

/* ---- sizes and reporting -------------------------------------------------- */

std::uint64_t XMem::GetMemSize(const char* size)
{
    std::string lower = ToLower(size);
    char unit = MemSizeUnit(lower);
    if (unit == 0)
        return 0;
    float number = std::strtof(lower.substr(0, lower.size() - 2).c_str(), NULL);
    if (unit == 'g')
        number = number * 1000.0F;
    return ToMemSize(number);
}

std::uint64_t XMem::GetMemSizeInBytes(const char* size)
{
    if (MemSizeUnit(ToLower(size)) != 0)
        return ToMemSize(static_cast<float>(GetMemSize(size)) * 1000000.0F);
    return ToMemSize(std::strtof(size, NULL));
}

void XMem::ShowMemUsage(FILE* file)
{
    std::uint64_t size = 0;
    std::uint64_t used = 0;
    for (int i = 0; i < blockNum; i++) {
        if (blocks[i].mem != NULL) {
            size += blocks[i].size;
            used += blocks[i].used;
        }
    }
    std::fprintf(file, "mem:%.1fMB used:%.1fMB usage:%.3f\n", static_cast<float>(size) / 1000000.0F,
                 static_cast<float>(used) / 1000000.0F, static_cast<float>(used) / static_cast<float>(size));
}

/* ---- utilities ------------------------------------------------------------ */

void* XMem::GetPitchedAddress(void* p, std::uint64_t pitch)
{
    if (pitch <= 1)
        return p;
    std::uint64_t r = reinterpret_cast<std::uintptr_t>(p) % pitch;
    return r == 0 ? p : static_cast<char*>(p) + (pitch - r);
}

std::uint64_t XMem::GetPitch(int myDevID, std::uint64_t baseAddress, std::uint64_t mySize)
{
    return mySize;
}

void XMem::SetZero(void* p, std::uint64_t mySize, XMem* myMem)
{
    if (myMem != NULL && myMem->devID >= 0)
        return;
    if (mySize > 0)
        std::memset(p, 0, mySize);
}

void XMem::Copy(void* tgt, void* src, int mySize, XMem* tgtMem, XMem* srcMem)
{
    if ((tgtMem != NULL && tgtMem->devID >= 0) || (srcMem != NULL && srcMem->devID >= 0))
        return;
    VEK_CHECK((mySize >= 0), "Illegal size!");
    if (mySize > 0)
        std::memmove(tgt, src, static_cast<size_t>(mySize));
}

void XMem::CopyFloat(float* tgt, float* src, XMem* tgtMem, XMem* srcMem)
{
    if ((tgtMem != NULL && tgtMem->devID >= 0) || (srcMem != NULL && srcMem->devID >= 0))
        return;
    *tgt = *src;
}

} // namespace vek
