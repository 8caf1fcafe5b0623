/* The block moves under merge, split, transposition and unsqueeze. They copy bytes
 * and never interpret them, so the order in which the blocks are visited is free:
 * it is chosen for the caches. */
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

/* the elements r0 .. r1 - 1 x c0 .. c1 - 1 of a rows x cols matrix, transposed one by one */
template <typename W>
void TransposeEach(const W* s, W* t, int64_t rows, int64_t cols, int64_t r0, int64_t r1, int64_t c0,
                   int64_t c1)
{
    for (int64_t c = c0; c < c1; c++)
        for (int64_t r = r0; r < r1; r++)
            t[c * rows + r] = s[r * cols + c];
}

/* the same for a tile of the element transposition */
template <typename W>
void TransposeTile(const W* s, W* t, int64_t rows, int64_t cols, int64_t r0, int64_t r1, int64_t c0,
                   int64_t c1)
{
    TransposeEach(s, t, rows, cols, r0, r1, c0, c1);
}

/* four-byte elements: 4 x 4 squares through the SSE2 registers (part of every x86-64
   processor), the border of the tile element by element */
template <>
void TransposeTile<uint32_t>(const uint32_t* s, uint32_t* t, int64_t rows, int64_t cols, int64_t r0,
                             int64_t r1, int64_t c0, int64_t c1)
{
    const int64_t r4 = r0 + (r1 - r0) / 4 * 4;
    const int64_t c4 = c0 + (c1 - c0) / 4 * 4;
    for (int64_t r = r0; r < r4; r += 4) {
        for (int64_t c = c0; c < c4; c += 4) {
            const uint32_t* p = s + r * cols + c;
            __m128 x0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            __m128 x1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + cols)));
            __m128 x2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * cols)));
            __m128 x3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * cols)));
            _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
            uint32_t* q = t + c * rows + r;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_castps_si128(x0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + rows), _mm_castps_si128(x1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * rows), _mm_castps_si128(x2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 3 * rows), _mm_castps_si128(x3));
        }
    }
    TransposeEach(s, t, rows, cols, r0, r4, c4, c1);
    TransposeEach(s, t, rows, cols, r4, r1, c0, c1);
}

template <typename W>
void TransposeElements(const W* s, W* t, int64_t rows, int64_t cols)
{
    for (int64_t r0 = 0; r0 < rows; r0 += ELEMENT_TILE) {
        const int64_t r1 = std::min(r0 + ELEMENT_TILE, rows);
        for (int64_t c0 = 0; c0 < cols; c0 += ELEMENT_TILE)
            TransposeTile<W>(s, t, rows, cols, r0, r1, c0, std::min(c0 + ELEMENT_TILE, cols));
    }
}

/* blocks of w words each (more than one element): tiles of about TARGET_RUN_BYTES
   written and SOURCE_RUN_BYTES read a row, every block copied word by word */
template <typename W>
void TransposeWideBlocks(const W* s, W* t, int64_t rows, int64_t cols, int64_t w)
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
                    const W* p = s + (r * cols + c) * w;
                    W* q = t + (c * rows + r) * w;
                    for (int64_t k = 0; k < w; k++)
                        q[k] = p[k];
                }
            }
        }
    }
}

template <typename W>
void RepeatElements(const W* s, W* t, int64_t blockNum, int64_t copyNum)
{
    for (int64_t k = 0; k < blockNum; k++) {
        const W v = s[k];
        for (int64_t d = 0; d < copyNum; d++)
            t[d] = v;
        t += copyNum;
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
            TransposeElements(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<uint8_t*>(t), rows, cols);
            break;
        case 2:
            TransposeElements(reinterpret_cast<const uint16_t*>(s), reinterpret_cast<uint16_t*>(t), rows,
                              cols);
            break;
        case 4:
            TransposeElements(reinterpret_cast<const uint32_t*>(s), reinterpret_cast<uint32_t*>(t), rows,
                              cols);
            break;
        case 8:
            TransposeElements(reinterpret_cast<const uint64_t*>(s), reinterpret_cast<uint64_t*>(t), rows,
                              cols);
            break;
        default:
            if (blockBytes % 8 == 0)
                TransposeWideBlocks(reinterpret_cast<const uint64_t*>(s), reinterpret_cast<uint64_t*>(t),
                                    rows, cols, blockBytes / 8);
            else if (blockBytes % 4 == 0)
                TransposeWideBlocks(reinterpret_cast<const uint32_t*>(s), reinterpret_cast<uint32_t*>(t),
                                    rows, cols, blockBytes / 4);
            else if (blockBytes % 2 == 0)
                TransposeWideBlocks(reinterpret_cast<const uint16_t*>(s), reinterpret_cast<uint16_t*>(t),
                                    rows, cols, blockBytes / 2);
            else
                TransposeWideBlocks(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<uint8_t*>(t), rows,
                                    cols, blockBytes);
        }
    }
}

void RepeatBlocks(const void* source, void* target, int64_t blockNum, int64_t blockBytes, int64_t copyNum)
{
    switch (blockBytes) {
    case 1:
        RepeatElements(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), blockNum, copyNum);
        return;
    case 2:
        RepeatElements(static_cast<const uint16_t*>(source), static_cast<uint16_t*>(target), blockNum,
                       copyNum);
        return;
    case 4:
        RepeatElements(static_cast<const uint32_t*>(source), static_cast<uint32_t*>(target), blockNum,
                       copyNum);
        return;
    case 8:
        RepeatElements(static_cast<const uint64_t*>(source), static_cast<uint64_t*>(target), blockNum,
                       copyNum);
        return;
    }
    const char* s = static_cast<const char*>(source);
    char* t = static_cast<char*>(target);
    for (int64_t k = 0; k < blockNum; k++, s += blockBytes) {
        for (int64_t d = 0; d < copyNum; d++, t += blockBytes)
            std::memcpy(t, s, (size_t)blockBytes);
    }
}

} // namespace vek
