#include "Gather.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../../XName.h"
#include "../../XUtility.h"
#include "../XOperation.h"
#include "../shape/Reshape.h"
#include "CopyIndexed.h"
#include "../utilities/DimBlocks.h"
#include "../utilities/IndexRange.h"

namespace vek {

namespace {

#define VEK_AVX2 __attribute__((target("avx2")))

/* The rows of a gather lie anywhere in the source, out of the hardware prefetcher's sight: while one
   row is copied, the row about GATHER_AHEAD_BYTES further along the output is asked for, its first
   PREFETCH_MAX bytes (the processor follows a longer row by itself). Counting the distance in bytes
   rather than rows keeps short rows far enough ahead and long rows few enough in flight. */
constexpr size_t GATHER_AHEAD_BYTES = 8192;
constexpr size_t PREFETCH_MAX = 4096;

/* rows shorter than one cache line go through the plain loop */
constexpr size_t GATHER_MIN_ROW = 64;

inline void PrefetchRow(const char* row, size_t bytes)
{
    const size_t end = bytes < PREFETCH_MAX ? bytes : PREFETCH_MAX;
    for (size_t b = 0; b < end; b += 64)
        __builtin_prefetch(row + b);
}

/* one row copied in 64-byte steps of two unaligned vectors, the tail of fewer than 64 bytes by
   memcpy */
VEK_AVX2 inline void CopyRowAVX2(char* t, const char* s, size_t bytes)
{
    size_t b = 0;
    for (; b + 64 <= bytes; b += 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + b));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + b + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + b), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + b + 32), hi);
    }
    if (b < bytes)
        std::memcpy(t + b, s + b, bytes - b);
}

VEK_AVX2 void GatherRowsAVX2(const char* s, char* t, const int* index, int num, size_t rowBytes)
{
    const size_t ahead = (GATHER_AHEAD_BYTES + rowBytes - 1) / rowBytes;
    const int lead = ahead < (size_t)num ? (int)ahead : num;
    for (int i = 0; i < lead; i++)
        PrefetchRow(s + (size_t)index[i] * rowBytes, rowBytes);
    for (int i = 0; i < num; i++) {
        if (i + lead < num)
            PrefetchRow(s + (size_t)index[i + lead] * rowBytes, rowBytes);
        CopyRowAVX2(t + (size_t)i * rowBytes, s + (size_t)index[i] * rowBytes, rowBytes);
    }
}

/* whether [a, a + aBytes) and [b, b + bBytes) share a byte */
bool Overlaps(const char* a, size_t aBytes, const char* b, size_t bBytes)
{
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

} // namespace

/* The AVX2 path is chosen by a plain test of the processor rather than by an ifunc resolver, which
   would run before the sanitizer runtimes are set up. */
bool GatherHasAVX2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void GatherRowsReference(const char* s, char* t, const int* index, int num, size_t rowBytes)
{
    for (int i = 0; i < num; i++)
        std::memmove(t + (size_t)i * rowBytes, s + (size_t)index[i] * rowBytes, rowBytes);
}

void GatherRows(const char* s, size_t sBytes, char* t, const int* index, int num, size_t rowBytes)
{
    if (num <= 0 || rowBytes == 0)
        return;
    if (rowBytes < GATHER_MIN_ROW || !GatherHasAVX2() || Overlaps(s, sBytes, t, (size_t)num * rowBytes))
        GatherRowsReference(s, t, index, num, rowBytes);
    else
        GatherRowsAVX2(s, t, index, num, rowBytes);
}

void _Gather(const XTensor* s, XTensor* t, const XTensor* index)
{
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    VEK_CHECK((s->devID == t->devID), "the data must be kept on the same device!");
    VEK_CHECK((s->unitSize == t->unitSize), "Unmatched tensors!");
    VEK_CHECK((index != NULL), "Invalid index tensors!");
    VEK_CHECK_INDEX_TENSOR(index);
    if (s->isSparse || t->isSparse)
        VEK_FAIL("TODO!");

    const int rowLength = s->GetDim(-1);
    const int num = index->unitNum;
    VEK_CHECK(((long long)num * rowLength == t->unitNum), "Unmatched tensors!");
    const int* ip = static_cast<const int*>(index->data);
    VEK_CHECK(IndicesInRange(ip, num, 0, GetRowNum(s)), "Index is out of scope!");

    if (num > 0 && (s->devID >= 0 || t->devID >= 0))
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    const size_t rowBytes = (size_t)rowLength * s->unitSize;
    GatherRows(static_cast<const char*>(s->data), (size_t)s->unitNum * s->unitSize,
               static_cast<char*>(t->data), ip, num, rowBytes);
}

void _Gather(const XTensor* s, XTensor* t, int dim, int* srcIndex, int indexSize)
{
    VEK_CHECK((s != NULL && t != NULL), "Invalid tensors!");
    VEK_CHECK((dim >= 0 && dim < s->order && dim < t->order), "A too larget dimension specified!");
    VEK_CHECK((t->dimSize[dim] == indexSize), "Unmatched dimensions");

    std::vector<int> tgtIndex(indexSize > 0 ? indexSize : 0);
    for (int i = 0; i < indexSize; i++)
        tgtIndex[i] = i;
    _CopyIndexed(s, t, dim, srcIndex, indexSize, tgtIndex.data(), 1);
}

XTensor Gather(const XTensor& s, const XTensor& index)
{
    VEK_CHECK((s.order == 2), "The order of the input tensor must be 2!");

    int dims[2] = {index.unitNum, s.dimSize[1]};
    XTensor g = GraphForm(ShapedLike(s, 2, dims), [&](XTensor* r) { _Gather(&s, r, &index); }, M_GATHER,
                          {&s, &index});
    if (index.order < 2)
        return g;

    /* one row per index, in the index's own shape */
    int sizes[MAX_TENSOR_DIM_NUM + 1];
    for (int i = 0; i < index.order; i++)
        sizes[i] = index.dimSize[i];
    sizes[index.order] = s.dimSize[1];
    XTensor result;
    result = Reshape(g, index.order + 1, sizes);
    return result;
}

} // namespace vek
