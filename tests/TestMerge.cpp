/* The tensor merge and the list merge against the naive index computation over random
 * shapes and every unit size, both paths of the list merge, the block-index table, the
 * scratch memory, the edges and the checks. */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "ShapeReference.h"
#include "tensor/core/shape/MakeMergeBlockIndex.h"
#include "tensor/core/shape/MakeSplitBlockIndex.h"

using namespace vek;
using namespace shaperef;

namespace {

/* the report of a check that failed in the file, with the message */
/* every merge (leadingDim < whereToMerge) of random shapes of orders 2 .. 6 */
TEST(TensorMerge, EveryDimensionPairMatchesTheIndexComputation)
{
    std::mt19937 rng(7);
    int checked = 0;
    // The pairs per order are 1, 3, 6, 10 and 15, so ten rounds of orders 2 to 6 make 35 * 10 =
    // 350 merges, above the 300 asked for at the end. That last check fails if the loops are cut
    // down so far that they hardly test anything.
    for (int order = 2; order <= 6; order++) {
        for (int round = 0; round < 10; round++) {
            const Shape shape = RandomShape(order, order <= 3 ? 9 : 5, rng);
            // Ten rounds step through all four types for every order; adding the order makes each
            // order start at a different type.
            const TENSOR_DATA_TYPE type = TYPES[(order + round) % 4];
            const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
            XTensor* s = Make(shape, type, data);
            for (int w = 1; w < order; w++) {
                for (int l = 0; l < w; l++) {
                    // The expected bytes come from the reference overload that works on plain
                    // bytes, a shape and a unit size, so they do not depend on the kernel under
                    // test.
                    const Bytes want = Merge(data, shape, UnitOf(type), w, l);
                    // Dimension l disappears and its size multiplies that of w: {2, 3, 4} with l =
                    // 0 and w = 2 becomes {3, 8}. The kernel checks its output against this shape,
                    // so it must be right before the call.
                    XTensor* t = MakeOutput(MergedShape(shape, w, l), type);
                    _Merge(s, t, w, l);
                    ASSERT_EQ(want, BytesOf(*t))
                        << Describe(shape) << " unit " << UnitOf(type) << " merge " << l << " into " << w;
                    // The graph form makes its own output, so its shape is compared as well as its
                    // bytes.
                    const XTensor r = Merge(*s, w, l);
                    ASSERT_EQ(ShapeOf(*t), ShapeOf(r));
                    ASSERT_EQ(want, BytesOf(r));
                    delete t;
                    checked++;
                }
            }
            delete s;
        }
    }
    EXPECT_GT(checked, 300);
}

/* shapes large enough for full tiles and their borders */
TEST(TensorMerge, LargeGridsOfSmallAndWideBlocks)
{
    std::mt19937 rng(11);
    // A merge over a dimension in between swaps a grid of blocks. {2, 70, 37, 3} with l = 1 and w
    // = 3 gives {2, 37, 210}, a 70 x 37 grid of 3-element blocks; {67, 5, 33} with l = 0 and w = 2
    // gives {5, 2211}, a 67 x 5 grid of 33-element blocks. When l is directly before w, the
    // elements keep their order in memory.
    const Shape shapes[] = {{3, 37, 70, 1}, {2, 70, 37, 3}, {67, 5, 33}, {1, 129, 2, 65}};
    for (const Shape& shape : shapes) {
        for (TENSOR_DATA_TYPE type : TYPES) {
            const Bytes data = RandomBytes(Count(shape) * UnitOf(type), rng);
            XTensor* s = Make(shape, type, data);
            for (int w = 1; w < (int)shape.size(); w++) {
                for (int l = 0; l < w; l++) {
                    XTensor* t = MakeOutput(MergedShape(shape, w, l), type);
                    _Merge(s, t, w, l);
                    ASSERT_EQ(Merge(data, shape, UnitOf(type), w, l), BytesOf(*t))
                        << Describe(shape) << " unit " << UnitOf(type) << " merge " << l << " into " << w;
                    delete t;
                }
            }
            delete s;
        }
    }
}

TEST(TensorMerge, LeadingDimensionOutsideTheOrderCountsAsZero)
{
    std::mt19937 rng(3);
    const Shape shape = {2, 3, 4};
    const Bytes data = RandomBytes(Count(shape) * 4, rng);
    XTensor* s = Make(shape, X_FLOAT, data);
    // The order is 3, so valid indices are 0 to 2: the values lie just outside and well outside on
    // both sides. Each must give the result of leadingDim 0, with dimension 0 folded into the last
    // one, 2 * 4 = 8.
    for (int l : {-1, -5, 3, 9}) {
        XTensor* t = MakeOutput({3, 8}, X_FLOAT);
        _Merge(s, t, 2, l);
        EXPECT_EQ(Merge(data, shape, 4, 2, 0), BytesOf(*t)) << "leadingDim " << l;
        delete t;
    }
    delete s;
}

TEST(TensorMerge, EmptyTensorsMoveNothing)
{
    // Here the dimension of size zero is the one merged away: 3 * 0 = 0 leaves {2, 0}. The second
    // merge folds dimension 0 instead, so the zero stays in place and the last size becomes 2 * 3
    // = 6.
    XTensor* s = optest::Make({2, 0, 3});
    XTensor* t = optest::Make({2, 0});
    _Merge(s, t, 2, 1);
    const XTensor r = Merge(*s, 2, 0);
    EXPECT_EQ((Shape{0, 6}), ShapeOf(r));
    delete s;
    delete t;
}

/* Legal shapes without elements whose sizes after the zero multiply past an int: both
   merges return before they form a product of those sizes, in the kernel and in the graph
   form (an int product there is what UBSan reports). */
TEST(TensorMerge, EmptyShapesWithLargeSizesMoveNothing)
{
    // 65536 * 65536 is 2^32, past an int, while each single size and each merged size below still
    // fits in one.
    const Shape big = {0, 65536, 65536, 2};
    support::TensorPtr s = support::Hold(optest::Make(big));
    struct Row {
        int where, leading;
        Shape target;
    };
    // The first row folds the zero into dimension 1, 0 * 65536 = 0. The second drops dimension 1
    // and makes the last size 65536 * 2 = 131072.
    for (const Row& row : std::vector<Row>{{1, 0, {0, 65536, 2}}, {3, 1, {0, 65536, 131072}}}) {
        SCOPED_TRACE(row.where);
        support::TensorPtr t = support::Hold(optest::Make(row.target));
        _Merge(s.get(), t.get(), row.where, row.leading);
        const XTensor r = Merge(*s, row.where, row.leading);
        EXPECT_EQ(row.target, ShapeOf(r));
    }

    support::TensorPtr other = support::Hold(optest::Make(big));
    // Along dimension 1 the sizes add up, 65536 + 65536 = 131072, and the other sizes stay as they
    // are.
    support::TensorPtr joined = support::Hold(optest::Make({0, 131072, 65536, 2}));
    XList pieces;
    pieces.Add(s.get());
    pieces.Add(other.get());
    _Merge(&pieces, joined.get(), 1);
    const XTensor r = Merge(pieces, 1);
    EXPECT_EQ((Shape{0, 131072, 65536, 2}), ShapeOf(r));
}

/* a merged size past an int is no size at all: the kernel reports unmatched sizes, the
   graph forms a size no tensor can have */
TEST(MergeDeath, MergedSizesPastAnInt)
{
    // Merging dimension 1 into 2 would need a size of 65536 * 65536 = 2^32.
    support::TensorPtr s = support::Hold(optest::Make({0, 65536, 65536, 2}));
    support::TensorPtr t = support::Hold(optest::Make({0, 65536, 2}));
    // 1073741824 is 2^30, so two pieces along the last dimension need 2^31, just one more than the
    // largest int. The same tensor can serve as both pieces because only the sizes matter here.
    support::TensorPtr wide = support::Hold(optest::Make({0, 2, 1073741824}));
    XList pieces;
    pieces.Add(wide.get());
    pieces.Add(wide.get());
    errorlines::ExpectDeaths({
        {"kernel", [&] { _Merge(s.get(), t.get(), 2, 1); },
         optest::ReportAt("Merge.cpp", "Unmatched tensor sizes!")},
        {"graph", [&] { Merge(*s, 2, 1); }, optest::ReportAt("Merge.cpp", "Illegal tensor size!")},
        {"list graph", [&] { Merge(pieces, 2); }, optest::ReportAt("Merge.cpp", "Illegal tensor size!")},
    });
}

TEST(TensorMerge, ScratchTableComesFromThePoolAndGoesBack)
{
    /* blocks of 512 bytes: the path through the block table */
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 1 << 16);
    // A block is the 128 floats of the last dimension, and merging 0 into 2 reorders a 4 x 3 grid
    // of them.
    const int sizes[3] = {4, 3, 128};
    XTensor* s = NewTensor(3, sizes, X_FLOAT, 1.0F, -1, &pool);
    std::mt19937 rng(5);
    const Bytes data = RandomBytes(4 * 3 * 128 * 4, rng);
    std::memcpy(s->data, data.data(), data.size());
    // The level is taken once the source exists, so a difference after the merge can only come
    // from scratch memory that the merge did not give back. The result is still alive at the
    // comparison.
    const uint64_t used = SettledBufUsed(pool);
    const XTensor r = Merge(*s, 2, 0);
    EXPECT_EQ(used, pool.bufUsed);
    EXPECT_EQ(Merge(data, {4, 3, 128}, 4, 2, 0), BytesOf(r));
    EXPECT_EQ(&pool, r.mem);
    delete s;

