/*
 * Interleaves byte blocks from several raw buffers into one target, round by round, through a
 * single advancing write pointer.
 */
#include "MergeBlockLists.h"

#include "../../XGlobal.h"
#include "../../XUtility.h"

namespace vek {

void _MergeBlockLists(const XList* sourceList, int* blockSizes, int blockNum, void* target, XMem* myMem)
{
    const int devID = myMem != NULL ? myMem->devID : -1;
    VEK_CHECK((devID < 0), "Plesae specify USE_CUDA and recompile the code!");

    const int sourceNum = sourceList->count;
    char* t = static_cast<char*>(target);
    for (int r = 0; r < blockNum; r++) {
        for (int k = 0; k < sourceNum; k++) {
            const size_t size = (size_t)blockSizes[k];
            // In round r source k is read at size * r: block sizes 4 and 8 give offsets 4 and 8 in
            // round 1.
            XMemCopy(t, devID, static_cast<const char*>(sourceList->GetItem(k)) + size * r, devID, size);
            t += size;
        }
    }
}

} // namespace vek
