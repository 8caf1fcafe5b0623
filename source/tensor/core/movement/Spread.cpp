/*
 * Writes the slices of a collection back into a source tensor at indexed positions; data flows
 * from collection to source throughout. _Spread overwrites the chosen slices through _Assignment,
 * while _SpreadForGather and _SpreadForCopyIndexed add to what is there through AddFloats, so
 * repeated indices accumulate. Each of these three checks shapes and index ranges before it
 * touches the values. AddFloats picks the vector or the plain loop, both giving the same sums, so
 * its callers need not know the processor.
 */
#include "Spread.h"

#include <immintrin.h>

#include <cstdint>

#include "../utilities/DimBlocks.h"
#include "../utilities/IndexRange.h"

namespace vek {

namespace {

// Builds just the marked function for AVX2, so it may be called only once SpreadHasAVX2 has
// returned true.
#define VEK_AVX2 __attribute__((target("avx2")))

/* The rows that a spread adds into lie anywhere in the source: the row about SPREAD_AHEAD_BYTES further
   along the collection is asked for, for writing, while this one is added, its first PREFETCH_MAX
   bytes. */
constexpr size_t SPREAD_AHEAD_BYTES = 8192;
constexpr size_t PREFETCH_MAX = 4096;

/* runs shorter than this many floats go through the plain loop */
constexpr int ADD_MIN_RUN = 16;

/* t[e] += s[e], sixteen floats a step in two vectors and the tail one by one: each sum is the one
   addition of the plain loop, so the bytes are the same */
VEK_AVX2 void AddFloatsAVX2(float* t, const float* s, int num)
{
    int e = 0;
    // With num 37, two steps cover elements 0 to 31 and the tail loop adds 32 to 36; the bound
    // keeps the loads inside both arrays.
    for (; e + 16 <= num; e += 16) {
        const __m256 lo = _mm256_add_ps(_mm256_loadu_ps(t + e), _mm256_loadu_ps(s + e));
        const __m256 hi = _mm256_add_ps(_mm256_loadu_ps(t + e + 8), _mm256_loadu_ps(s + e + 8));
        // Both sums are loaded before either is stored, so a target that overlaps the source could
        // miss updates that the plain loop would see.
        _mm256_storeu_ps(t + e, lo);
        _mm256_storeu_ps(t + e + 8, hi);
    }
    for (; e < num; e++)
        t[e] += s[e];
}

/* whether the num floats at t and those at s share a byte */
bool Overlaps(const float* t, const float* s, int num)
{
    const uintptr_t x = reinterpret_cast<uintptr_t>(t);
    const uintptr_t y = reinterpret_cast<uintptr_t>(s);
    const uintptr_t bytes = (uintptr_t)num * sizeof(float);
    // The ranges are half open, so arrays that merely touch do not overlap: starts 1000 and 1064
    // with num 16 give 1064 < 1064, which is false.
    return x < y + bytes && y < x + bytes;
}

void PrefetchForWrite(const float* row, size_t bytes)
{
    const size_t end = bytes < PREFETCH_MAX ? bytes : PREFETCH_MAX;
    const char* p = reinterpret_cast<const char*>(row);
    // One hint per 64 bytes, so at most 64 for a row; the argument 1 asks for the line in order to
    // write it, as the row will be updated.
    for (size_t b = 0; b < end; b += 64)
        __builtin_prefetch(p + b, 1);
}

} // namespace

/* The AVX2 path is chosen by a plain test of the processor rather than by an ifunc resolver, which
   would run before the sanitizer runtimes are set up. */
bool SpreadHasAVX2()
{
    // Set on the first call and reused afterwards.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void AddFloatsReference(float* t, const float* s, int num)
{
    // Goes strictly upwards, so when t starts a little after s in the same array, later additions
    // read sums already written.
    for (int e = 0; e < num; e++)
        t[e] += s[e];
}

void AddFloats(float* t, const float* s, int num)
{
    if (num < ADD_MIN_RUN || !SpreadHasAVX2() || Overlaps(t, s, num))
        AddFloatsReference(t, s, num);
    else
        AddFloatsAVX2(t, s, num);
}

void _Spread(XTensor* source, XTensor* collection, int dim, int* srcIndex, int indexSize, int* collIndex)
{
    VEK_CHECK((source != NULL && collection != NULL), "Invalid tensors!");
    if (source->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    VEK_CHECK((dim >= 0 && dim < source->order), "Illegal dimension!");
    VEK_CHECK((collection->order == source->order), "Illegal dimension!");
    for (int i = 0; i < source->order; i++) {
        if (i == dim)
            VEK_CHECK((collection->GetDim(i) == indexSize), "Illegal dimension!");
        else
            VEK_CHECK((collection->GetDim(i) == source->GetDim(i)), "Illegal dimension!");
    }
    if (collection->dataType != X_FLOAT || source->isSparse || collection->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK((indexSize == 0 || (srcIndex != NULL && collIndex != NULL)), "NULL index!");
    VEK_CHECK(IndicesInRange(srcIndex, indexSize, 0, source->dimSize[dim]), "Index is out of scope!");
    // collIndex is bounded by indexSize because the collection was just checked to have that many
    // slices along dim.
    VEK_CHECK(IndicesInRange(collIndex, indexSize, 0, indexSize), "Index is out of scope!");

    const DimBlocks s = GetDimBlocks(source, dim);
    const DimBlocks c = GetDimBlocks(collection, dim);
    float* sp = static_cast<float*>(source->data);
    float* cp = static_cast<float*>(collection->data);
    for (int i = 0; i < indexSize; i++) {
        // This overwrites: if srcIndex names a slice twice, the later entry wins.
        _Assignment(sp + (size_t)srcIndex[i] * s.stride, cp + (size_t)collIndex[i] * c.stride, s.blockNum,
                    s.blockSize, c.blockSize, s.stride);
    }
}

void _SpreadForGather(XTensor* source, XTensor* collection, XTensor* index)
{
    VEK_CHECK((source != NULL && collection != NULL), "Invalid tensors!");
    VEK_CHECK((index != NULL), "Invalid index tensors!");
    if (source->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    VEK_CHECK((source->order >= 1 && collection->order == source->order), "Illegal dimension!");
    for (int i = 0; i < source->order; i++) {
        if (i == 0)
            VEK_CHECK((collection->GetDim(0) == index->unitNum), "Illegal dimension!");
        else
            VEK_CHECK((collection->GetDim(i) == source->GetDim(i)), "Illegal dimension!");
    }
    if (collection->dataType != X_FLOAT || source->isSparse || collection->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK_INDEX_TENSOR(index);

    /* rows are runs of source's last size; collection row i feeds source row index[i] */
    const int rowLength = source->GetDim(-1);
    const int num = index->unitNum;
    VEK_CHECK(((long long)num * rowLength <= collection->unitNum), "Illegal dimension!");
    const int* ip = static_cast<const int*>(index->data);
    VEK_CHECK(IndicesInRange(ip, num, 0, GetRowNum(source)), "Index is out of scope!");

    float* sp = static_cast<float*>(source->data);
    const float* cp = static_cast<const float*>(collection->data);
    const size_t rowBytes = (size_t)rowLength * sizeof(float);
    // Rounded up to whole rows: rowLength 300 is 1200 bytes, so ahead is 7. The separate case for
    // empty rows avoids dividing by zero.
    const size_t ahead = rowBytes == 0 ? 0 : (SPREAD_AHEAD_BYTES + rowBytes - 1) / rowBytes;
    for (int i = 0; i < num; i++) {
        // The bound stops the lookahead from reading past the end of ip for the last rows.
        if ((size_t)i + ahead < (size_t)num)
            PrefetchForWrite(sp + (size_t)ip[i + ahead] * rowLength, rowBytes);
        // Rows with equal indices add up: for index {2, 0, 2}, source row 2 gains collection rows
        // 0 and 2.
        AddFloats(sp + (size_t)ip[i] * rowLength, cp + (size_t)i * rowLength, rowLength);
    }
}

void _SpreadForCopyIndexed(XTensor* s, XTensor* c, int dim, XTensor* srcIndex, XTensor* collIndex,
                           int copyNum)
{
    VEK_CHECK((srcIndex != NULL && srcIndex->unitNum != 0), "NULL index!");
    VEK_CHECK((s != NULL && c != NULL), "Invalid tensors!");
    VEK_CHECK((srcIndex != NULL && collIndex != NULL), "Invalid index tensors!");
    VEK_CHECK((s->devID == c->devID || (s->devID < 0 && c->devID < 0)),
              "the data must be kept on the same device!");
    VEK_CHECK((s->devID == srcIndex->devID || s->devID < 0),
              "the data and index must be kept on the same device!");
    VEK_CHECK((dim >= 0 && dim < s->order), "A too larget dimension specified!");
    VEK_CHECK((s->unitSize == c->unitSize), "Unmatched tensors!");
    VEK_CHECK((srcIndex->unitNum == collIndex->unitNum), "Unmatched index tensors!");
    if (s->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    const int indexSize = srcIndex->unitNum;
    VEK_CHECK((c->order == s->order), "Unmatched dimensions");
    for (int i = 0; i < s->order; i++) {
        // Each index stands for copyNum slices, so 3 indices with copyNum 2 need 6 slices along
        // dim; the product is taken in long long to avoid overflow.
        if (i == dim)
            VEK_CHECK(((long long)c->GetDim(i) == (long long)indexSize * copyNum), "Unmatched dimensions");
        else
            VEK_CHECK((s->GetDim(i) == c->GetDim(i)), "Unmatched dimensions");
    }
    if (c->dataType != X_FLOAT || s->isSparse || c->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK_INDEX_TENSOR(srcIndex);
    VEK_CHECK_INDEX_TENSOR(collIndex);
    const int* si = static_cast<const int*>(srcIndex->data);
    const int* ci = static_cast<const int*>(collIndex->data);
    // Whole runs are checked, since the loops below use si[i] + k and ci[i] + k for k up to
    // copyNum - 1.
    VEK_CHECK(IndexRunsInRange(si, indexSize, copyNum, s->dimSize[dim]), "Index is out of scope!");
    VEK_CHECK(IndexRunsInRange(ci, indexSize, copyNum, c->dimSize[dim]), "Index is out of scope!");

    const DimBlocks sb = GetDimBlocks(s, dim);
    const DimBlocks cb = GetDimBlocks(c, dim);
    float* sp = static_cast<float*>(s->data);
    float* cp = static_cast<float*>(c->data);
    for (int i = 0; i < indexSize; i++) {
        for (int k = 0; k < copyNum; k++) {
            _AssignmentForGather(sp + (size_t)(si[i] + k) * sb.stride, cp + (size_t)(ci[i] + k) * cb.stride,
                                 sb.blockNum, sb.blockSize, cb.blockSize, sb.stride);
        }
    }
}

// Copies stride floats from each outer block and skips the rest. With blockNum 2, targetBlockSize
// 15, sourceBlockSize 6 and stride 3, source floats 0 to 2 and 6 to 8 land at target 0 to 2 and 15
// to 17.
void _Assignment(float* target, float* source, int blockNum, int targetBlockSize, int sourceBlockSize,
                 int stride)
{
    for (int k = 0; k < blockNum; k++) {
        float* t = target + (size_t)k * targetBlockSize;
        const float* s = source + (size_t)k * sourceBlockSize;
        for (int e = 0; e < stride; e++)
            t[e] = s[e];
    }
}

// Walks the blocks as _Assignment does but adds; a slice is contiguous only within one block, so
// AddFloats runs once per block.
void _AssignmentForGather(float* target, float* source, int blockNum, int targetBlockSize,
                          int sourceBlockSize, int stride)
{
    for (int k = 0; k < blockNum; k++)
        AddFloats(target + (size_t)k * targetBlockSize, source + (size_t)k * sourceBlockSize, stride);
}

} // namespace vek
