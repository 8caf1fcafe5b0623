/* Transposition against the naive index computation of its layout (dimension lo moved
 * behind dimension hi) over random shapes, every dimension pair and every unit size;
 * tiles and their borders, the exchange in place, order 8, the edge and the checks. */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "ShapeReference.h"

using namespace vek;
using namespace shaperef;

namespace {

// The shape arrives by value, so the swap leaves the caller's copy alone. Exchanging 0 and 2 in
// (3, 5, 70, 2) gives (70, 5, 3, 2).
Shape Exchanged(Shape s, int i, int j)
{
    std::swap(s[i], s[j]);
    return s;
}

/* _Transpose and Transpose of a for every pair (i, j), i == j and i > j included */
void CheckEveryPair(const Shape& shape, TENSOR_DATA_TYPE type, std::mt19937& rng)
{
    const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
    XTensor* a = Make(shape, type, data);
    for (int i = 0; i < (int)shape.size(); i++) {
        for (int j = 0; j < (int)shape.size(); j++) {
            // The overload on raw bytes computes the expected result from data, not from a, so a
            // kernel that changed its input could not change the expectation with it.
            const Bytes want = Transpose(data, shape, UnitOf(type), i, j);
            XTensor* b = MakeOutput(Exchanged(shape, i, j), type);
            _Transpose(a, b, i, j);
            ASSERT_EQ(want, BytesOf(*b))
                << Describe(shape) << " unit " << UnitOf(type) << " (" << i << ", " << j << ")";
            const XTensor r = Transpose(*a, i, j);
            ASSERT_EQ(Exchanged(shape, i, j), ShapeOf(r));
            ASSERT_EQ(want, BytesOf(r));
            delete b;
        }
    }
    delete a;
}

TEST(Transpose, EveryDimensionPairMatchesTheIndexComputation)
{
    std::mt19937 rng(59);
    // Eight rounds of (order + round) % 4 use each of the four types twice per order. The lower
    // size limit above order 3 bounds the work: five in each of six dimensions is already 15625
    // elements, checked for 36 pairs.
    for (int order = 2; order <= 6; order++)
        for (int round = 0; round < 8; round++)
            CheckEveryPair(RandomShape(order, order <= 3 ? 9 : 5, rng), TYPES[(order + round) % 4], rng);
}

TEST(Transpose, LargeMatricesFullTilesAndBorders)
{
    std::mt19937 rng(61);
    // 64 and 96 divide evenly by 8, 16 and 32, while 67, 45, 33, 31 and 70 leave a remainder for
    // each, so whole blocks and left-over rows and columns both occur.
    const Shape shapes[] = {{67, 45}, {2, 64, 96}, {33, 31, 3}, {3, 5, 70, 2}};
    for (const Shape& shape : shapes)
        for (TENSOR_DATA_TYPE type : TYPES)
            CheckEveryPair(shape, type, rng);
}

/* the adjacent exchange is the true transpose, as a hand-worked case */
TEST(Transpose, AMatrixIsTransposed)
{
    // Element (r, c) moves from r * 2 + c to c * 3 + r: the 4 at (1, 1) goes from position 3 to
    // position 4.
    XTensor* a = optest::Make({3, 2}, {1, 2, 3, 4, 5, 6});
    const XTensor r = Transpose(*a, 1, 0);
    EXPECT_EQ((std::vector<float>{1, 3, 5, 2, 4, 6}), optest::Values(r));
    delete a;
}

TEST(Transpose, ExchangeInPlaceOfTwoDimensionsOfEqualSize)
{
    std::mt19937 rng(67);
    // Both exchanged dimensions have size 40, so the shape stays the same and a can be its own
    // output. The expected bytes come from data because a is overwritten.
    const Shape shape = {3, 40, 2, 40};
    const Bytes data = RandomBytes(Count(shape) * 4, rng);
    XTensor* a = Make(shape, X_FLOAT, data);
    _Transpose(a, a, 1, 3);
    EXPECT_EQ(Transpose(data, shape, 4, 1, 3), BytesOf(*a));
    delete a;
}

TEST(Transpose, OrderEightTensors)
{
    std::mt19937 rng(71);
    CheckEveryPair({2, 1, 3, 2, 1, 2, 3, 2}, X_FLOAT, rng);
}

TEST(Transpose, CopyBufferOfTheExchangeInPlaceComesFromThePoolAndGoesBack)
{
    // The matrix takes 16 * 16 * 4 = 1024 bytes. The two pools differ in their last argument
    // alone, 65536 here and 64 below, which decides whether the copy finds room.
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 1 << 16);
    const int sizes[2] = {16, 16};
    XTensor* a = NewTensor(2, sizes, X_FLOAT, 1.0F, -1, &pool);
    std::mt19937 rng(73);
    const Bytes data = RandomBytes(16 * 16 * 4, rng);
    std::memcpy(a->data, data.data(), data.size());
    // Read before the exchange, so that an equal bufUsed afterwards shows the copy's space was
    // given back.
    const uint64_t used = SettledBufUsed(pool);
    _Transpose(a, a, 0, 1);
    EXPECT_EQ(used, pool.bufUsed);
    EXPECT_EQ(Transpose(data, {16, 16}, 4, 0, 1), BytesOf(*a));
    delete a;

