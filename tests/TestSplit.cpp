/* The tensor split and the list split against the naive index computation over random
 * shapes and every unit size, both paths of the list split, the scratch memory, the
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

// Ascending, with 1 and n included, so the tests cover both extremes: one piece holding the whole
// dimension and n pieces of size 1. Divisors(6) is 1, 2, 3, 6.
std::vector<int> Divisors(int n)
{
    std::vector<int> d;
    for (int k = 1; k <= n; k++)
        if (n % k == 0)
            d.push_back(k);
    return d;
}

/* part k of the bytes cut into count equal parts */
Bytes Part(const Bytes& all, int count, int k)
{
    // count must divide the byte count evenly, and k runs from 0 to count - 1. Of 48 bytes in 3
    // parts, part 1 is bytes 16 to 31.
    const size_t size = all.size() / count;
    return Bytes(all.begin() + size * k, all.begin() + size * (k + 1));
}

TEST(TensorSplit, EveryDimensionAndSplitNumberMatchesTheIndexComputation)
{
    std::mt19937 rng(29);
    int checked = 0;
    for (int order = 1; order <= 6; order++) {
        for (int round = 0; round < 8; round++) {
            const Shape shape = RandomShape(order, order <= 3 ? 12 : 6, rng);
            const TENSOR_DATA_TYPE type = TYPES[(order + round) % 4];
            const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
            XTensor* s = Make(shape, type, data);
            for (int w = 0; w < order; w++) {
                for (int n : Divisors(shape[w])) {
                    // The overload that takes raw bytes is the reference; those that take tensors
                    // are under test. Bytes are compared, not floats, since random bits may form a
                    // NaN, which is unequal to itself.
                    const Bytes want = Split(data, shape, UnitOf(type), w, n);
                    XTensor* t = MakeOutput(SplitShape(shape, w, n), type);
                    _Split(s, t, w, n);
                    ASSERT_EQ(want, BytesOf(*t))
                        << Describe(shape) << " unit " << UnitOf(type) << " along " << w << " into " << n;
                    // The same split through the form that builds its own output, so the shape it
                    // derives from w and n is checked as well.
                    const XTensor r = Split(*s, w, n);
                    ASSERT_EQ(ShapeOf(*t), ShapeOf(r));
                    ASSERT_EQ(want, BytesOf(r));
                    delete t;
                    checked++;
                }
            }
            delete s;
        }
    }
    // Orders 1 to 6 with 8 rounds each give 8 * 21 = 168 dimensions to split, each with at least
    // the divisor 1. Passing 300 takes many with further divisors, so a run of trivial shapes
    // fails.
    EXPECT_GT(checked, 300);
}

TEST(TensorSplit, LargeGridsOfSmallAndWideBlocks)
{
    std::mt19937 rng(31);
    // 37 is prime and allows only 1 or 37 pieces, while 70, 36 and 66 have eight or nine divisors.
    // {37, 70} along 1 into 35, for instance, is a 37 x 35 grid of blocks of 2 units.
    const Shape shapes[] = {{37, 70}, {70, 36, 3}, {5, 66, 2, 33}};
    for (const Shape& shape : shapes) {
        for (TENSOR_DATA_TYPE type : TYPES) {
            const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
            XTensor* s = Make(shape, type, data);
            for (int w = 0; w < (int)shape.size(); w++) {
                for (int n : Divisors(shape[w])) {
                    XTensor* t = MakeOutput(SplitShape(shape, w, n), type);
                    _Split(s, t, w, n);
                    ASSERT_EQ(Split(data, shape, UnitOf(type), w, n), BytesOf(*t))
                        << Describe(shape) << " unit " << UnitOf(type) << " along " << w << " into " << n;
                    delete t;
                }
            }
            delete s;
        }
    }
}

TEST(TensorSplit, ScratchTableComesFromThePoolAndGoesBack)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 1 << 16);
    const int sizes[2] = {8, 6 * 64};
    XTensor* s = NewTensor(2, sizes, X_FLOAT, 1.0F, -1, &pool);
    std::mt19937 rng(37);
    const Bytes data = RandomBytes(8 * 6 * 64 * 4, rng);
    std::memcpy(s->data, data.data(), data.size());
    // Read after s exists and before the split, so that equality afterwards shows the split gave
    // back what it took from the pool.
    const uint64_t used = SettledBufUsed(pool);
    const XTensor r = Split(*s, 1, 6);
    EXPECT_EQ(used, pool.bufUsed);
    EXPECT_EQ(Split(data, {8, 6 * 64}, 4, 1, 6), BytesOf(r));
    delete s;

    // Differs from pool only in the last argument, 16 in place of 65536, which is too little for
    // this split, so _Split has to exit with the buffer error.
    XMem tiny(-1, MEM_POOL_LINEAR, 1 << 20, 1, 16);
    XTensor* small = NewTensor(2, sizes, X_FLOAT, 1.0F, -1, &tiny);
    const int pieces[3] = {6, 8, 64};
    XTensor* t = NewTensor(3, pieces, X_FLOAT, 1.0F, -1, &tiny);
    EXPECT_EXIT(_Split(small, t, 1, 6), ::testing::ExitedWithCode(1), NO_BUFFER);
    delete small;
    delete t;
}

