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
struct MPieceHeader
{
    int state;              /* 1 free, 2 allocated */
    std::uint64_t size;     /* length of the piece in bytes */
    MPieceHeader* pre;      /* piece just before it in the block (NULL for the first) */
    MPieceHeader* next;     /* piece just after it in the block (NULL for the last) */
    int blockID;            /* block that holds the piece */
    MPieceNode* indexNode;  /* the node that embeds this header */
};

/* an entry of the index: a list head or the node of one piece */
struct MPieceNode
{
    std::uint64_t size;     /* size the node is indexed under */
    MPieceNode* pre;        /* previous node in its list; NULL when unlinked */
    MPieceNode* next;       /* next node in its list; NULL at the end */
    void* p;                /* first byte of the piece */
    void* pReal;            /* address handed out for the piece */
    MPieceHeader head;      /* the piece's header */
};

/* one block of the pool */
struct MemBlock
{
    char* mem;                  /* the block's memory, NULL until first use */
    std::uint64_t size;         /* bytes the block offers */
    std::uint64_t used;         /* bytes handed out */
    std::uint64_t desiredSize;  /* size the block gets whenever it is (re)created */
    MPieceHeader* head;         /* indexed mode: first piece in address order */
};

/* The allocated pieces of an indexed pool by their address, so that a release
   finds its node in constant time. Open addressing with linear probing. */
class MPieceMap
{
public:
    MPieceMap() = default;
    ~MPieceMap();
    MPieceMap(const MPieceMap&) = delete;
    MPieceMap& operator=(const MPieceMap&) = delete;

    /* records (or replaces) the node of the piece at p */
    void Set(const void* p, MPieceNode* node);
    /* the node of the piece at p, which is forgotten; NULL when unknown */
    MPieceNode* Take(const void* p);
    /* forgets every piece */
    void Clear();
    /* number of pieces recorded */
    std::uint64_t Size() const { return count; }

private:
    struct Slot
    {
        const void* key;
        MPieceNode* node;
    };
    Slot* slots = nullptr;
    std::uint64_t capacity = 0; /* a power of two, or 0 */
    std::uint64_t count = 0;
    int shift = 64;             /* 64 - log2(capacity) */

    std::uint64_t Home(const void* p) const;
    std::uint64_t Locate(const void* p) const;
    void Grow();
};

class XMem
{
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
    MPieceMap pieceMap;

    void SetDefaults();
    MPieceNode* NewIndexNode();
    MPieceNode* FindFreeNode(int fromEntry, int toEntry, std::uint64_t mySize);
    void* TakeFreeNode(MPieceNode* node, std::uint64_t mySize, int index);
    int EntryOf(std::uint64_t mySize) const;
    void AddBlockForRequest(std::uint64_t mySize);
    void EmptyIndex();
    void DeleteBlockMemory(MemBlock* block);
    void SetCurrentBlock(int blockID);
};

} // namespace vek

#endif
