/* Copies of whole blocks of bytes chosen by index lists. */
#ifndef PLOVIK_COPYBLOCKS_H
#define PLOVIK_COPYBLOCKS_H

namespace vek {

class XMem;

/* blockSize bytes from block sourceBlocks[i] of source to block targetBlocks[i] of
 * target, for i < blockNum (block b starts at byte b * blockSize); the device is the
 * pool's when myMem is given, else devID */
void _CopyBlocks(void* source, int blockSize, int* sourceBlocks, int blockNum, void* target,
                 int* targetBlocks, XMem* myMem, int devID);

/* the same with the consecutive source blocks 0 .. blockNum - 1 (see _CopyBlocksOnSite) */
void _CopyBlocks(void* source, int blockSize, int blockNum, void* target, int* targetBlocks, XMem* myMem,
                 int devID);

} // namespace vek

#endif
