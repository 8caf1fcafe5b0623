/*
 * Scatters consecutive source blocks to listed target positions in list order, so with separate
 * buffers a target block listed twice ends with the later source block. Only CPU devices pass the
 * check.
 */
#include "CopyBlocksOnSite.h"

#include <cstddef>
#include <cstring>

#include "../../XGlobal.h"
#include "../../XUtility.h"

namespace vek {

void _CopyBlocksOnSite(void* source, int blockSize, int blockNum, void* target, int* targetBlocks, int devID)
{
    VEK_CHECK((devID < 0), "Plesae specify USE_CUDA and recompile the code!");

    const char* s = static_cast<const char*>(source);
    char* t = static_cast<char*>(target);
    if (blockSize == 4) {
        /* one word per block; memcpy keeps unaligned buffers legal */
        for (int i = 0; i < blockNum; i++)
            std::memcpy(t + (std::ptrdiff_t)4 * targetBlocks[i], s + (size_t)4 * i, 4);
        return;
    }
    // With blockSize 8 and targetBlocks {2, 0}, bytes 0 to 7 land at byte 16 and bytes 8 to 15 at
    // byte 0.
    for (int i = 0; i < blockNum; i++)
        XMemCopy(t + (std::ptrdiff_t)blockSize * targetBlocks[i], devID, s + (size_t)blockSize * i, devID,
                 (size_t)blockSize);
}

} // namespace vek
