/* Concatenation of equal and of differing shapes against the naive index computation,
 * both paths of the concatenation of differing sizes, the round-robin interleave, the
 * edges and the checks. */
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

/* count items of the shape, each with its own random size along dim (or all the same) */
struct Items {
    // The three members run in parallel: entry k of each describes the same item, its shape, its
    // bytes and its tensor.
    std::vector<Shape> shapes;
    std::vector<Bytes> data;
    // Holds bare pointers to tensors made in the constructor, which the destructor below releases.
    XList list;

    Items(const Shape& shape, int dim, int count, bool sameShape, TENSOR_DATA_TYPE type, std::mt19937& rng)
    {
        // The size along dim is drawn from 1 to 4 independently for each item, so items built with
        // sameShape false may still come out equal by chance. Shape and bytes are drawn from the
        // caller's generator, so one more draw here shifts the cases that follow.
        for (int k = 0; k < count; k++) {
            Shape s = shape;
            if (!sameShape)
                s[dim] = 1 + (int)(rng() % 4);
            shapes.push_back(s);
            data.push_back(RandomBytes(Count(s) * UnitOf(type), rng));
            list.Add(Make(s, type, data.back()));
        }
    }
    ~Items()
    {
        for (int k = 0; k < list.count; k++)
            delete static_cast<XTensor*>(list.GetItem(k));
    }
};

// One output tensor and two reference results, the joined shape and the expected bytes, serve up
// to three calls: the general form, the direct form for differing sizes, and the graph form.
TEST(Concatenate, EveryDimensionOfEqualAndDifferingShapesMatchesTheIndexComputation)
{
    std::mt19937 rng(53);
    for (int order = 1; order <= 6; order++) {
        for (int round = 0; round < 6; round++) {
            const Shape shape = RandomShape(order, 4, rng);
            // Six rounds step through the four types from a start that moves with the order, so
            // each order meets every type at least once.
            const TENSOR_DATA_TYPE type = TYPES[(order + round) % 4];
            for (int dim = 0; dim < order; dim++) {
                /* 2 or 3 items take the row copies, 9 to 12 the round-robin interleave */
                for (int count : {2 + (int)(rng() % 2), 9 + (int)(rng() % 4)}) {
                    for (bool same : {true, false}) {
                        Items items(shape, dim, count, same, type, rng);
                        Shape joined;
                        // This overload is the reference: it works on byte vectors and also writes
                        // the joined shape, which is needed to make the output tensor before the
                        // library is called.
                        const Bytes want = Concatenate(items.data, items.shapes, UnitOf(type), dim, &joined);
                        XTensor* big = MakeOutput(joined, type);
                        _Concatenate(&items.list, big, dim);
                        ASSERT_EQ(want, BytesOf(*big))
                            << Describe(shape) << " x " << count << " along " << dim;
                        if (!same) {
                            // The previous call left the right answer in big, so it is cleared
                            // first; otherwise a direct form that wrote nothing would still
                            // compare equal.
                            std::memset(big->data, 0, want.size());
                            _ConcatenateSolely(&items.list, big, dim);
                            ASSERT_EQ(want, BytesOf(*big)) << "solely, " << Describe(shape) << " x " << count;
                        }
                        // The result is declared after items and so is destroyed before the
                        // tensors it was computed from.
                        const XTensor r = Concatenate(items.list, dim);
                        ASSERT_EQ(joined, ShapeOf(r));
                        ASSERT_EQ(want, BytesOf(r));
                        delete big;
                    }
                }
            }
        }
    }
}

TEST(Concatenate, TwoTensorFormsJoinTheirPair)
{
    XTensor* a = optest::Make({2, 1}, {0, 1});
    XTensor* b = optest::Make({2, 2}, {2, 3, 4, 5});
    XTensor* t = optest::Make({2, 3});
    // Along dimension 1 the rows are joined one by one: row 0 takes 0 from a and 2, 3 from b, row
    // 1 takes 1 and then 4, 5, which gives a 2 x 3 result.
    _Concatenate(a, b, t, 1);
    EXPECT_EQ((std::vector<float>{0, 2, 3, 1, 4, 5}), optest::Values(*t));
    const XTensor r = Concatenate(*a, *b, 1);
    EXPECT_EQ((std::vector<float>{0, 2, 3, 1, 4, 5}), optest::Values(r));
    // The same tensor may stand on both sides; along dimension 0 its two rows simply follow
    // themselves.
    const XTensor r2 = Concatenate(*a, *a, 0);
    EXPECT_EQ((std::vector<float>{0, 1, 0, 1}), optest::Values(r2));
    delete a;
    delete b;
    delete t;
}