/* ---- the list split ---- */

TEST(ListSplit, EveryDimensionMatchesTheIndexComputation)
{
    std::mt19937 rng(41);
    for (int order = 1; order <= 6; order++) {
        for (int round = 0; round < 6; round++) {
            const Shape shape = RandomShape(order, order <= 3 ? 8 : 4, rng);
            const TENSOR_DATA_TYPE type = TYPES[(order + round) % 4];
            const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
            XTensor* big = Make(shape, type, data);
            for (int w = 0; w < order; w++) {
                for (int n : Divisors(shape[w])) {
                    const Bytes stacked = Split(data, shape, UnitOf(type), w, n);
                    Shape pieceShape = shape;
                    // A piece keeps the order of the big tensor, unlike the tensor split, whose
                    // result gains a dimension. With w = 1 and n = 3, {4, 6} becomes three pieces
                    // of {4, 2}.
                    pieceShape[w] /= n;
                    XList smalls;
                    for (int k = 0; k < n; k++)
                        smalls.Add(MakeOutput(pieceShape, type));
                    _Split(big, &smalls, w, n);
                    for (int k = 0; k < n; k++) {
                        const XTensor* piece = static_cast<XTensor*>(smalls.GetItem(k));
                        ASSERT_EQ(Part(stacked, n, k), BytesOf(*piece))
                            << Describe(shape) << " unit " << UnitOf(type) << " along " << w << ", piece "
                            << k << " of " << n;
                        delete piece;
                    }
                }
            }
            delete big;
        }
    }
}

/* pieces that are views into one buffer, in list order (contiguous) or reversed */
class PieceViews {
  public:
    // store is sized once for all pieces, at 4 bytes per item, and must not be resized later,
    // since the pieces keep raw pointers into it.
    PieceViews(int count, const Shape& shape, bool contiguous) : store((size_t)(Count(shape) * 4 * count), 0)
    {
        const size_t pieceBytes = (size_t)Count(shape) * 4;
        Shape header = shape;
        for (int& s : header)
            s = -s;
        for (int k = 0; k < count; k++) {
            XTensor* piece = NewTensor((int)header.size(), header.data(), X_FLOAT);
            // Reversed, piece k takes slot count - 1 - k: of three pieces, piece 0 lies in slot 2
            // and piece 2 in slot 0. Each piece is still whole, but list order and memory order
            // run against each other.
            piece->data = store.data() + pieceBytes * (contiguous ? k : count - 1 - k);
            pieces.push_back(piece);
            list.Add(piece);
        }
    }
    ~PieceViews()
    {
        for (XTensor* piece : pieces) {
            // The data belongs to store, so the pointer is cleared first; delete must not find
            // memory there that the tensor does not own.
            piece->data = NULL;
            delete piece;
        }
    }

    Bytes store;
    // The same pointers as in list, kept with their type for the comparisons and for the deletion
    // in the destructor.
    std::vector<XTensor*> pieces;
    XList list;
};

TEST(ListSplit, BothPathsAndBothLayoutsOfThePieces)
{
    std::mt19937 rng(43);
    // The two counts lie on either side of the limit, so that both ways of splitting a list run.
    for (int count : {MERGE_LIST_2D_LIMIT, MERGE_LIST_2D_LIMIT + 1}) {
        for (int w = 0; w < 2; w++) {
            // Either way a piece is 2 x 3: with w = 0 the pieces lie below each other in big, with
            // w = 1 side by side.
            const Shape shape = w == 0 ? Shape{2 * count, 3} : Shape{2, 3 * count};
            const Bytes data = RandomBytes(Count(shape) * 4, rng);
            const Bytes stacked = Split(data, shape, 4, w, count);
            XTensor* big = Make(shape, X_FLOAT, data);
            for (bool contiguous : {true, false}) {
                PieceViews views(count, {2, 3}, contiguous);
                _Split(big, &views.list, w, count);
                for (int k = 0; k < count; k++)
                    ASSERT_EQ(Part(stacked, count, k), BytesOf(*views.pieces[(size_t)k]))
                        << count << " pieces, contiguous " << contiguous << ", along " << w << ", piece "
                        << k;
            }
            delete big;
        }
    }
}

