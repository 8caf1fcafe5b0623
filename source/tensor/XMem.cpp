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

/* slack after the memory of a block in linear mode */
const std::uint64_t kLinearSlack = 2;

/* zero-filled memory of size + slack bytes; the pages stay untouched until used */
char* NewBlockMemory(std::uint64_t size, std::uint64_t slack)
{
    void* mem = size <= SIZE_MAX - slack ? std::calloc(size + slack, 1) : NULL;
    VEK_CHECK((mem != NULL), kOutOfMemory);
    return static_cast<char*>(mem);
}

/* zeroed arrays that cost no resident memory until they are written */
template <typename T>
T* NewZeroedArray(std::uint64_t num)
{
    void* p = std::calloc(num, sizeof(T));
    VEK_CHECK((p != NULL), kOutOfMemory);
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

/* ---- the address map of the allocated pieces ------------------------------ */

MPieceMap::~MPieceMap()
{
    std::free(slots);
}

std::uint64_t MPieceMap::Home(const void* p) const
{
    std::uint64_t key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    return (key * 0x9E3779B97F4A7C15ULL) >> shift;
}

/* the slot holding p, or the empty slot where p would go */
std::uint64_t MPieceMap::Locate(const void* p) const
{
    std::uint64_t mask = capacity - 1;
    std::uint64_t i = Home(p);
    while (slots[i].key != NULL && slots[i].key != p)
        i = (i + 1) & mask;
    return i;
}


void MPieceMap::Set(const void* p, MPieceNode* node)
{
    if (4 * (count + 1) > capacity) /* short runs keep lookups and removals cheap */
        Grow();
    Slot& slot = slots[Locate(p)];
    if (slot.key == NULL)
        count++;
    slot.key = p;
    slot.node = node;
}

MPieceNode* MPieceMap::Take(const void* p)
{
    if (count == 0)
        return NULL;
    std::uint64_t mask = capacity - 1;
    std::uint64_t hole = Locate(p);
    MPieceNode* node = slots[hole].node;
    if (node == NULL)
        return NULL;
    /* shift back every later entry of the run that may not stay behind the hole */
    for (std::uint64_t j = (hole + 1) & mask; slots[j].key != NULL; j = (j + 1) & mask) {
        std::uint64_t home = Home(slots[j].key);
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole].key = NULL;
    slots[hole].node = NULL;
    count--;
    return node;
}

void MPieceMap::Clear()
{
    if (count > 0)
        std::memset(slots, 0, sizeof(Slot) * capacity);
    count = 0;
}

void MPieceMap::Grow()
{
    Slot* old = slots;
    std::uint64_t oldCapacity = capacity;
    capacity = capacity == 0 ? 64 : capacity * 2;
    shift = 64 - XMem::GetMSB(capacity);
    slots = NewZeroedArray<Slot>(capacity);
    count = 0;
    for (std::uint64_t i = 0; i < oldCapacity; i++) {
        if (old[i].key != NULL) {
            slots[Locate(old[i].key)] = old[i];
            count++;
        }
    }
    std::free(old);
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
    VEK_CHECK((blocks != NULL), kOutOfMemory);
    blockNum = myBlockNum;
    for (int i = 0; i < blockNum; i++)
        blocks[i] = MemBlock{NULL, myBlockSize, 0, myBlockSize, NULL};

    SetCurrentBlock(0);
    finalBlockID = 0;

    if (myDevID >= 0)
        VEK_FAIL(kNoDevice);

    buf = new (std::nothrow) char[myBufSize];
    VEK_CHECK((buf != NULL), kOutOfMemory);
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

void XMem::SetComputationMode(bool myIsForComputation)
{
}

void XMem::CreateBLASHandle()
{
}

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
    VEK_CHECK((pieceMap.Size() == 0), "Cannot set the index of a memory pool that has pieces in use!");
    const std::int64_t headNum = 2 * static_cast<std::int64_t>(myEntryNum);
    VEK_CHECK((myEntryNum > 0 && myNodeNum >= headNum), "Illegal index settings!");

    std::free(memIndex);
    std::free(memIndex2);
    std::free(minSizeIndex);

    nodeNum = myNodeNum;
    indexEntryNum = myEntryNum;
    nodeNumUsed = headNum;

    memIndex = NewZeroedArray<MPieceNode>(static_cast<std::uint64_t>(nodeNum));
    memIndex2 = NewZeroedArray<MPieceNode>(static_cast<std::uint64_t>(nodeNum));
    minSizeIndex = NewZeroedArray<std::uint64_t>(static_cast<std::uint64_t>(myEntryNum));
    std::uint64_t size = myMinSize;
    for (int k = 0; k < myEntryNum; k++, size *= 2)
        minSizeIndex[k] = size;

    indexOffset = GetMSB(myMinSize);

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

int XMem::FindIndexEntry(std::uint64_t mySize)
{
    VEK_CHECK(minSizeIndex != NULL && indexOffset >= 0, "The index of the memory pool is not initialized!");
    return EntryOf(mySize);
}

void XMem::AddFreeIndexNode(MPieceNode* node, MPieceNode* entry)
{
    LinkIndexNode(node, entry != NULL ? entry : memIndex + FindIndexEntry(node->size));
}

void XMem::AddAllocIndexNode(MPieceNode* node, MPieceNode* entry)
{
    LinkIndexNode(node, entry != NULL ? entry : memIndex + indexEntryNum + FindIndexEntry(node->size));
}

void XMem::RemoveIndexNode(MPieceNode* node, MPieceNode* entry)
{
    UnlinkIndexNode(node);
}

void XMem::RemoveAllocIndexNode(MPieceNode* node, MPieceNode* entry)
{
    RemoveIndexNode(node, entry);
}

/* the next node of the storage; a node is never taken beyond the last slot */
MPieceNode* XMem::NewIndexNode()
{
    VEK_CHECK(nodeNumUsed < nodeNum, "No enough index nodes for the memory pool!");
    MPieceNode* node = memIndex + nodeNumUsed++;
    node->head.indexNode = node;
    return node;
}

/* the empty index: every list head cleared and the storage unused */
void XMem::EmptyIndex()
{
    nodeNumUsed = 2 * static_cast<std::int64_t>(indexEntryNum);
    if (memIndex != NULL)
        std::memset(memIndex, 0, sizeof(MPieceNode) * 2 * indexEntryNum);
    pieceMap.Clear();
}

/* first fit over the free lists of classes fromEntry .. toEntry */
MPieceNode* XMem::FindFreeNode(int fromEntry, int toEntry, std::uint64_t mySize)
{
    for (int k = fromEntry; k <= toEntry; k++) {
        MPieceNode* entry = memIndex + k;
        MPieceNode* node = entry->next;
        while (node != NULL) {
            MPieceNode* next = node->next;
            if (node->size == 0)
                UnlinkIndexNode(node);
            else if (node->size >= mySize)
                return node;
            node = next;
        }
    }
    return NULL;
}

/* hands out the free piece of node, splitting off a remainder that can hold a piece */
void* XMem::TakeFreeNode(MPieceNode* node, std::uint64_t mySize, int index)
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
        LinkIndexNode(piece, memIndex + EntryOf(rest));
        head->size = mySize;
    }

    node->size = mySize;
    node->pReal = p;
    head->state = 2;
    blocks[head->blockID].used += head->size;

    UnlinkIndexNode(node);
    LinkIndexNode(node, memIndex + indexEntryNum + index);
    pieceMap.Set(p, node);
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
    LinkIndexNode(node, memIndex + EntryOf(mySize));
}

