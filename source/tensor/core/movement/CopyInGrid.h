/* The tensor front end of the grid copy. */
#ifndef PLOVIK_COPYINGRID_H
#define PLOVIK_COPYINGRID_H

#include "../../XTensor.h"

namespace vek {

/* a block is one slice of dimension blockDim of s (a run of the product of the sizes
 * after blockDim), a grid is blockNumInGrid consecutive blocks; inside every grid,
 * target block j receives source block index[g * blockNumInGrid + j] (see
 * _CopyBlocksInGrid); s and t are shaped alike, s has a pool */
void _CopyInGrid(const XTensor* s, XTensor* t, int* index, int blockDim, int blockNumInGrid,
                 bool isIndexOnDev = false);

} // namespace vek

#endif