TEST(ListSplit, StackingBufferOfManyPiecesComesFromThePoolAndGoesBack)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 1 << 16);
    const int count = MERGE_LIST_2D_LIMIT + 1;
    const int sizes[2] = {2, 3 * count};
    XTensor* big = NewTensor(2, sizes, X_FLOAT, 1.0F, -1, &pool);
    std::mt19937 rng(47);
    const Bytes data = RandomBytes(Count({2, 3 * count}) * 4, rng);
    std::memcpy(big->data, data.data(), data.size());
    // Pieces in reversed memory order cannot be filled as one block, and count is past the limit;
    // this is the case that needs the stacking buffer.
    PieceViews views(count, {2, 3}, false);
    const uint64_t used = SettledBufUsed(pool);
    _Split(big, &views.list, 1, count);
    EXPECT_EQ(used, pool.bufUsed);
    const Bytes stacked = Split(data, {2, 3 * count}, 4, 1, count);
    for (int k = 0; k < count; k += 341)
        EXPECT_EQ(Part(stacked, count, k), BytesOf(*views.pieces[(size_t)k])) << "piece " << k;
    delete big;

    // The last argument drops from 65536 to 64, too little for the stacking buffer.
    XMem tiny(-1, MEM_POOL_LINEAR, 1 << 20, 1, 64);
    XTensor* small = NewTensor(2, sizes, X_FLOAT, 1.0F, -1, &tiny);
    EXPECT_EXIT(_Split(small, &views.list, 1, count), ::testing::ExitedWithCode(1), NO_BUFFER);
    delete small;
}

/* ---- edges ---- */

TEST(SplitEdges, TensorSplitRecordsTheDimensionAndTheSplitNumber)
{
    XTensor* s = optest::Make({4, 6});
    // The piece number becomes the leading dimension, so {4, 6} along 1 into 3 gives {3, 4, 2}.
    // The edge's parameters are the dimension, then the split number.
    const XTensor r = Split(*s, 1, 3);
    optest::ExpectEdge(r, S_SPLIT, {s}, 2);
    optest::ExpectParamI(r, 0, 1);
    optest::ExpectParamI(r, 1, 3);
    EXPECT_EQ((Shape{3, 4, 2}), ShapeOf(r));
    delete s;
}

TEST(SplitEdges, ListSplitRecordsOneEdgePerPieceOnThePieces)
{
    XTensor* big = optest::Make({3, 2}, {0, 1, 2, 3, 4, 5});
    XTensor pieces[3];
    XList list;
    for (XTensor& p : pieces) {
        InitTensor2D(&p, 1, 2);
        list.Add(&p);
    }
    Split(*big, list, 0, 3);
    for (int i = 0; i < 3; i++) {
        const XTensor& p = pieces[i];
        EXPECT_EQ(S_SPLIT_LIST, p.income.typeID);
        ASSERT_EQ(1, p.income.tailNum);
        EXPECT_EQ(big, p.income.tails[0]);
        ASSERT_EQ(2, p.income.paramNum);
        optest::ExpectParamI(p, 0, 0);
        // The second parameter is the piece's own number, where the tensor split records the split
        // number; it tells the three edges apart.
        optest::ExpectParamI(p, 1, i);
        EXPECT_FALSE(p.isTemporary);
        EXPECT_EQ((std::vector<float>{2.0F * i, 2.0F * i + 1}), optest::Values(p));
    }
    EXPECT_EQ(3, big->outgo.tailNum);
    delete big;
}

/* ---- checks ---- */

