/* The block-index table of the tensor split. */
#ifndef PLOVIK_MAKESPLITBLOCKINDEX_H
#define PLOVIK_MAKESPLITBLOCKINDEX_H

namespace vek {

/* Fills the target block numbers of a split of blockNum blocks into splitNum pieces:
   entry i = i / splitNum + blockSplitSize * (i mod splitNum). A device id of 0 or
   more stops (no device code). */
void _MakeSplitBlockIndex(int* blockIndex, int splitNum, int blockSplitSize, int blockNum, int devID);

} // namespace vek

#endif
