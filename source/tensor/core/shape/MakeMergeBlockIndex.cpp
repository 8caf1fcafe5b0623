/*
 * Fills the table of target positions for a block move: each grid is read as blockNumInMerge rows
 * of splitSizeInGrid blocks, and every block gets its number in the transposed matrix.
 */
#include "MakeMergeBlockIndex.h"

#include "../../XGlobal.h"

namespace vek {

void _MakeMergeBlockIndex(int* blockIndex, int blockNum, int blockNumInMerge, int splitSizeInGrid,
                          int gridSize, int gridNum, int devID)
{
    VEK_CHECK((devID < 0), "Please specify USE_CUDA and recompile the code!");

    /* j = l * splitSizeInGrid + m: l and m follow j without a division */
    for (int g = 0; g < gridNum; g++) {
        int* entry = blockIndex + (long long)g * gridSize;
        const int base = g * gridSize;
        int l = 0;
        int m = 0;
        for (int j = 0; j < blockNum; j++) {
            // With 2 rows of 3 blocks the entries of grid 0 are 0, 2, 4, 1, 3, 5.
            entry[j] = l + blockNumInMerge * m + base;
            if (++m == splitSizeInGrid) {
                m = 0;
                l++;
            }
        }
    }
}

} // namespace vek