void* XMem::AllocStandard(int myDevID, std::uint64_t mySize, bool isRebuilt)
{
    VEK_CHECK(memIndex != NULL, "The index of the memory pool is not initialized!");

    mySize = std::max(mySize, minSizeIndex[0]);
    int index = FindIndexEntry(mySize);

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

void XMem::ReleaseStandard(int myDevID, void* p, std::uint64_t mySize)
{
    if (p == NULL)
        return;

    int index = FindIndexEntry(mySize);

    /* The allocated list of the class holds the piece when its node, found by
       address, is indexed under that class; the node gets the checks a walk
       of that list would make on it. */
    MPieceNode* hit = NULL;
    MPieceNode* node = pieceMap.Take(p); /* every way but a hit stops the process */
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
        if (node->pReal == p)
            hit = node;
    }
    VEK_CHECK(hit != NULL, "No header is found!");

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
            UnlinkIndexNode(pre->indexNode);
            if (block->head == pre)
                block->head = head;
        }
        if (next != NULL && next->state == 1 && next->blockID == head->blockID) {
            head->size += next->size;
            head->next = next->next;
            if (next->next != NULL)
                next->next->pre = head;
            UnlinkIndexNode(next->indexNode);
        }
    }

    hit->size = head->size;
    LinkIndexNode(hit, memIndex + EntryOf(hit->size));
}

void XMem::RebuildIndex()
{
    if (memIndex2 != NULL)
        std::memset(memIndex2, 0, sizeof(MPieceNode) * 2 * indexEntryNum);
    std::int64_t slot = 2 * static_cast<std::int64_t>(indexEntryNum);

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
                LinkIndexNode(newNode, memIndex2 + entry);
            }
            else {
                LinkIndexNode(newNode, memIndex2 + indexEntryNum + entry);
                block->used += pieceSize;
                pieceMap.Set(newNode->pReal, newNode);
            }

            size += pieceSize;
            VEK_CHECK(size <= block->size, "Illegal block size!");
        }
    }

    std::swap(memIndex, memIndex2);
    nodeNumUsed = slot;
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
