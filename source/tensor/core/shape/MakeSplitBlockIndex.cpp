#include "MakeSplitBlockIndex.h"

#include "../../XGlobal.h"

namespace vek {

void _MakeSplitBlockIndex(int* blockIndex, int splitNum, int blockSplitSize, int blockNum, int devID)
{
    VEK_CHECK((devID < 0), "Please specify USE_CUDA and recompile the code!");

    /* i = r * splitNum + k: r and k follow i without a division */
    int r = 0;
    int k = 0;
    for (int i = 0; i < blockNum; i++) {
        blockIndex[i] = r + blockSplitSize * k;
        if (++k == splitNum) {
            k = 0;
            r++;
        }
    }
}

} // namespace vek