TEST(SplitDeath, TensorSplitChecks)
{
    XTensor* s = optest::Make({4, 6});
    XTensor* t = optest::Make({2, 4, 3});
    // t is the right output for a split along 1 into 2. The next three also hold 24 items, so
    // counting items would not catch them: wrongNum fits a split into 3, wrongSize one along
    // dimension 0, and flat has too few dimensions.
    XTensor* wrongNum = optest::Make({3, 4, 2});
    XTensor* wrongSize = optest::Make({2, 2, 6});
    XTensor* flat = optest::Make({24});
    // In the last two entries, 4 pieces leave a remainder of 2 out of 6, and 0 has to be refused
    // before it can serve as a divisor.
    errorlines::ExpectDeaths({
        {"_Split(NULL, t, 1, 2)", [&] { _Split(NULL, t, 1, 2); },
         optest::ReportAt("Split.cpp", "Invalid tensors!")},
        {"_Split(s, flat, 1, 2)", [&] { _Split(s, flat, 1, 2); },
         optest::ReportAt("Split.cpp", "Unmatched tensors!")},
        {"_Split(s, wrongNum, 1, 2)", [&] { _Split(s, wrongNum, 1, 2); },
         optest::ReportAt("Split.cpp", "Incorrect tensor sizes!")},
        {"_Split(s, t, 2, 2)", [&] { _Split(s, t, 2, 2); },
         optest::ReportAt("Split.cpp", "Illegal dimension to split!")},
        {"_Split(s, wrongSize, 1, 2)", [&] { _Split(s, wrongSize, 1, 2); },
         optest::ReportAt("Split.cpp", "Unmatched tensor sizes!")},
        {"Split(*s, 2, 2)", [&] { Split(*s, 2, 2); },
         optest::ReportAt("Split.cpp", "Illegal dimension to split!")},
        {"Split(*s, -1, 2)", [&] { Split(*s, -1, 2); },
         optest::ReportAt("Split.cpp", "Illegal dimension to split!")},
        {"Split(*s, 1, 4)", [&] { Split(*s, 1, 4); },
         optest::ReportAt("Split.cpp", "The dimension cannot be splitted due to the inproper split number")},
        {"Split(*s, 1, 0)", [&] { Split(*s, 1, 0); },
         optest::ReportAt("Split.cpp", "The dimension cannot be splitted due to the inproper split number")},
    });
    delete s;
    delete t;
    delete wrongNum;
    delete wrongSize;
    delete flat;
}

TEST(SplitDeath, AnOrderEightTensorCannotGainADimension)
{
    // Dimension 0 divides evenly by 2, so only the order stands in the way: the result would have
    // nine dimensions.
    const int sizes[8] = {2, 1, 1, 1, 1, 1, 1, 2};
    XTensor* s = NewTensor(8, sizes);
    EXPECT_EXIT(Split(*s, 0, 2), ::testing::ExitedWithCode(1),
                optest::ReportAt("Split.cpp", "The result would have too many dimensions!"));
    delete s;
}

TEST(SplitDeath, ListSplitChecks)
{
    XTensor* big = optest::Make({4, 6});
    XTensor* a = optest::Make({4, 3});
    XTensor* b = optest::Make({4, 3});
    // c has the 12 items of a but another shape, and d is narrower along the split: 3 + 2 columns
    // do not make 6. Each comes second in its list, so looking at the first piece alone would not
    // catch it.
    XTensor* c = optest::Make({2, 6});
    XTensor* d = optest::Make({4, 2});
    // Its count of 0 agrees with a split number of 0, so the call gets past the count check and
    // meets the next one.
    XList empty;
    XList two;
    two.Add(a);
    two.Add(b);
    XList reshaped;
    reshaped.Add(a);
    reshaped.Add(c);
    XList uneven;
    uneven.Add(a);
    uneven.Add(d);
    // The cast picks the list overload, since a bare NULL could also stand for a tensor pointer.
    // In the last entry, 4 neither divides 6 nor matches the two pieces.
    errorlines::ExpectDeaths({
        {"_Split(big, (XList*)NULL, 1, 2)", [&] { _Split(big, (XList*)NULL, 1, 2); },
         optest::ReportAt("Split.cpp", "Invalid list!")},
        {"_Split(big, &two, 1, 3)", [&] { _Split(big, &two, 1, 3); },
         optest::ReportAt("Split.cpp", "Unmatched tensors!")},
        {"_Split(big, &empty, 1, 0)", [&] { _Split(big, &empty, 1, 0); },
         optest::ReportAt("Split.cpp", "Wrong input!")},
        {"_Split(big, &two, 2, 2)", [&] { _Split(big, &two, 2, 2); },
         optest::ReportAt("Split.cpp", "Illegal dimension to split!")},
        {"_Split(big, &uneven, 1, 2)", [&] { _Split(big, &uneven, 1, 2); },
         optest::ReportAt("Split.cpp", "Unmatched tensors!")},
        {"_Split(big, &reshaped, 1, 2)", [&] { _Split(big, &reshaped, 1, 2); },
         optest::ReportAt("Split.cpp", "Unmatched tensors!")},
        {"Split(*big, two, 2, 2)", [&] { Split(*big, two, 2, 2); },
         optest::ReportAt("Split.cpp", "Illegal dimension to split!")},
        {"Split(*big, two, 1, 4)", [&] { Split(*big, two, 1, 4); },
         optest::ReportAt("Split.cpp", "Wrong splitNum!")},
    });
    // a sits in three lists but is freed just once, here.
    delete big;
    delete a;
    delete b;
    delete c;
    delete d;
}

} // namespace
