#include "XMatrixSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>

#include "../../XGlobal.h"
#include "../../XList.h"
#include "../../XPRunner.h"

namespace vek {

namespace {

/* a / b in single precision, rounded up */
int CeilDiv(int a, int b)
{
    return (int)std::ceil((float)a / (float)b);
}

/* a / b in single precision, cut toward zero */
int TruncDiv(int a, int b)
{
    return (int)((float)a / (float)b);
}

/* appends blocks to a table with room for blockNum blocks and adds up their areas */
class BlockTable {
  public:
    int* table;
    int blockNum;
    int nblock;
    int64_t nitem;

    BlockTable(int* myTable, int myBlockNum) : table(myTable), blockNum(myBlockNum), nblock(0), nitem(0) {}

    void Add(int64_t rowStart, int64_t colStart, int64_t rowEnd, int64_t colEnd)
    {
        nblock += 1;
        VEK_CHECK((nblock <= blockNum), "Fail to segment the matrix!");
        int* b = table + 4 * (nblock - 1);
        b[0] = (int)rowStart;
        b[1] = (int)colStart;
        b[2] = (int)rowEnd;
        b[3] = (int)colEnd;
        if (rowStart <= rowEnd && colStart <= colEnd)
            nitem += (rowEnd - rowStart + 1) * (colEnd - colStart + 1);
    }

    /* rows rowStart..rowEnd, columns colStart..colEnd in blocks of bandRows x blockCols,
       row-major; the last band and the last block of a band end at the region's edge */
    void Cut(int64_t rowStart, int64_t colStart, int64_t rowEnd, int64_t colEnd, int bandRows, int blockCols)
    {
        for (int64_t r = rowStart; r <= rowEnd; r += bandRows)
            for (int64_t c = colStart; c <= colEnd; c += blockCols)
                Add(r, c, std::min(r + bandRows - 1, rowEnd), std::min(c + blockCols - 1, colEnd));
    }

