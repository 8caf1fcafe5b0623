/* Settings of a randomised run on an indexed memory pool, shared by the
 * pool's stress test and its model test. */
#ifndef PLOVIK_TESTS_POOLRUNCASE_H
#define PLOVIK_TESTS_POOLRUNCASE_H

#include <cstdint>

#include "tensor/XMem.h"

struct PoolRunCase {
    const char* name;
    std::uint64_t blockSize;
    int blockNum;
    std::int64_t nodeNum;  /* 0: the index Initialize makes */
    std::uint64_t minSize; /* with nodeNum > 0 */
    bool merge;
    int slotNum; /* pieces the run can hold at once */
    int steps;
    std::uint64_t maxRequest;
    unsigned seed;
};

/* an indexed pool with the blocks, index and merging of the case */
inline void MakeIndexedPool(vek::XMem& mem, const PoolRunCase& c)
{
    mem.Initialize(-1, vek::MEM_POOL_INDEXED, c.blockSize, c.blockNum, 0);
    if (c.nodeNum > 0)
        mem.SetIndex(c.nodeNum, c.minSize, 20);
    mem.mergeFreePieces = c.merge;
}

#endif
