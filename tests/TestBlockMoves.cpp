/* The block moves under merge, split, transposition and unsqueeze, on data that starts
 * 4 bytes past an 8-byte boundary (as pool storage may): every block size against a
 * byte-by-byte reference, the bytes around the target untouched, and a transposition
 * and an unsqueeze of doubles that a linear pool places there. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "PlovikTensor.h"
#include "tensor/core/shape/ShapeCommon.h"

using namespace vek;

namespace {

using Bytes = std::vector<unsigned char>;

/* bytes held 4 bytes past an 8-byte boundary, with 8 guard bytes on either side */
class OddBuffer {
  public:
    explicit OddBuffer(size_t size) : words(size / 8 + 4, 0), size(size)
    {
        std::memset(words.data(), GUARD, words.size() * 8);
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words.data()) + 12; }
    Bytes Contents() { return Bytes(data(), data() + size); }
    /* the guard bytes before and after the data are as they were */
    bool GuardsKept()
    {
        const unsigned char* all = reinterpret_cast<const unsigned char*>(words.data());
        for (size_t i = 0; i < words.size() * 8; i++) {
            if ((i < 12 || i >= 12 + size) && all[i] != GUARD)
                return false;
        }
        return true;
    }

  private:
    static constexpr unsigned char GUARD = 0xA5;
    std::vector<uint64_t> words;
    size_t size;
};

Bytes RandomBytes(size_t size, std::mt19937& rng)
{
    Bytes b(size);
    for (unsigned char& c : b)
        c = (unsigned char)rng();
    return b;
}

/* block (r, c) of grid g goes to place (c, r), copied byte by byte */
Bytes ReferenceTranspose(const Bytes& s, int64_t grids, int64_t rows, int64_t cols, int64_t blockBytes)
{
    Bytes t(s.size());
    for (int64_t g = 0; g < grids; g++)
        for (int64_t r = 0; r < rows; r++)
            for (int64_t c = 0; c < cols; c++)
                for (int64_t k = 0; k < blockBytes; k++)
                    t[((g * rows * cols) + c * rows + r) * blockBytes + k] =
                        s[((g * rows * cols) + r * cols + c) * blockBytes + k];
    return t;
}

Bytes ReferenceRepeat(const Bytes& s, int64_t blocks, int64_t blockBytes, int64_t copies)
{
    Bytes t;
    for (int64_t b = 0; b < blocks; b++)
        for (int64_t d = 0; d < copies; d++)
            t.insert(t.end(), s.begin() + b * blockBytes, s.begin() + (b + 1) * blockBytes);
    return t;
}

/* every path of the moves: the element widths, the wide blocks of each word width, odd
   sizes; element tiles and their borders */
const int64_t BLOCK_BYTES[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 40, 136};

TEST(BlockMoves, TransposeBlocksOffAnEightByteBoundary)
{
    struct GridCase {
        int64_t grids, rows, cols;
    };
    const GridCase grids[] = {{1, 2, 3}, {3, 5, 7}, {1, 70, 67}, {2, 9, 4}};
    std::mt19937 rng(41);
    for (int64_t blockBytes : BLOCK_BYTES) {
        for (const GridCase& g : grids) {
            SCOPED_TRACE(testing::Message() << "block " << blockBytes << " bytes, " << g.grids << " x "
                                            << g.rows << " x " << g.cols);
            const size_t size = (size_t)(g.grids * g.rows * g.cols * blockBytes);
            const Bytes data = RandomBytes(size, rng);
            OddBuffer source(size);
            OddBuffer target(size);
            std::memcpy(source.data(), data.data(), size);
            TransposeBlocks(source.data(), target.data(), g.grids, g.rows, g.cols, blockBytes);
            EXPECT_EQ(target.Contents(), ReferenceTranspose(data, g.grids, g.rows, g.cols, blockBytes));
            EXPECT_TRUE(target.GuardsKept());
            EXPECT_EQ(source.Contents(), data);
        }
    }
}

TEST(BlockMoves, RepeatBlocksOffAnEightByteBoundary)
{
    std::mt19937 rng(43);
    for (int64_t blockBytes : BLOCK_BYTES) {
        for (int64_t blocks : {1, 5}) {
            for (int64_t copies : {1, 3, 9}) {
                SCOPED_TRACE(testing::Message() << "block " << blockBytes << " bytes, " << blocks
                                                << " blocks, " << copies << " copies");
                const Bytes data = RandomBytes((size_t)(blocks * blockBytes), rng);
                OddBuffer source(data.size());
                OddBuffer target(data.size() * copies);
                std::memcpy(source.data(), data.data(), data.size());
                RepeatBlocks(source.data(), target.data(), blocks, blockBytes, copies);
                EXPECT_EQ(target.Contents(), ReferenceRepeat(data, blocks, blockBytes, copies));
                EXPECT_TRUE(target.GuardsKept());
            }
        }
    }
}

/* a linear pool packs a one-float tensor and then doubles right after it: the doubles
   start 4 bytes past an 8-byte boundary */
TEST(BlockMoves, DoublesInAPoolAreTransposedAndRepeated)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 0);
    XTensor pad;
    InitTensor1D(&pad, 1, X_FLOAT, -1, &pool);
    XTensor a;
    InitTensor2D(&a, 3, 5, X_DOUBLE, -1, &pool);
    XTensor transposed;
    InitTensor2D(&transposed, 5, 3, X_DOUBLE, -1, &pool);
    XTensor rowsRepeated; /* [3 x 4 x 5]: blocks of a row, 40 bytes */
    InitTensor3D(&rowsRepeated, 3, 4, 5, X_DOUBLE, -1, &pool);
    XTensor eachRepeated; /* [3 x 5 x 4]: blocks of one double */
    InitTensor3D(&eachRepeated, 3, 5, 4, X_DOUBLE, -1, &pool);
    if (reinterpret_cast<uintptr_t>(a.data) % 8 == 0)
        GTEST_SKIP() << "this pool places the doubles on an 8-byte boundary";
    auto value = [](int r, int k) { return (r * 5 + k) * 1.25 - 3; };
    auto at = [](const XTensor& t, int i) {
        double v;
        std::memcpy(&v, static_cast<const char*>(t.data) + i * sizeof(double), sizeof(double));
        return v;
    };
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 5; k++) {
            const double v = value(r, k);
            std::memcpy(static_cast<char*>(a.data) + (r * 5 + k) * sizeof(double), &v, sizeof(double));
        }
    }
    _Transpose(&a, &transposed, 0, 1);
    _Unsqueeze(&a, &rowsRepeated, 1, 4);
    _Unsqueeze(&a, &eachRepeated, 2, 4);
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(at(transposed, k * 3 + r), value(r, k)) << r << " " << k;
            for (int d = 0; d < 4; d++) {
                EXPECT_EQ(at(rowsRepeated, (r * 4 + d) * 5 + k), value(r, k)) << r << " " << d << " " << k;
                EXPECT_EQ(at(eachRepeated, (r * 5 + k) * 4 + d), value(r, k)) << r << " " << k << " " << d;
            }
        }
    }
}

} // namespace