    // This pool differs from the first only in its last argument, 16 instead of 65536, which is
    // too little for the block table. The kernel must then stop with the pool's error rather than
    // go on without a table.
    XMem tiny(-1, MEM_POOL_LINEAR, 1 << 20, 1, 16);
    XTensor* small = NewTensor(3, sizes, X_FLOAT, 1.0F, -1, &tiny);
    XTensor* t = NewTensor2D(3, 512, X_FLOAT, -1, &tiny);
    // The call runs in a child process, so the exit does not touch the tensors of this process and
    // they are still deleted below.
    EXPECT_EXIT(_Merge(small, t, 2, 0), ::testing::ExitedWithCode(1), NO_BUFFER);
    delete small;
    delete t;
}

/* ---- the list merge ---- */

TEST(ListMerge, EveryDimensionMatchesTheIndexComputation)
{
    std::mt19937 rng(13);
    for (int order = 1; order <= 6; order++) {
        for (int round = 0; round < 6; round++) {
            const Shape shape = RandomShape(order, 4, rng);
            const TENSOR_DATA_TYPE type = TYPES[(order + round) % 4];
            // One to four pieces; a list with a single piece is legal and must come out as a plain
            // copy.
            const int count = 1 + (int)(rng() % 4);
            std::vector<Bytes> items;
            XList list;
            for (int k = 0; k < count; k++) {
                items.push_back(RandomBytes(Count(shape) * UnitOf(type), rng));
                list.Add(Make(shape, type, items.back()));
            }
            for (int w = 0; w < order; w++) {
                Shape joined;
                const Bytes want =
                    Concatenate(items, std::vector<Shape>(count, shape), UnitOf(type), w, &joined);
                XTensor* big = MakeOutput(joined, type);
                _Merge(&list, big, w);
                ASSERT_EQ(want, BytesOf(*big)) << Describe(shape) << " x " << count << " along " << w;
                const XTensor r = Merge(list, w);
                ASSERT_EQ(joined, ShapeOf(r));
                ASSERT_EQ(want, BytesOf(r));
                // Only here does big have the shape that a merge along the last dimension needs,
                // so it can be reused for the call with -1.
                if (w == order - 1) {
                    _Merge(&list, big, -1);
                    EXPECT_EQ(want, BytesOf(*big)) << "a negative whereToMerge is the last dimension";
                }
                delete big;
            }
            // GetItem returns an untyped pointer; the cast is needed for delete to run the
            // tensor's destructor.
            for (int k = 0; k < count; k++)
                delete static_cast<XTensor*>(list.GetItem(k));
        }
    }
}

