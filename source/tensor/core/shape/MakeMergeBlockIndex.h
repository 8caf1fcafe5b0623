/* The block-index table of the tensor merge. */
#ifndef PLOVIK_MAKEMERGEBLOCKINDEX_H
#define PLOVIK_MAKEMERGEBLOCKINDEX_H

namespace vek {

/* Fills the target block numbers of a merge for gridNum grids of blockNum blocks:
   entry g * gridSize + j = j / splitSizeInGrid + blockNumInMerge * (j mod
   splitSizeInGrid) + g * gridSize. A device id of 0 or more stops (no device code). */
void _MakeMergeBlockIndex(int* blockIndex, int blockNum, int blockNumInMerge, int splitSizeInGrid,
                          int gridSize, int gridNum, int devID);

} // namespace vek

#endif
