/* The memory pool.
 *
 * An XMem owns a fixed table of blocks whose memory is made on first use and
 * hands out pieces of them, in one of two modes:
 *   MEM_POOL_LINEAR   pieces are carved in address order; they come back only
 *                     wholesale (Clear, Reset, BackToPin);
 *   MEM_POOL_INDEXED  pieces are described by headers kept in index nodes
 *                     outside the blocks, found by first fit in size classes,
 *                     split on allocation and merged with free neighbours on
 *                     release.
 * Beside the blocks the pool owns one scratch buffer used last-in-first-out.
 *
 * A tensor that takes a piece records the pool's signature; Initialize and
 * Clear raise it, so a later release of an older piece is ignored.
 */
#ifndef PLOVIK_XMEM_H
#define PLOVIK_XMEM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vek {

enum MEMPOOL_MODE : int { MEM_POOL_LINEAR = 0, MEM_POOL_INDEXED = 1 };

struct MPieceNode;

/* one piece of a block in indexed mode; the headers of a block form a chain
   in address order that covers it without gaps */
struct MPieceHeader {
    int state;             /* 1 free, 2 allocated */
    std::uint64_t size;    /* length of the piece in bytes */
    MPieceHeader* pre;     /* piece just before it in the block (NULL for the first) */
    MPieceHeader* next;    /* piece just after it in the block (NULL for the last) */
    int blockID;           /* block that holds the piece */
    MPieceNode* indexNode; /* the node that embeds this header */
};

/* an entry of the index: a list head or the node of one piece */
struct MPieceNode {
    std::uint64_t size; /* size the node is indexed under */
    MPieceNode* pre;    /* previous node in its list; NULL when unlinked */
    MPieceNode* next;   /* next node in its list; NULL at the end */
    void* p;            /* first byte of the piece */
    void* pReal;        /* address handed out for the piece */
    MPieceHeader head;  /* the piece's header */
};

/* one block of the pool */
struct MemBlock {
    char* mem;                 /* the block's memory, NULL until first use */
    std::uint64_t size;        /* bytes the block offers */
    std::uint64_t used;        /* bytes handed out */
    std::uint64_t desiredSize; /* size the block gets whenever it is (re)created */
    MPieceHeader* head;        /* indexed mode: first piece in address order */
};

/* The allocated pieces of an indexed pool by their address, so that a release
   finds its node in constant time. Every piece is at least the minimum piece
   size long, so the starts of two pieces of a block never share a window of
   2^shift bytes when 2^shift is at most that size: each block has a table
   with one entry per window, holding the storage slot of the node of the
   allocated piece that starts there (0: none). An address inside a piece
   finds the entry of the piece, so a caller checks that the node it gets
   starts at that address. The blocks are found by address through granules
   of the span they lie in, or by binary search when they lie far apart. */
class MPieceTable {
  public:
    MPieceTable() = default;
    ~MPieceTable();
    MPieceTable(const MPieceTable&) = delete;
    MPieceTable& operator=(const MPieceTable&) = delete;

    /* a table of empty entries for the blocks (their number), in windows of 2^shift bytes */
    void Reset(int blockNum, int shift);
    /* gives block b, holding size bytes at mem, a new table of empty entries */
    void Attach(int b, char* mem, std::uint64_t size);
    /* block b's memory is gone */
    void Detach(int b);

    /* the entry of address p in block b, which holds p */
    std::uint32_t* EntryIn(int b, const void* p)
    {
        const Table& t = tables[b];
        return t.slots + ((static_cast<const char*>(p) - t.mem) >> shift);
    }
    /* the entry of address p in whichever block holds it; NULL outside every block */
    std::uint32_t* Find(const void* p);

  private:
    struct Table {
        char* mem = nullptr;
        std::uint64_t size = 0;
        std::uint32_t* slots = nullptr;
    };
    /* a block's memory range, in address order */
    struct Range {
        std::uintptr_t begin;
        std::uintptr_t end;
        int block;
    };
    Table* tables = nullptr;
    int tableNum = 0;
    int shift = 0;
    Range* ranges = nullptr;
    int rangeNum = 0;
    int lastRange = 0; /* where the last search ended */
    bool rangesStale = true;
    /* When the blocks lie close together: the span from the lowest one cut
       into granules of 2^granuleShift bytes, at most the smallest block
       size, so that at most two blocks meet in a granule; per granule the
       ranges of those blocks (-1: none). */
    std::uintptr_t base = 0;
    int granuleShift = 0;
    std::int32_t* granules = nullptr;
    std::uint64_t granuleNum = 0; /* 0: the ranges are searched instead */

    void SortRanges();
    void MapGranules();
    const Range* Search(std::uintptr_t c);
    void Release();
};

class XMem {
  public:
    int devID;
    MEMPOOL_MODE mode;
    std::uint64_t signature;
    bool staticMode;
    MemBlock* blocks;
    int blockNum;
    std::uint64_t defaultBlockSize;
    MemBlock* curBlock;
    int curBlockID;
    int finalBlockID;
    char* buf;
    std::uint64_t bufSize;
    std::uint64_t bufUsed;
    char* name;
    int pinBlockID;
    std::uint64_t pinUsed;
    std::uint64_t pinBufUsed;
    MPieceNode* memIndex;
    MPieceNode* memIndex2;
    std::int64_t nodeNum;
    std::int64_t nodeNumUsed;
    std::uint64_t* minSizeIndex;
    int indexEntryNum;
    int indexOffset;
    bool mergeFreePieces;

