/*
 * Moves equally sized byte blocks between positions chosen by index lists. The form with two lists
 * copies each block itself, while the form with consecutive source blocks only settles the device
 * and hands on to _CopyBlocksOnSite.
 */
#include "CopyBlocks.h"

#include <cstddef>

#include "../../XGlobal.h"
#include "../../XMem.h"
#include "../../XUtility.h"
#include "CopyBlocksOnSite.h"

namespace vek {

void _CopyBlocks(void* source, int blockSize, int* sourceBlocks, int blockNum, void* target,
                 int* targetBlocks, XMem* myMem, int devID)
{
    if (myMem != NULL)
        devID = myMem->devID;
    VEK_CHECK((devID < 0), "Plesae specify USE_CUDA and recompile the code!");

    const char* s = static_cast<const char*>(source);
    char* t = static_cast<char*>(target);
    for (int i = 0; i < blockNum; i++) {
        // Widening before the product keeps large offsets from overflowing int: blockSize 4096
        // with block 600000 starts at byte 2457600000.
        XMemCopy(t + (std::ptrdiff_t)blockSize * targetBlocks[i], devID,
                 s + (std::ptrdiff_t)blockSize * sourceBlocks[i], devID, (size_t)blockSize);
    }
}

void _CopyBlocks(void* source, int blockSize, int blockNum, void* target, int* targetBlocks, XMem* myMem,
                 int devID)
{
    if (myMem != NULL)
        devID = myMem->devID;
    VEK_CHECK((devID < 0), "Plesae specify USE_CUDA and recompile the code!");
    _CopyBlocksOnSite(source, blockSize, blockNum, target, targetBlocks, devID);
}

} // namespace vek
