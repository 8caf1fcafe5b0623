/*
 * Checks the three sorting calls: _Sort, _SortMe and Sort put values in descending order along one
 * dimension and fill an integer tensor with the place each value came from. RunSort is the common
 * path; it runs the first two on equal input, compares them and returns plain vectors. These are
 * held against SortReference, against results worked out by hand or, for long lines with ties,
 * against properties a right result must have. The last two tests call the library directly, for
 * recorded edges and bad arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "IndexTestUtil.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;
using namespace indextest;

namespace {

/* lines of distinct values sorted in descending order, with their positions */
void SortReference(const std::vector<int>& shape, const std::vector<float>& a, int dim,
                   std::vector<float>& values, std::vector<int>& index)
{
    values.assign(a.size(), 0);
    index.assign(a.size(), 0);
    std::vector<int> lineShape = shape;
    // A size of 1 along dim makes the walk stop once per line, and q then runs along that line.
    // Shape {3, 4, 5} with dim 1 gives {3, 1, 5}: 15 lines of 4 items.
    lineShape[dim] = 1;
    ForEachPosition(lineShape, [&](const std::vector<int>& p) {
        std::vector<std::pair<float, int>> line;
        std::vector<int> q = p;
        for (int r = 0; r < shape[dim]; r++) {
            q[dim] = r;
            line.push_back({a[Offset(shape, q)], r});
        }
        // Only the values are compared, and std::sort promises no order among equals, so the index
        // is well defined just for distinct values.
        std::sort(line.begin(), line.end(), [](auto x, auto y) { return x.first > y.first; });
        for (int r = 0; r < shape[dim]; r++) {
            q[dim] = r;
            values[Offset(shape, q)] = line[r].first;
            index[Offset(shape, q)] = line[r].second;
        }
    });
}

// index runs parallel to values: index[i] is the place, counted from 0 within its line, where
// values[i] stood in the input.
struct Sorted {
    std::vector<float> values;
    std::vector<int> index;
};

/* _Sort into a fresh output, and _SortMe on a copy; both must agree */
Sorted RunSort(const std::vector<int>& shape, const std::vector<float>& a, int dim)
{
    XTensor* in = Make(shape, a);
    XTensor* b = Make(shape);
    XTensor* me = Make(shape, a);
    XTensor* index = MakeInts(shape);
    XTensor* indexMe = MakeInts(shape);
    _Sort(in, b, index, dim);
    _SortMe(me, indexMe, dim);
    Sorted s = {Values(*b), Ints(*index)};
    EXPECT_EQ(s.values, Values(*me));
    EXPECT_EQ(s.index, Ints(*indexMe));
    EXPECT_EQ(a, Values(*in));
    for (XTensor* t : {in, b, me, index, indexMe})
        DelTensor(t);
    return s;
}

} // namespace

TEST(Sort, SortsEveryLineAlongEachDimensionAgainstAReference)
{
    const std::vector<int> shape = {3, 4, 5};
    std::vector<float> a(60);
    // 23 and 61 share no factor and i stays below 61, so no remainder comes twice: i = 0, 1, 2
    // give 0, 23, 46, hence -15, -3.5, 8. Such halves are exact in float, so the comparison can be
    // exact too.
    for (int i = 0; i < 60; i++)
        a[i] = (float)((i * 23) % 61) * 0.5F - 15; /* distinct */
    for (int dim = 0; dim < 3; dim++) {
        Sorted want;
        SortReference(shape, a, dim, want.values, want.index);
        const Sorted got = RunSort(shape, a, dim);
        EXPECT_EQ(want.values, got.values) << "dim " << dim;
        EXPECT_EQ(want.index, got.index) << "dim " << dim;
    }
}

TEST(Sort, RowsAndColumnsOfAMatrix)
{
    const std::vector<float> m = {0, 1, 2, 3, 4, 5, 6, 7};
    const Sorted rows = RunSort({2, 4}, m, 1);
    EXPECT_EQ((std::vector<float>{3, 2, 1, 0, 7, 6, 5, 4}), rows.values);
    EXPECT_EQ((std::vector<int>{3, 2, 1, 0, 3, 2, 1, 0}), rows.index);
    // Column 0 holds 0 and 4, so the 4 from row 1 comes first; index holds row numbers here.
    const Sorted columns = RunSort({2, 4}, m, 0);
    EXPECT_EQ((std::vector<float>{4, 5, 6, 7, 0, 1, 2, 3}), columns.values);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}), columns.index);
}

TEST(Sort, EqualValuesFollowTheShortSortsRule)
{
    /* Traced by hand. A line of up to 8 items is sorted by moving the item that
     * sorts last to the end, again and again; among equal last items the first one
     * found moves. (4, 4, 4): the item at 0 goes to the end (2, 1, 0), then the item
     * now at 0 goes to position 1 (1, 2, 0). (1, 3, 1, 3): the first 1 goes to the
     * end (3 1 2 0), the 1 at position 2 stays, the first 3 goes to position 1. */
    struct TieCase {
        std::vector<int> shape;
        std::vector<float> a;
        int dim;
        std::vector<float> values;
        std::vector<int> index;
    };
    const TieCase cases[] = {
        {{1, 3}, {4, 4, 4}, 1, {4, 4, 4}, {1, 2, 0}},
        {{1, 4}, {1, 3, 1, 3}, 1, {3, 3, 1, 1}, {1, 3, 2, 0}},
        /* the same along dimension 0, two columns apart: (4, 4, 4) and (1, 3, 2) */
        {{3, 2}, {4, 1, 4, 3, 4, 2}, 0, {4, 3, 4, 2, 4, 1}, {1, 1, 2, 2, 0, 0}},
    };
    for (const TieCase& c : cases) {
        const Sorted got = RunSort(c.shape, c.a, c.dim);
        EXPECT_EQ(c.values, got.values);
        EXPECT_EQ(c.index, got.index);
    }
}

