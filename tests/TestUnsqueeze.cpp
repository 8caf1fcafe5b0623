/* Unsqueeze against the naive index computation over random shapes, every position of
 * the new dimension and every unit size; the edge and the checks. */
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

TEST(Unsqueeze, EveryPositionMatchesTheIndexComputation)
{
    std::mt19937 rng(79);
    const std::vector<TENSOR_DATA_TYPE> types = {X_INT8, X_FLOAT16, X_FLOAT, X_DOUBLE};
    for (int order = 1; order <= 6; order++) {
        // Eight rounds go through the four entries of TYPES twice for each order, so each order
        // meets each unit size.
        for (int round = 0; round < 8; round++) {
            const Shape shape = RandomShape(order, order <= 3 ? 7 : 4, rng);
            const TENSOR_DATA_TYPE type = TYPES[(order + round) % 4];
            const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
            XTensor* a = Make(shape, type, data);
            // The upper end is included: a tensor of order n has n + 1 places for a new dimension,
            // the last one behind all others.
            for (int dim = 0; dim <= order; dim++) {
                // One to three copies, drawn from the generator that also makes shapes and data,
                // so an extra draw here would change the cases that follow.
                const int dSize = 1 + (int)(rng() % 3);
                const Bytes want = Unsqueeze(data, shape, UnitOf(type), dim, dSize);
                XTensor* b = MakeOutput(UnsqueezedShape(shape, dim, dSize), type);
                _Unsqueeze(a, b, dim, dSize);
                ASSERT_EQ(want, BytesOf(*b))
                    << Describe(shape) << " unit " << UnitOf(type) << " at " << dim << " times " << dSize;
                const XTensor r = Unsqueeze(*a, dim, dSize);
                ASSERT_EQ(UnsqueezedShape(shape, dim, dSize), ShapeOf(r));
                ASSERT_EQ(want, BytesOf(r));
                delete b;
            }
            delete a;
        }
    }
}

/* blocks of 3 and 5 elements, so of 3 to 40 bytes, repeated many times */
TEST(Unsqueeze, WideBlocksRepeatedManyTimes)
{
    std::mt19937 rng(83);
    for (TENSOR_DATA_TYPE type : TYPES) {
        const Shape shape = {4, 3, 5};
        const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
        XTensor* a = Make(shape, type, data);
        // What gets repeated is the block behind the new dimension: 3 * 5 = 15 elements for dim 1,
        // 5 for dim 2 and a single element for dim 3.
        for (int dim = 1; dim <= 3; dim++) {
            const XTensor r = Unsqueeze(*a, dim, 17);
            EXPECT_EQ(Unsqueeze(data, shape, UnitOf(type), dim, 17), BytesOf(r)) << "unit " << UnitOf(type);
        }
        delete a;
    }
}

TEST(Unsqueeze, ZeroCopiesGiveAnEmptyResult)
{
    XTensor* a = optest::Make({2, 3}, {0, 1, 2, 3, 4, 5});
    // A size of 0 is accepted and gives a tensor without elements, whereas a negative size is
    // refused, as the checks below show.
    const XTensor r = Unsqueeze(*a, 1, 0);
    EXPECT_EQ((Shape{2, 0, 3}), ShapeOf(r));
    EXPECT_EQ(0, r.unitNum);
    delete a;
}

TEST(UnsqueezeEdges, RecordsTheDimensionAndItsSize)
{
    XTensor* a = optest::Make({2, 3});
    // Position 2 of an order 2 tensor appends the dimension at the end. The edge stores the
    // position first and the size second.
    const XTensor r = Unsqueeze(*a, 2, 4);
    optest::ExpectEdge(r, S_UNSQUEEZE, {a}, 2);
    optest::ExpectParamI(r, 0, 2);
    optest::ExpectParamI(r, 1, 4);
    EXPECT_EQ((Shape{2, 3, 4}), ShapeOf(r));
    delete a;
}

TEST(UnsqueezeDeath, Checks)
{
    XTensor* a = optest::Make({2, 3});
    XTensor* b = optest::Make({2, 2, 3});
    XTensor* flat = optest::Make({12});
    XTensor* wide = NewTensor3D(2, 2, 3, X_DOUBLE);
    // b fits dim 1 with size 2, and the other outputs miss in one respect: flat has the same 12
    // elements but order 1, wide has the shape but another type. For dim 2 the result would be (2,
    // 3, 2), again 12 elements, so comparing counts alone would accept b. Position 3 is out of
    // range because a has order 2.
    errorlines::ExpectDeaths({
        {"_Unsqueeze(a, NULL, 1, 2)", [&] { _Unsqueeze(a, NULL, 1, 2); },
         optest::ReportAt("Unsqueeze.cpp", "Empty input tensors!")},
        {"_Unsqueeze(a, flat, 1, 2)", [&] { _Unsqueeze(a, flat, 1, 2); },
         optest::ReportAt("Unsqueeze.cpp", "Unmatched tensors!")},
        {"_Unsqueeze(a, wide, 1, 2)", [&] { _Unsqueeze(a, wide, 1, 2); },
         optest::ReportAt("Unsqueeze.cpp", "Unmatched tensors!")},
        {"_Unsqueeze(a, b, 1, 3)", [&] { _Unsqueeze(a, b, 1, 3); },
         optest::ReportAt("Unsqueeze.cpp", "Unmatched tensors!")},
        {"_Unsqueeze(a, b, 2, 2)", [&] { _Unsqueeze(a, b, 2, 2); },
         optest::ReportAt("Unsqueeze.cpp", "Unmatched tensors!")},
        {"_Unsqueeze(a, b, 3, 2)", [&] { _Unsqueeze(a, b, 3, 2); },
         optest::ReportAt("Unsqueeze.cpp", "Unmatched tensors!")},
        {"Unsqueeze(*a, 3, 2)", [&] { Unsqueeze(*a, 3, 2); },
         optest::ReportAt("Unsqueeze.cpp", "Illegal dimension to unsqueeze!")},
        {"Unsqueeze(*a, -1, 2)", [&] { Unsqueeze(*a, -1, 2); },
         optest::ReportAt("Unsqueeze.cpp", "Illegal dimension to unsqueeze!")},
        {"Unsqueeze(*a, 1, -2)", [&] { Unsqueeze(*a, 1, -2); },
         optest::ReportAt("Unsqueeze.cpp", "Unmatched tensors!")},
    });
    // Position 8 is a legal place in a tensor of order 8, so the call passes the position check
    // and fails because the result would have nine dimensions.
    const int sizes[8] = {1, 1, 2, 1, 1, 1, 1, 1};
    XTensor* high = NewTensor(8, sizes);
    EXPECT_EXIT(Unsqueeze(*high, 8, 2), ::testing::ExitedWithCode(1),
                optest::ReportAt("Unsqueeze.cpp", "The result would have too many dimensions!"));
    delete a;
    delete b;
    delete flat;
    delete wide;
    delete high;
}

} // namespace