    XMem tiny(-1, MEM_POOL_LINEAR, 1 << 20, 1, 64);
    XTensor* b = NewTensor(2, sizes, X_FLOAT, 1.0F, -1, &tiny);
    EXPECT_EXIT(_Transpose(b, b, 0, 1), ::testing::ExitedWithCode(1), NO_BUFFER);
    delete b;
}

TEST(TransposeEdges, RecordsBothDimensions)
{
    XTensor* a = optest::Make({2, 3, 4});
    // Passing the larger dimension first shows that the edge keeps the caller's order, 2 and then
    // 0.
    const XTensor r = Transpose(*a, 2, 0);
    optest::ExpectEdge(r, S_TRANSPOSE, {a}, 2);
    optest::ExpectParamI(r, 0, 2);
    optest::ExpectParamI(r, 1, 0);
    EXPECT_EQ((Shape{4, 3, 2}), ShapeOf(r));
    delete a;
}

TEST(TransposeDeath, Checks)
{
    XTensor* a = optest::Make({2, 3});
    XTensor* b = optest::Make({3, 2});
    XTensor* flat = optest::Make({6});
    XTensor* small = optest::Make({2, 2});
    // b has the right shape for (0, 1), which leaves the index as the one thing to reject. Passing
    // a as its own output agrees in order and element count, so it gets as far as the comparison
    // of single dimensions, 2 against 3.
    errorlines::ExpectDeaths({
        {"_Transpose(a, NULL, 0, 1)", [&] { _Transpose(a, NULL, 0, 1); },
         optest::ReportAt("Transpose.cpp", "Empty tensors")},
        {"_Transpose(a, flat, 0, 1)", [&] { _Transpose(a, flat, 0, 1); },
         optest::ReportAt("Transpose.cpp", "Wrong tensor orders")},
        {"_Transpose(a, small, 0, 1)", [&] { _Transpose(a, small, 0, 1); },
         optest::ReportAt("Transpose.cpp", "Wrong tensor sizes")},
        {"_Transpose(a, b, 0, 2)", [&] { _Transpose(a, b, 0, 2); },
         optest::ReportAt("Transpose.cpp", "index of dimension is out of scope!")},
        {"_Transpose(a, b, -1, 1)", [&] { _Transpose(a, b, -1, 1); },
         optest::ReportAt("Transpose.cpp", "index of dimension is out of scope!")},
        {"_Transpose(a, a, 0, 1)", [&] { _Transpose(a, a, 0, 1); },
         optest::ReportAt("Transpose.cpp", "Wrong dimension size in transposition")},
        {"Transpose(*a, 0, 2)", [&] { Transpose(*a, 0, 2); },
         optest::ReportAt("Transpose.cpp", "index of dimension is out of scope!")},
    });
    delete a;
    delete b;
    delete flat;
    delete small;
}

} // namespace