TEST(MergeBlockLists, AppendsTheNextBlockOfEverySourceRoundByRound)
{
    const char a[] = "AAaa";
    const char b[] = "Bb";
    const char c[] = "CCCccc";
    XList sources;
    sources.Add(a);
    sources.Add(b);
    sources.Add(c);
    // The sizes are per source and the count of 2 is shared. Round one takes AA, B and CCC, round
    // two aa, b and ccc, so 2 x (2 + 1 + 3) = 12 characters are written; the thirteenth stays 0
    // and ends the string for the comparison.
    int sizes[3] = {2, 1, 3};
    char target[13] = {0};
    _MergeBlockLists(&sources, sizes, 2, target, NULL);
    EXPECT_STREQ("AABCCCaabccc", target);
}

/* ---- edges ---- */

TEST(ConcatenateEdges, EqualShapesRecordTheListMergeAndOthersTheConcatenation)
{
    XTensor* a = optest::Make({2, 1});
    XTensor* b = optest::Make({2, 2});
    XTensor* c = optest::Make({2, 2});
    XList unequal;
    unequal.Add(a);
    unequal.Add(b);
    // The shapes 2 x 1 and 2 x 2 differ, so the edge is a concatenation. The two 2 x 2 tensors
    // further down give a list merge instead, although the caller uses the same function. Code
    // that walks the graph has to handle both edge types, and both carry the dimension as
    // parameter 0.
    const XTensor r = Concatenate(unequal, 1);
    optest::ExpectEdge(r, S_CONCATENATE, {a, b}, 1);
    optest::ExpectParamI(r, 0, 1);
    EXPECT_EQ((Shape{2, 3}), ShapeOf(r));

    const XTensor r2 = Concatenate(*b, *c, 0);
    optest::ExpectEdge(r2, S_MERGE_LIST, {b, c}, 1);
    optest::ExpectParamI(r2, 0, 0);
    EXPECT_EQ((Shape{4, 2}), ShapeOf(r2));

    const XTensor r3 = Concatenate(*c, *a, 1);
    optest::ExpectEdge(r3, S_CONCATENATE, {c, a}, 1);
    // The operands go first here, while r, r2 and r3 still live until the end of the test, so
    // results are also destroyed after the tensors they came from.
    delete a;
    delete b;
    delete c;
}

/* Legal shapes without elements whose sizes after the zero multiply past an int: the
   concatenation returns before it forms a product of those sizes (an int product there is
   what UBSan reports), and so does the graph form of pieces of different shapes. */
TEST(Concatenate, EmptyShapesWithLargeSizesMoveNothing)
{
    // The leading 0 makes the element count 0, yet 65536 x 65536 alone is 2^32, which no 32-bit
    // int can hold.
    support::TensorPtr a = support::Hold(optest::Make({0, 65536, 65536, 2}));
    support::TensorPtr b = support::Hold(optest::Make({0, 65536, 65536, 3}));
    support::TensorPtr big = support::Hold(optest::Make({0, 65536, 65536, 2}));
    XList same;
    same.Add(a.get());
    same.Add(a.get());
    // Along dimension 0 the joined size is 0 + 0 = 0, which matches big, so the call passes the
    // size checks without any data to move.
    _ConcatenateSolely(&same, big.get(), 0);
    XList differing;
    differing.Add(a.get());
    differing.Add(b.get());
    // Joining along the last dimension adds 2 and 3 to 5 and leaves the other sizes, the 0 among
    // them, as they were.
    const XTensor r = Concatenate(differing, 3);
    EXPECT_EQ((Shape{0, 65536, 65536, 5}), ShapeOf(r));
}

