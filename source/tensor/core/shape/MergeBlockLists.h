/* The round-robin interleave of blocks from several buffers. */
#ifndef PLOVIK_MERGEBLOCKLISTS_H
#define PLOVIK_MERGEBLOCKLISTS_H

#include "../../XList.h"
#include "../../XMem.h"

namespace vek {

/* sourceList holds raw data pointers; for round r < blockNum and each source k in list
   order, the next blockSizes[k] bytes of source k are appended to target. The device
   is myMem's, or the CPU without a pool (no device code exists). */
void _MergeBlockLists(const XList* sourceList, int* blockSizes, int blockNum, void* target, XMem* myMem);

} // namespace vek

#endif