    /* construction and set-up */
    XMem();
    XMem(int myDevID, MEMPOOL_MODE myMode, std::uint64_t myBlockSize, int myBlockNum,
         std::uint64_t myBufSize);
    ~XMem();
    XMem(const XMem&) = delete;
    XMem& operator=(const XMem&) = delete;

    void Initialize(int myDevID, MEMPOOL_MODE myMode, std::uint64_t myBlockSize, int myBlockNum,
                    std::uint64_t myBufSize);
    void SetDesiredSize(int myDevID, int blockID, std::uint64_t mySize);
    void SetStaticMode(bool myMode);
    void SetName(const char* myName);
    void SetComputationMode(bool myIsForComputation);
    void CreateBLASHandle();
    void SetDevice(int myDevID);
    void SetDeviceFast(int myDevID);
    int GetDevID();
    std::uint64_t GetSignature();

    /* pieces of the blocks */
    void* Alloc(int myDevID, std::uint64_t mySize);
    void* Alloc(std::uint64_t mySize);
    void* AllocDynamic(int myDevID, std::uint64_t mySize);
    void* AllocStatic(int myDevID, std::uint64_t mySize);
    void Release(int myDevID, void* p, std::uint64_t mySize);
    void Release(void* p, std::uint64_t mySize, std::uint64_t code);
    void* AllocGlobal(int myDevID, std::uint64_t mySize);
    void ReleaseGlobal(int myDevID, void* p);
    void Clear();
    void ClearAll();
    void Reset(int myDevID);
    void SetPin();
    void BackToPin();
    void Free();
    void Free(int myDevID, void* p);
    std::uint64_t GetAvailableSize(int myDevID);
    void* GetAddress();

    /* the scratch buffer */
    void* AllocBuf(int myDevID, std::uint64_t mySize, int pitch);
    void ReleaseBuf(int myDevID, std::uint64_t mySize, int pitch);
    void SetPinBuf();
    void BackToPinBuf();
    void ClearBuf();

    /* indexed mode */
    void SetIndex(std::int64_t myNodeNum, std::uint64_t myMinSize, int myEntryNum);
    void* AllocStandard(int myDevID, std::uint64_t mySize, bool isRebuilt);
    void ReleaseStandard(int myDevID, void* p, std::uint64_t mySize);
    void RebuildIndex();
    static int GetMSB(std::uint64_t mySize) { return mySize == 0 ? -1 : 63 - __builtin_clzll(mySize); }
    int FindIndexEntry(std::uint64_t mySize);
    void AddFreeIndexNode(MPieceNode* node, MPieceNode* entry);
    void AddAllocIndexNode(MPieceNode* node, MPieceNode* entry);
    void RemoveIndexNode(MPieceNode* node, MPieceNode* entry);
    void RemoveAllocIndexNode(MPieceNode* node, MPieceNode* entry);

    /* sizes and reporting */
    static std::uint64_t GetMemSize(const char* size);
    static std::uint64_t GetMemSizeInBytes(const char* size);
    void ShowMemUsage(FILE* file);

    /* utilities */
    static void* GetPitchedAddress(void* p, std::uint64_t pitch);
    static std::uint64_t GetPitch(int myDevID, std::uint64_t baseAddress, std::uint64_t mySize);
    static void SetZero(void* p, std::uint64_t mySize, XMem* myMem);
    static void Copy(void* tgt, void* src, int mySize, XMem* tgtMem, XMem* srcMem);
    static void CopyFloat(float* tgt, float* src, XMem* tgtMem, XMem* srcMem);

  private:
    /* allocated pieces of the indexed mode by address */
    MPieceTable pieceTable;
    /* number of allocated pieces of the indexed mode */
    std::int64_t pieceNum = 0;
    /* Nodes merged away since the last rebuild, chained through next, are
       taken again before new slots; nodeNumUsed still counts every node
       taken, so the storage fills up (and is rebuilt) exactly when it would
       without reuse. */
    MPieceNode* deadNodes = nullptr;
    /* the first slot of the storage not written since the last rebuild */
    std::int64_t nodeSlotUsed = 0;
    /* per class, a size no node of the free list exceeds */
    std::uint64_t* freeSizeBound = nullptr;

    void BuryIndexNode(MPieceNode* node);
    void LinkFreeNode(MPieceNode* index, MPieceNode* node, int k);
    void LinkAnywhere(MPieceNode* node, MPieceNode* entry);
    MPieceNode* FindAllocatedNode(void* p, std::uint32_t** entry);

    void SetDefaults();
    MPieceNode* NewIndexNode();
    MPieceNode* FindFreeNode(int fromEntry, int toEntry, std::uint64_t mySize);
    void* TakeFreeNode(MPieceNode* node, std::uint64_t mySize, int index);
    int EntryOf(std::uint64_t mySize) const;
    int CheckedEntryOf(std::uint64_t mySize) const;
    void AddBlockForRequest(std::uint64_t mySize);
    void EmptyIndex();
    void DeleteBlockMemory(MemBlock* block);
    void SetCurrentBlock(int blockID);
};

} // namespace vek

#endif