    /* every element of the matrix lies in exactly one block */
    void CheckCover(int64_t rowNum, int64_t colNum)
    {
        VEK_CHECK(nitem == rowNum * colNum, "Fail to segment the matrix!");
    }
};

void CheckSizes(int rowNum, int colNum, int blockNum)
{
    VEK_CHECK((rowNum >= 0 && colNum >= 0 && blockNum > 0), "Illegal matrix or block size!");
}

} // namespace

int SegmentTensor2D(int rowNum, int colNum, int blockNum, int* blockIndex)
{
    CheckSizes(rowNum, colNum, blockNum);
    if (rowNum == 0 || colNum == 0)
        return 0;

    const int64_t area = (int64_t)rowNum * colNum;

    /* square blocks of about area / blockNum elements ... */
    const int side = (int)std::ceil(std::sqrt((double)((float)area / (float)blockNum)));
    int rowSize = side; /* block width (columns) */
    int colSize = side; /* block height (rows) */

    /* ... or bands of whole rows or whole columns when a square spans most of a side */
    if (side > 0.9 * colNum) {
        rowSize = colNum;
        colSize = CeilDiv(rowNum, blockNum);
    }
    if (colSize > 0.9 * rowNum) {
        colSize = rowNum;
        rowSize = CeilDiv(colNum, blockNum);
    }
    if (blockNum == 1) {
        colSize = rowNum;
        rowSize = colNum;
    }
    else
        VEK_CHECK((colSize <= rowNum && rowSize <= colNum), "Too large block!");

    const int gridRows = TruncDiv(rowNum, colSize);
    const int gridCols = TruncDiv(colNum, rowSize);
    const int leftover = blockNum - gridRows * gridCols;

    BlockTable blocks(blockIndex, blockNum);
    int regionRows = rowNum;
    int regionCols = colNum;

    /* the blocks the grid leaves over get a strip of their own, cut first */
    if (blockNum > 1 && leftover > 0) {
        if (rowNum < colNum) {
            /* a wide matrix: the rightmost columns, in bands of rows */
            const int w = (int)(((float)leftover / (float)blockNum) * colNum);
            const int stripRows = CeilDiv(rowNum, leftover);
            for (int64_t r = 0; r < rowNum; r += stripRows)
                blocks.Add(r, colNum - w, std::min<int64_t>(r + stripRows - 1, rowNum - 1), colNum - 1);
            regionCols = colNum - w;
            colSize = CeilDiv(rowNum, gridRows);
            rowSize = CeilDiv(regionCols, gridCols);
        }
        else {
            /* a tall or square matrix: the bottom rows, in pieces of columns */
            const int h = (int)(((float)leftover / (float)blockNum) * rowNum);
            const int stripCols = CeilDiv(colNum, leftover);
            for (int64_t c = 0; c < colNum; c += stripCols)
                blocks.Add(rowNum - h, c, rowNum - 1, std::min<int64_t>(c + stripCols - 1, colNum - 1));
            regionRows = rowNum - h;
            colSize = CeilDiv(regionRows, gridRows);
            rowSize = CeilDiv(colNum, gridCols);
        }
    }

    blocks.Cut(0, 0, regionRows - 1, regionCols - 1, colSize, rowSize);
    blocks.CheckCover(rowNum, colNum);

    return blocks.nblock;
}

int SegmentTensor2DInRows(int rowNum, int colNum, int blockNum, int* blockIndex)
{
    CheckSizes(rowNum, colNum, blockNum);

    BlockTable blocks(blockIndex, blockNum);
    if (rowNum < blockNum) {
        blocks.Add(0, 0, rowNum - 1, colNum - 1);
        return blocks.nblock;
    }

    const int bandRows = CeilDiv(rowNum, blockNum);
    for (int64_t r = 0; r < rowNum; r += bandRows)
        blocks.Add(r, 0, std::min<int64_t>(r + bandRows - 1, rowNum - 1), colNum - 1);
    return blocks.nblock;
}

void RunParallel2D(XPRunner* parallelRunner, void* job, int opNum, int rowNum, int colNum, int argNum, ...)
{
    CheckSizes(rowNum, colNum, 1);
    if (rowNum == 0 || colNum == 0)
        return;

    int jobNum = 1;
    if (parallelRunner != nullptr && (parallelRunner->mode == 0 || parallelRunner->mode == 1) &&
        (int64_t)opNum >= (int64_t)parallelRunner->threadNum * parallelRunner->minimumJobSize)
        jobNum = parallelRunner->GetJobNum((int64_t)rowNum * colNum);

    /* a runner that gives no job (too little output, or no threads) leaves it to this thread */
    if (jobNum == 0)
        jobNum = 1;

    XList args(argNum);
    va_list ap;
    va_start(ap, argNum);
    for (int i = 0; i < argNum; i++)
        args.Add(va_arg(ap, void*));
    va_end(ap);

    int* table = new int[4 * jobNum];
    const int blockCount = SegmentTensor2D(rowNum, colNum, jobNum, table);

    /* one job per block */
    XList jobs(jobNum);
    XList jobArgs(jobNum);
    for (int i = 0; i < blockCount; i++) {
        XList* blockArgs = new XList(argNum + 4);
        for (int k = 0; k < 4; k++)
            blockArgs->Add(table + 4 * i + k);
        blockArgs->AddList(&args);
        jobs.Add(job);
        jobArgs.Add(blockArgs);
    }

    if (jobNum == 1)
        reinterpret_cast<TFunction>(job)(static_cast<XList*>(jobArgs.GetItem(0)));
    else
        parallelRunner->Run(&jobs, &jobArgs, 0);

    for (int i = 0; i < jobArgs.count; i++)
        delete static_cast<XList*>(jobArgs.GetItem(i));
    delete[] table;
}

void GPUToCPUFlush(XTensor* tensor) {}

void CPUToGPUFlush(XList* mList, int devID, XMem* GPUMem) {}

} // namespace vek