TEST(Sort, LongLinesWithTiesComeOutDescendingWithTheirPositions)
{
    /* lines past the short sort, full of equal values (and a negative zero) */
    const int n = 41;
    std::vector<float> a(2 * n);
    // Just the five values from -2 to 2 occur, so a line of 41 items must repeat them.
    for (int i = 0; i < 2 * n; i++)
        a[i] = (float)((i * 7) % 5) - 2;
    // a[1] is +0, which compares equal to -0, so the two zeros tie within row 0.
    a[3] = -0.0F;
    const Sorted got = RunSort({2, n}, a, 1);
    for (int row = 0; row < 2; row++) {
        // 41 positions, all in range and none seen twice, make the index a permutation of the
        // line. The order among ties is left open.
        std::vector<bool> seen(n, false);
        for (int r = 0; r < n; r++) {
            const int p = got.index[row * n + r];
            ASSERT_TRUE(p >= 0 && p < n);
            EXPECT_FALSE(seen[p]) << "position " << p << " twice";
            seen[p] = true;
            // Compared by bits because == takes -0 and +0 as equal and would miss a value paired
            // with the other zero's position.
            EXPECT_EQ(Bits(a[row * n + p]), Bits(got.values[row * n + r]));
            if (r > 0) {
                EXPECT_GE(got.values[row * n + r - 1], got.values[row * n + r]);
            }
        }
    }
}

TEST(Sort, RecordsTheEdgeOnBothOutputs)
{
    const int dims[2] = {2, 3};
    XTensor a(2, dims);
    const float values[6] = {1, 3, 2, 6, 5, 4};
    a.SetData(values, 6);
    XTensor b(2, dims);
    XTensor index(2, dims, X_INT);
    Sort(a, b, index, 1);
    EXPECT_EQ((std::vector<float>{3, 2, 1, 6, 5, 4}), Values(b));
    EXPECT_EQ((std::vector<int>{1, 2, 0, 0, 1, 2}), Ints(index));
    // Both outputs carry the same edge back to a, with the dimension as its one parameter; a in
    // turn lists b before index.
    for (XTensor* out : {&b, &index}) {
        EXPECT_EQ(S_SORT, out->income.typeID);
        ASSERT_EQ(1, out->income.tailNum);
        EXPECT_EQ(&a, out->income.tails[0]);
        ASSERT_EQ(1, out->income.paramNum);
        EXPECT_EQ(1, out->income.GetParamInt(0));
        EXPECT_FALSE(out->isTemporary);
    }
    ASSERT_EQ(2, a.outgo.tailNum);
    EXPECT_EQ(&b, a.outgo.tails[0]);
    EXPECT_EQ(&index, a.outgo.tails[1]);
}

TEST(Sort, ArgumentsAreChecked)
{
    XTensor* a = Make({2, 4});
    XTensor* b = Make({2, 4});
    XTensor* bWide = Make({2, 5});
    XTensor* index = MakeInts({2, 4});
    XTensor* floatIndex = Make({2, 4});
    // flatIndex has the right 8 items but one dimension, floatIndex the right shape but not the
    // integer type, wideIndex the right order but 5 columns.
    XTensor* flatIndex = MakeInts({8});
    XTensor* wideIndex = MakeInts({2, 5});
    XTensor* ints = MakeInts({2, 4});
    XTensor* ints2 = MakeInts({2, 4});
    const auto dies = ::testing::ExitedWithCode(1);

    // EXPECT_EXIT runs the call in a child process, so the tensors outlive each exit and are freed
    // at the end.
    EXPECT_EXIT(
        _Sort(a, bWide, index, 1), dies,
        CheckError("XTensor::IsSameShaped(a, b)", "Sort.cpp", "Input tensors should have the same type!"));
    EXPECT_EXIT(_Sort(a, ints, index, 1), dies, "Input tensors should have the same type!");
    EXPECT_EXIT(_Sort(a, b, index, 2), dies, "Incorrect dimension specified!");
    EXPECT_EXIT(_Sort(a, b, NULL, 1), dies,
                CheckError("(index != NULL)", "Sort.cpp", "Unmatched input tensors!"));
    EXPECT_EXIT(_Sort(a, b, flatIndex, 1), dies, "Unmatched input tensors!");
    EXPECT_EXIT(_Sort(a, b, floatIndex, 1), dies, "Wrong data type!");
    EXPECT_EXIT(_Sort(a, b, wideIndex, 1), dies,
                CheckError("(index->dimSize[i] == a->dimSize[i])", "Sort.cpp", "Unmatched input tensors!"));
    // Shapes and types agree here, so the call passes the earlier checks and is stopped by its
    // element type.
    EXPECT_EXIT(_Sort(ints, ints2, index, 1), dies, FailError("Sort.cpp", "TODO!"));
    for (XTensor* t : {a, b, bWide, index, floatIndex, flatIndex, wideIndex, ints, ints2})
        DelTensor(t);
}