/* Pieces that are views into one buffer: one after another in list order (contiguous), or
   in reverse order (not contiguous). */
class PieceViews {
  public:
    // All pieces share the one buffer, allocated before any view is made. It must not be resized
    // afterwards, as that could move it and leave the views dangling.
    PieceViews(int count, const Shape& shape, bool contiguous, std::mt19937& rng)
        : store(RandomBytes(Count(shape) * 4 * count, rng))
    {
        const size_t pieceBytes = (size_t)Count(shape) * 4;
        // The tensor is made with negated sizes and gets its data pointer by hand right after, so
        // it serves as a header over memory it does not own.
        Shape header = shape;
        for (int& s : header)
            s = -s;
        for (int k = 0; k < count; k++) {
            // With three 2 x 3 pieces of 24 bytes, the contiguous layout puts them at offsets 0,
            // 24 and 48, and the reversed one at 48, 24 and 0.
            const int slot = contiguous ? k : count - 1 - k;
            XTensor* piece = NewTensor((int)header.size(), header.data(), X_FLOAT);
            piece->data = store.data() + pieceBytes * slot;
            pieces.push_back(piece);
            // The copies are kept in list order, not in buffer order, so the expected result is
            // built the same way for both layouts.
            items.push_back(
                Bytes(store.begin() + pieceBytes * slot, store.begin() + pieceBytes * (slot + 1)));
            list.Add(piece);
        }
    }
    // The data belongs to store, so each pointer is cleared before its tensor is deleted;
    // otherwise the destructor would free memory in the middle of a vector.
    ~PieceViews()
    {
        for (XTensor* piece : pieces) {
            piece->data = NULL;
            delete piece;
        }
    }

