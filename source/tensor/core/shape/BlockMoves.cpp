/* The block moves under merge, split, transposition and unsqueeze. They copy bytes
 * and never interpret them, so the order in which the blocks are visited is free:
 * it is chosen for the caches.
 *
 * The data may start at any byte (pool storage is only 4-byte aligned), so a word of
 * W is loaded and stored through memcpy: one move of its width, with no alignment
 * assumed. */
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "ShapeCommon.h"

namespace vek {

namespace {

/* elements of a square tile of the element transposition: 64 x 64 four-byte elements
   are 16 KiB read and 16 KiB written, inside the first-level cache */
constexpr int64_t ELEMENT_TILE = 64;

/* a tile of the block transposition: runs of about this many bytes written to the
   target and read from the source */
constexpr int64_t TARGET_RUN_BYTES = 4096;
constexpr int64_t SOURCE_RUN_BYTES = 4096;

/* word i of the run of words of W at p */
template <typename W>
inline W LoadWord(const char* p, int64_t i)
{
    W w;
    std::memcpy(&w, p + i * (int64_t)sizeof(W), sizeof(W));
    return w;
}

template <typename W>
inline void StoreWord(char* p, int64_t i, W w)
{
    std::memcpy(p + i * (int64_t)sizeof(W), &w, sizeof(W));
}

/* the elements r0 .. r1 - 1 x c0 .. c1 - 1 of a rows x cols matrix of words of W,
   transposed one by one */
template <typename W>
void TransposeEach(const char* s, char* t, int64_t rows, int64_t cols, int64_t r0, int64_t r1, int64_t c0,
                   int64_t c1)
{
    for (int64_t c = c0; c < c1; c++)
        for (int64_t r = r0; r < r1; r++)
            StoreWord<W>(t, c * rows + r, LoadWord<W>(s, r * cols + c));
}

/* the same for a tile of the element transposition */
template <typename W>
void TransposeTile(const char* s, char* t, int64_t rows, int64_t cols, int64_t r0, int64_t r1, int64_t c0,
                   int64_t c1)
{
    TransposeEach<W>(s, t, rows, cols, r0, r1, c0, c1);
}

/* four-byte elements: 4 x 4 squares through the SSE2 registers (part of every x86-64
   processor; their loads and stores take any address), the border of the tile element
   by element */
template <>
void TransposeTile<uint32_t>(const char* s, char* t, int64_t rows, int64_t cols, int64_t r0, int64_t r1,
                             int64_t c0, int64_t c1)
{
    const int64_t r4 = r0 + (r1 - r0) / 4 * 4;
    const int64_t c4 = c0 + (c1 - c0) / 4 * 4;
    const int64_t rowBytes = cols * 4;
    const int64_t colBytes = rows * 4;
    for (int64_t r = r0; r < r4; r += 4) {
        for (int64_t c = c0; c < c4; c += 4) {
            const char* p = s + (r * cols + c) * 4;
            __m128 x0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            __m128 x1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + rowBytes)));
            __m128 x2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * rowBytes)));
            __m128 x3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * rowBytes)));
            _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
            char* q = t + (c * rows + r) * 4;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_castps_si128(x0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + colBytes), _mm_castps_si128(x1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * colBytes), _mm_castps_si128(x2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 3 * colBytes), _mm_castps_si128(x3));
        }
    }
    TransposeEach<uint32_t>(s, t, rows, cols, r0, r4, c4, c1);
    TransposeEach<uint32_t>(s, t, rows, cols, r4, r1, c0, c1);
}

template <typename W>
void TransposeElements(const char* s, char* t, int64_t rows, int64_t cols)
{
    for (int64_t r0 = 0; r0 < rows; r0 += ELEMENT_TILE) {
        const int64_t r1 = std::min(r0 + ELEMENT_TILE, rows);
        for (int64_t c0 = 0; c0 < cols; c0 += ELEMENT_TILE)
            TransposeTile<W>(s, t, rows, cols, r0, r1, c0, std::min(c0 + ELEMENT_TILE, cols));
    }
}