/* pieces whose sizes along the dimension add up past an int give no result */
TEST(ConcatenateDeath, JoinedSizePastAnInt)
{
    // 2^30 and 2^30 + 1 each fit in an int, but their sum 2147483649 is above INT_MAX. The leading
    // 0 keeps both tensors empty, so the test needs no large allocation.
    support::TensorPtr a = support::Hold(optest::Make({0, 2, 1073741824}));
    support::TensorPtr b = support::Hold(optest::Make({0, 2, 1073741825}));
    XList pieces;
    pieces.Add(a.get());
    pieces.Add(b.get());
    EXPECT_EXIT(Concatenate(pieces, 2), ::testing::ExitedWithCode(1),
                optest::ReportAt("Concatenate.cpp", "Illegal tensor size!"));
}

/* ---- checks ---- */

TEST(ConcatenateDeath, Checks)
{
    XTensor* a = optest::Make({2, 1});
    XTensor* b = optest::Make({2, 2});
    XTensor* v = optest::Make({2});
    XTensor* t = optest::Make({2, 3});
    XTensor* tall = optest::Make({3, 3});
    XList empty;
    XList pair;
    pair.Add(a);
    pair.Add(b);
    XList orders;
    orders.Add(a);
    orders.Add(v);
    // A missing item sits behind a good one, so the check has to look past the first entry.
    XList holed;
    holed.Add(a);
    holed.Add(NULL);
    // Every row holds a label, the call and the report it must end with. The file named in the
    // report tells which layer refuses: the last row goes through the graph form, but its column
    // counts 1 and 2 are caught in ConcatenateSolely.cpp. In the rows for size errors, tall has 3
    // rows where the pieces have 2, and b has 2 columns where 1 + 2 = 3 are needed.
    errorlines::ExpectDeaths({
        {"_ConcatenateSolely(&pair, t, 2)", [&] { _ConcatenateSolely(&pair, t, 2); },
         optest::ReportAt("ConcatenateSolely.cpp", "Illegal dimension to concatenate!")},
        {"_ConcatenateSolely(&orders, t, 1)", [&] { _ConcatenateSolely(&orders, t, 1); },
         optest::ReportAt("ConcatenateSolely.cpp", "Unmatched tensor orders!")},
        {"_ConcatenateSolely(&pair, tall, 1)", [&] { _ConcatenateSolely(&pair, tall, 1); },
         optest::ReportAt("ConcatenateSolely.cpp", "Unmatched tensor sizes!")},
        {"_ConcatenateSolely(&pair, b, 1)", [&] { _ConcatenateSolely(&pair, b, 1); },
         optest::ReportAt("ConcatenateSolely.cpp", "Unmatched tensor sizes!")},
        {"_Concatenate(&holed, t, 1)", [&] { _Concatenate(&holed, t, 1); },
         optest::ReportAt("Concatenate.cpp", "Empty input tensors!")},
        {"Concatenate(empty, 0)", [&] { Concatenate(empty, 0); },
         optest::ReportAt("Concatenate.cpp", "Empty list!")},
        {"Concatenate(holed, 0)", [&] { Concatenate(holed, 0); },
         optest::ReportAt("Concatenate.cpp", "Empty input tensors!")},
        {"Concatenate(pair, -1)", [&] { Concatenate(pair, -1); },
         optest::ReportAt("Concatenate.cpp", "Illegal dimension to concatenate!")},
        {"Concatenate(pair, 2)", [&] { Concatenate(pair, 2); },
         optest::ReportAt("Concatenate.cpp", "Illegal dimension to concatenate!")},
        {"Concatenate(orders, 0)", [&] { Concatenate(orders, 0); },
         optest::ReportAt("Concatenate.cpp", "Unmatched tensor orders!")},
        {"Concatenate(*a, *b, 0)", [&] { Concatenate(*a, *b, 0); },
         optest::ReportAt("ConcatenateSolely.cpp", "Unmatched tensor sizes!")},
    });
    delete a;
    delete b;
    delete v;
    delete t;
    delete tall;
}

} // namespace