    Bytes store;
    std::vector<XTensor*> pieces;
    std::vector<Bytes> items;
    XList list;
};

TEST(ListMerge, BothPathsAndBothLayoutsOfThePieces)
{
    std::mt19937 rng(17);
    const Shape shape = {2, 3};
    // The limit itself is the largest count on one side of the switch and limit + 1 the smallest
    // on the other, so an off-by-one in the comparison still has to give correct bytes.
    for (int count : {MERGE_LIST_2D_LIMIT, MERGE_LIST_2D_LIMIT + 1}) {
        for (bool contiguous : {true, false}) {
            PieceViews views(count, shape, contiguous, rng);
            // Along 0 the result has 2 * count rows of 3, and contiguous pieces are already in
            // their final order. Along 1 it has 2 rows of 3 * count, so the rows of the pieces
            // interleave in either layout.
            for (int w = 0; w < 2; w++) {
                Shape joined;
                const Bytes want = Concatenate(views.items, std::vector<Shape>(count, shape), 4, w, &joined);
                XTensor* big = MakeOutput(joined, X_FLOAT);
                _Merge(&views.list, big, w);
                EXPECT_EQ(want, BytesOf(*big))
                    << count << " pieces, contiguous " << contiguous << ", along " << w;
                delete big;
            }
        }
    }
}

/* count pieces (1 x 3 floats) in the pool, the last one first so that they do not follow
   one another */
std::vector<Bytes> MakePooledPieces(XMem& pool, int count, XList& list, std::mt19937& rng)
{
    std::vector<Bytes> items;
    for (int k = 0; k < count; k++) {
        XTensor* piece = NewTensor2D(1, 3, X_FLOAT, -1, &pool);
        items.push_back(RandomBytes(12, rng));
        std::memcpy(piece->data, items.back().data(), 12);
        list.Add(piece);
    }
    // Both lists are swapped alike, so that items[k] remains the content of the k-th piece in the
    // list.
    std::swap(list.items[0], list.items[count - 1]);
    std::swap(items[0], items[count - 1]);
    return items;
}

