/* The block copy that sends consecutive source blocks to listed target blocks. */
#ifndef PLOVIK_COPYBLOCKSONSITE_H
#define PLOVIK_COPYBLOCKSONSITE_H

namespace vek {

/* source block i (blockSize bytes at source + i * blockSize) goes to target block
 * targetBlocks[i], for i < blockNum; 4-byte blocks move as single words */
void _CopyBlocksOnSite(void* source, int blockSize, int blockNum, void* target, int* targetBlocks, int devID);

} // namespace vek

#endif