/* blocks of w words of W each (more than one element): tiles of about TARGET_RUN_BYTES
   written and SOURCE_RUN_BYTES read a row, every block copied word by word */
template <typename W>
void TransposeWideBlocks(const char* s, char* t, int64_t rows, int64_t cols, int64_t w)
{
    const int64_t blockBytes = w * (int64_t)sizeof(W);
    const int64_t rowTile = std::max<int64_t>(1, TARGET_RUN_BYTES / blockBytes);
    const int64_t colTile = std::max<int64_t>(1, SOURCE_RUN_BYTES / blockBytes);
    for (int64_t r0 = 0; r0 < rows; r0 += rowTile) {
        const int64_t r1 = std::min(r0 + rowTile, rows);
        for (int64_t c0 = 0; c0 < cols; c0 += colTile) {
            const int64_t c1 = std::min(c0 + colTile, cols);
            for (int64_t c = c0; c < c1; c++) {
                for (int64_t r = r0; r < r1; r++) {
                    const char* p = s + (r * cols + c) * blockBytes;
                    char* q = t + (c * rows + r) * blockBytes;
                    for (int64_t k = 0; k < w; k++)
                        StoreWord<W>(q, k, LoadWord<W>(p, k));
                }
            }
        }
    }
}

/* blockNum elements of W, each written copyNum times */
template <typename W>
void RepeatElements(const char* s, char* t, int64_t blockNum, int64_t copyNum)
{
    for (int64_t k = 0; k < blockNum; k++) {
        const W v = LoadWord<W>(s, k);
        for (int64_t d = 0; d < copyNum; d++)
            StoreWord<W>(t, d, v);
        t += copyNum * (int64_t)sizeof(W);
    }
}

} // namespace

void TransposeBlocks(const void* source, void* target, int64_t gridNum, int64_t rows, int64_t cols,
                     int64_t blockBytes)
{
    const int64_t gridBytes = rows * cols * blockBytes;
    for (int64_t g = 0; g < gridNum; g++) {
        const char* s = static_cast<const char*>(source) + g * gridBytes;
        char* t = static_cast<char*>(target) + g * gridBytes;
        switch (blockBytes) {
        case 1:
            TransposeElements<uint8_t>(s, t, rows, cols);
            break;
        case 2:
            TransposeElements<uint16_t>(s, t, rows, cols);
            break;
        case 4:
            TransposeElements<uint32_t>(s, t, rows, cols);
            break;
        case 8:
            TransposeElements<uint64_t>(s, t, rows, cols);
            break;
        default:
            if (blockBytes % 8 == 0)
                TransposeWideBlocks<uint64_t>(s, t, rows, cols, blockBytes / 8);
            else if (blockBytes % 4 == 0)
                TransposeWideBlocks<uint32_t>(s, t, rows, cols, blockBytes / 4);
            else if (blockBytes % 2 == 0)
                TransposeWideBlocks<uint16_t>(s, t, rows, cols, blockBytes / 2);
            else
                TransposeWideBlocks<uint8_t>(s, t, rows, cols, blockBytes);
        }
    }
}

void RepeatBlocks(const void* source, void* target, int64_t blockNum, int64_t blockBytes, int64_t copyNum)
{
    const char* s = static_cast<const char*>(source);
    char* t = static_cast<char*>(target);
    switch (blockBytes) {
    case 1:
        RepeatElements<uint8_t>(s, t, blockNum, copyNum);
        return;
    case 2:
        RepeatElements<uint16_t>(s, t, blockNum, copyNum);
        return;
    case 4:
        RepeatElements<uint32_t>(s, t, blockNum, copyNum);
        return;
    case 8:
        RepeatElements<uint64_t>(s, t, blockNum, copyNum);
        return;
    }
    for (int64_t k = 0; k < blockNum; k++, s += blockBytes) {
        for (int64_t d = 0; d < copyNum; d++, t += blockBytes)
            std::memcpy(t, s, (size_t)blockBytes);
    }
}

} // namespace vek