TEST(ListMerge, PackingBufferOfManyPiecesComesFromThePoolAndGoesBack)
{
    std::mt19937 rng(19);
    const int count = MERGE_LIST_2D_LIMIT + 1;
    {
        XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 1 << 16);
        XList list;
        const std::vector<Bytes> items = MakePooledPieces(pool, count, list, rng);
        // Read after the pieces are made, so that only what the merge itself takes from the buffer
        // can change it.
        const uint64_t used = SettledBufUsed(pool);
        const XTensor r = Merge(list, 1);
        EXPECT_EQ(used, pool.bufUsed);
        Shape joined;
        EXPECT_EQ(Concatenate(items, std::vector<Shape>(count, {1, 3}), 4, 1, &joined), BytesOf(r));
        EXPECT_EQ(joined, ShapeOf(r));
        // The pieces refer to the pool, so they have to go before the end of this scope destroys
        // it.
        for (int k = 0; k < count; k++)
            delete static_cast<XTensor*>(list.GetItem(k));
    }
    XMem tiny(-1, MEM_POOL_LINEAR, 1 << 20, 1, 64);
    XList list;
    // The returned copies are not needed, since the merge below is expected to exit before it
    // yields a result.
    MakePooledPieces(tiny, count, list, rng);
    EXPECT_EXIT(Merge(list, 1), ::testing::ExitedWithCode(1), NO_BUFFER);
    for (int k = 0; k < count; k++)
        delete static_cast<XTensor*>(list.GetItem(k));
}

TEST(ListMerge, OrderEightPiecesTakeBothPaths)
{
    std::mt19937 rng(23);
    // Each piece has 8 elements. Joined along dimension 3, the dimensions before it give 2 runs
    // and each piece adds 2 * 2 = 4 floats to a run; three pieces give {1, 2, 1, 6, 1, 1, 2, 1}.
    const Shape shape = {1, 2, 1, 2, 1, 1, 2, 1};
    for (int count : {3, MERGE_LIST_2D_LIMIT + 1}) {
        std::vector<Bytes> items;
        XList list;
        for (int k = 0; k < count; k++) {
            items.push_back(RandomBytes(Count(shape) * 4, rng));
            list.Add(Make(shape, X_FLOAT, items.back()));
        }
        Shape joined;
        const Bytes want = Concatenate(items, std::vector<Shape>(count, shape), 4, 3, &joined);
        const XTensor r = Merge(list, 3);
        EXPECT_EQ(want, BytesOf(r)) << count << " pieces";
        for (int k = 0; k < count; k++)
            delete static_cast<XTensor*>(list.GetItem(k));
    }
}

/* ---- the block-index table ---- */

TEST(MergeBlockIndex, EveryEntryFollowsTheFormula)
{
    struct Terms {
        int blockNum, blockNumInMerge, splitSizeInGrid, gridSize, gridNum;
    };
    // The first row gives 0, 2, 4, 1, 3, 5. The third has 7 blocks in a grid of 9, so entries 7
    // and 8 of each grid belong to no block, and its second grid starts from 9.
    for (const Terms& m :
         {Terms{6, 2, 3, 6, 1}, Terms{12, 3, 4, 12, 3}, Terms{7, 2, 3, 9, 2}, Terms{1, 1, 1, 1, 4}}) {
        // The formula never gives a negative number, so an entry still at -7 is one that was not
        // written.
        std::vector<int> index((size_t)(m.gridSize * m.gridNum), -7);
        _MakeMergeBlockIndex(index.data(), m.blockNum, m.blockNumInMerge, m.splitSizeInGrid, m.gridSize,
                             m.gridNum, -1);
        for (int g = 0; g < m.gridNum; g++)
            for (int j = 0; j < m.gridSize; j++) {
                // Each grid repeats the same pattern, shifted by its start. In the second row,
                // block 5 of the last grid is 5 / 4 + 3 * (5 % 4) + 2 * 12 = 28.
                const int want =
                    j < m.blockNum
                        ? j / m.splitSizeInGrid + m.blockNumInMerge * (j % m.splitSizeInGrid) + g * m.gridSize
                        : -7;
                EXPECT_EQ(want, index[(size_t)(g * m.gridSize + j)]) << "grid " << g << ", block " << j;
            }
    }
}

