/* Cutting a matrix into rectangles and running one job per rectangle on a job runner.
 *
 * A block table holds 4 ints per block: rowStart, colStart, rowEnd, colEnd, the bounds
 * inclusive; a block whose start lies after its end is empty (and still counted).
 * A job of RunParallel2D gets an argument list whose items 0 to 3 point to its block's
 * rowStart, colStart, rowEnd and colEnd, followed by the caller's argument pointers. */
#ifndef PLOVIK_XMATRIXSEGMENT_H
#define PLOVIK_XMATRIXSEGMENT_H

namespace vek {

class XList;
class XMem;
class XPRunner;
class XTensor;

/* cuts rowNum x colNum into at most blockNum rectangles of nearly equal area; returns the
   number of blocks written to blockIndex (room for blockNum blocks), 0 for an empty matrix */
int SegmentTensor2D(int rowNum, int colNum, int blockNum, int* blockIndex);

/* cuts rowNum x colNum into at most blockNum bands of whole rows; returns their number */
int SegmentTensor2DInRows(int rowNum, int colNum, int blockNum, int* blockIndex);

/* runs job (a TFunction) over the blocks of a rowNum x colNum output, then returns.
   The runner is used when opNum reaches its threadNum x minimumJobSize and it gives more
   than one job; otherwise the job runs once on the calling thread over the whole output.
   The argNum arguments after argNum are pointers (read as void*) handed to every job. */
void RunParallel2D(XPRunner* parallelRunner, void* job, int opNum, int rowNum, int colNum, int argNum, ...);

/* device flushes: nothing to do without accelerators */
void GPUToCPUFlush(XTensor* tensor);
void CPUToGPUFlush(XList* mList, int devID, XMem* GPUMem);

} // namespace vek

#endif
