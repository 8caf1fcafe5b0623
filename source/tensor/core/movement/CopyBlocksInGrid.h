/* Permutation or gather of blocks inside fixed grids. */
#ifndef PLOVIK_COPYBLOCKSINGRID_H
#define PLOVIK_COPYBLOCKSINGRID_H

namespace vek {

class XMem;

/* gridNum grids of blockNum blocks of blockSize 4-byte elements each: target block j
 * of grid g receives source block index[g * blockNum + j] of the same grid, or zeros
 * when that entry is outside 0 .. blockNum - 1. Source and target may be the same
 * buffer. Needs unitSize 4 and a pool on the CPU, whose scratch buffer holds one grid;
 * isIndexOnDev is not used. */
void _CopyBlocksInGrid(void* source, int blockSize, int blockNum, int gridNum, void* target, int* index,
                       int unitSize, bool isIndexOnDev, XMem* myMem);

} // namespace vek

#endif