TEST(SplitBlockIndex, EveryEntryFollowsTheFormula)
{
    for (int splitNum : {1, 2, 3}) {
        for (int blockNum : {6, 7, 12}) {
            // The division rounds down: 7 blocks in 2 parts give 3. The table still has an entry
            // for each of the 7 blocks, the remainder included.
            const int blockSplitSize = blockNum / splitNum;
            std::vector<int> index((size_t)blockNum);
            _MakeSplitBlockIndex(index.data(), splitNum, blockSplitSize, blockNum, -1);
            // For 6 blocks in 2 parts the entries are 0, 3, 1, 4, 2, 5; with a single part each
            // entry is its own index.
            for (int i = 0; i < blockNum; i++)
                EXPECT_EQ(i / splitNum + blockSplitSize * (i % splitNum), index[(size_t)i]);
        }
    }
}

/* ---- edges ---- */

TEST(MergeEdges, TensorMergeRecordsWhereToMergeAndTheLeadingDimensionAsUsed)
{
    XTensor* s = optest::Make({2, 3, 4});
    const XTensor r = Merge(*s, 2, -1);
    optest::ExpectEdge(r, S_MERGE, {s}, 2);
    optest::ExpectParamI(r, 0, 2);
    // The -1 passed in is stored as 0, so whoever reads the edge later gets a usable dimension and
    // need not repeat the correction.
    optest::ExpectParamI(r, 1, 0);
    EXPECT_EQ((Shape{3, 8}), ShapeOf(r));
    delete s;
}

TEST(MergeEdges, ListMergeRecordsThePiecesInOrderAndTheDimensionUsed)
{
    XTensor* a = optest::Make({2, 3});
    XTensor* b = optest::Make({2, 3});
    XTensor* c = optest::Make({2, 3});
    XList list;
    // The list order differs from the order of creation, which shows that the edge follows the
    // list.
    list.Add(c);
    list.Add(a);
    list.Add(b);
    const XTensor r = Merge(list, -1);
    optest::ExpectEdge(r, S_MERGE_LIST, {c, a, b}, 1);
    // The -1 is stored as 1, the last dimension of an order-2 piece.
    optest::ExpectParamI(r, 0, 1);
    EXPECT_EQ((Shape{2, 9}), ShapeOf(r));

    // The overload for two tensors records the same operation id as the list merge, with its
    // arguments as the pieces.
    const XTensor r2 = Merge(*a, *b, 0);
    optest::ExpectEdge(r2, S_MERGE_LIST, {a, b}, 1);
    optest::ExpectParamI(r2, 0, 0);
    EXPECT_EQ((Shape{4, 3}), ShapeOf(r2));
    delete a;
    delete b;
    delete c;
}

/* ---- checks ---- */

TEST(MergeDeath, TensorMergeChecks)
{
    XTensor* s = optest::Make({2, 3, 4});
    XTensor* t = optest::Make({6, 4});
    // For a merge of 0 into 1 the right output is t, {6, 4}. Each of the others breaks one thing:
    // other has 20 elements instead of 24, flat has the right count but the wrong order, and wrong
    // has the right count and order but swapped sizes.
    XTensor* other = optest::Make({5, 4});
    XTensor* flat = optest::Make({24});
    XTensor* wrong = optest::Make({4, 6});
    // Each row holds a label, the call and the report it must end with. In Merge(*s, 0, -1) the -1
    // counts as 0 and equals whereToMerge, yet the range of whereToMerge is what gets reported.
    errorlines::ExpectDeaths({
        {"_Merge(s, NULL, 1, 0)", [&] { _Merge(s, NULL, 1, 0); },
         optest::ReportAt("Merge.cpp", "Invalid tensors!")},
        {"_Merge(s, other, 1, 0)", [&] { _Merge(s, other, 1, 0); },
         optest::ReportAt("Merge.cpp", "Unmatched tensors!")},
        {"_Merge(s, flat, 1, 0)", [&] { _Merge(s, flat, 1, 0); },
         optest::ReportAt("Merge.cpp", "Unmatched tensors!")},
        {"_Merge(s, t, 1, 1)", [&] { _Merge(s, t, 1, 1); },
         optest::ReportAt("Merge.cpp", "Invalid leading dimension!")},
        {"_Merge(s, t, 3, 0)", [&] { _Merge(s, t, 3, 0); },
         optest::ReportAt("Merge.cpp", "Wrong range of  whereToMerge")},
        {"_Merge(s, wrong, 1, 0)", [&] { _Merge(s, wrong, 1, 0); },
         optest::ReportAt("Merge.cpp", "Unmatched tensor sizes!")},
        {"Merge(*s, 1, 1)", [&] { Merge(*s, 1, 1); },
         optest::ReportAt("Merge.cpp", "Invalid leading dimension!")},
        {"Merge(*s, 3, 0)", [&] { Merge(*s, 3, 0); },
         optest::ReportAt("Merge.cpp", "Wrong range of  whereToMerge")},
        {"Merge(*s, 0, -1)", [&] { Merge(*s, 0, -1); },
         optest::ReportAt("Merge.cpp", "Wrong range of  whereToMerge")},
        {"_MakeMergeBlockIndex(NULL, 1, 1, 1, 1, 1, 0)",
         [&] { _MakeMergeBlockIndex(NULL, 1, 1, 1, 1, 1, 0); },
         optest::ReportAt("MakeMergeBlockIndex.cpp", "Please specify USE_CUDA and recompile the code!")},
    });
    delete s;
    delete t;
    delete other;
    delete flat;
    delete wrong;
}

