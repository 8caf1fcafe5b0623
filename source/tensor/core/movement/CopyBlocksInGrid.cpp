/*
 * Rearranges blocks within each grid through a scratch buffer taken from the pool. A grid is first
 * assembled there in target order, from source blocks or zeros, and then copied out whole before
 * the next grid starts.
 */
#include "CopyBlocksInGrid.h"

#include <cstddef>

#include "../../XGlobal.h"
#include "../../XMem.h"
#include "../../XUtility.h"

namespace vek {

void _CopyBlocksInGrid(void* source, int blockSize, int blockNum, int gridNum, void* target, int* index,
                       int unitSize, bool isIndexOnDev, XMem* myMem)
{
    VEK_CHECK((unitSize == sizeof(int)), "TODO!");
    VEK_CHECK((myMem != NULL), "TODO!");
    VEK_CHECK((myMem->devID < 0), "Plesae specify USE_CUDA and recompile the code!");

    if (blockSize <= 0 || blockNum <= 0 || gridNum <= 0)
        return;
    const int devID = myMem->devID;
    const size_t blockBytes = (size_t)blockSize * sizeof(int);
    const size_t gridBytes = blockBytes * blockNum;

    /* one grid is gathered into the scratch piece first, so that target may be source */
    char* buf = static_cast<char*>(myMem->AllocBuf(devID, gridBytes, 256));
    const char* s = static_cast<const char*>(source);
    char* t = static_cast<char*>(target);
    for (int g = 0; g < gridNum; g++) {
        const char* grid = s + gridBytes * g;
        for (int j = 0; j < blockNum; j++) {
            // Entries count from the start of their own grid: with blockNum 3, entry 2 in grid 1
            // reads block 5 of the whole source.
            const int v = index[(size_t)g * blockNum + j];
            if (v >= 0 && v < blockNum)
                XMemCopy(buf + blockBytes * j, devID, grid + blockBytes * v, devID, blockBytes);
            else
                XMemSet(devID, buf + blockBytes * j, 0, blockBytes);
        }
        XMemCopy(t + gridBytes * g, devID, buf, devID, gridBytes);
    }
    // Size and alignment repeat those given to AllocBuf, and the early return above comes before
    // that allocation.
    myMem->ReleaseBuf(devID, gridBytes, 256);
}

} // namespace vek