TEST(MergeDeath, SparseDataIsNotLaidOutOverTheDimensions)
{
    XTensor* s = optest::MakeSparse({2, 4}, 0.5F, {{1, 2.0F}});
    // The output has the right shape for merging {2, 4}, so the sparse source is the only reason
    // left to stop.
    XTensor* t = optest::Make({8});
    EXPECT_EXIT(_Merge(s, t, 1, 0), ::testing::ExitedWithCode(1), optest::ReportAt("Merge.cpp", "TODO!"));
    delete s;
    delete t;
}

TEST(MergeDeath, ListMergeChecks)
{
    XTensor* a = optest::Make({2, 3});
    XTensor* b = optest::Make({2, 3});
    // c has as many elements as a but another shape, while d differs in the count too; both must
    // be refused as pieces next to a.
    XTensor* c = optest::Make({3, 2});
    XTensor* d = optest::Make({2, 4});
    // big fits two 2 x 3 pieces along 0. Along 1 the output would have to be {2, 6}, so the equal
    // count of 12 elements must not be enough to pass.
    XTensor* big = optest::Make({4, 3});
    XList empty;
    XList same;
    same.Add(a);
    same.Add(b);
    XList reshaped;
    reshaped.Add(a);
    reshaped.Add(c);
    XList uneven;
    uneven.Add(a);
    uneven.Add(d);
    // The cast on NULL selects the list overload, since a bare NULL names no type.
    errorlines::ExpectDeaths({
        {"_Merge((XList*)NULL, big, 0)", [&] { _Merge((XList*)NULL, big, 0); },
         optest::ReportAt("Merge.cpp", "Invalid list!")},
        {"_Merge(&empty, big, 0)", [&] { _Merge(&empty, big, 0); },
         optest::ReportAt("Merge.cpp", "Empty list!")},
        {"_Merge(&same, big, 2)", [&] { _Merge(&same, big, 2); },
         optest::ReportAt("Merge.cpp", "Wrong range of  whereToMerge")},
        {"_Merge(&uneven, big, 0)", [&] { _Merge(&uneven, big, 0); },
         optest::ReportAt("Merge.cpp", "Unmatched tensors!")},
        {"_Merge(&reshaped, big, 0)", [&] { _Merge(&reshaped, big, 0); },
         optest::ReportAt("Merge.cpp", "Unmatched tensors!")},
        {"_Merge(&same, big, 1)", [&] { _Merge(&same, big, 1); },
         optest::ReportAt("Merge.cpp", "Unmatched tensors!")},
        {"Merge(empty, 0)", [&] { Merge(empty, 0); }, optest::ReportAt("Merge.cpp", "Empty list!")},
        {"Merge(same, 2)", [&] { Merge(same, 2); },
         optest::ReportAt("Merge.cpp", "Wrong range of  whereToMerge")},
        {"Merge(*a, *c, 0)", [&] { Merge(*a, *c, 0); },
         optest::ReportAt("Merge.cpp", "The two tensors must be of the same size!")},
    });
    delete a;
    delete b;
    delete c;
    delete d;
    delete big;
}

} // namespace
