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

/* lines of distinct values: the k largest of each line in descending order, by
 * sorting (value, position) pairs of the line */
void TopKReference(const std::vector<int>& shape, const std::vector<float>& a, int dim, int k,
                   std::vector<float>& values, std::vector<int>& index)
{
    std::vector<int> outShape = shape;
    outShape[dim] = k;
    values.assign(a.size() / shape[dim] * k, 0);
    index.assign(values.size(), 0);
    std::vector<int> lineShape = shape;
    lineShape[dim] = 1;
    ForEachPosition(lineShape, [&](const std::vector<int>& p) {
        std::vector<std::pair<float, int>> line;
        std::vector<int> q = p;
        for (int r = 0; r < shape[dim]; r++) {
            q[dim] = r;
            line.push_back({a[Offset(shape, q)], r});
        }
        std::sort(line.begin(), line.end(), [](auto x, auto y) { return x.first > y.first; });
        for (int r = 0; r < k; r++) {
            q[dim] = r;
            values[Offset(outShape, q)] = line[r].first;
            index[Offset(outShape, q)] = line[r].second;
        }
    });
}

/* runs _TopK on a (shape) into fresh outputs filled with a marker */
void RunTopK(const std::vector<int>& shape, const std::vector<float>& a, int dim, int k,
             std::vector<float>& values, std::vector<int>& index)
{
    std::vector<int> outShape = shape;
    outShape[dim] = k;
    support::TensorScope keep;
    XTensor* in = keep(Make(shape, a));
    XTensor* b = keep(Make(outShape));
    XTensor* idx = keep(MakeInts(outShape));
    std::fill_n(static_cast<float*>(b->data), b->unitNum, -99.0F);
    std::fill_n(static_cast<int*>(idx->data), idx->unitNum, -99);
    _TopK(in, b, idx, dim, k);
    values = Values(*b);
    index = Ints(*idx);
}

} // namespace

TEST(TopK, KeepsTheKLargestOfEveryLineAlongEachDimension)
{
    const std::vector<int> shape = {3, 4, 5};
    std::vector<float> a(60);
    for (int i = 0; i < 60; i++)
        a[i] = (float)((i * 37) % 61) - 30; /* distinct: 37 is invertible modulo 61 */
    for (int dim = 0; dim < 3; dim++) {
        for (int k = 1; k <= shape[dim]; k++) {
            std::vector<float> wantValues, gotValues;
            std::vector<int> wantIndex, gotIndex;
            TopKReference(shape, a, dim, k, wantValues, wantIndex);
            RunTopK(shape, a, dim, k, gotValues, gotIndex);
            EXPECT_EQ(wantValues, gotValues) << "dim " << dim << ", k " << k;
            EXPECT_EQ(wantIndex, gotIndex) << "dim " << dim << ", k " << k;
        }
    }
}

TEST(TopK, EqualValuesFollowTheHeapsRules)
{
    struct TieCase {
        std::vector<float> line;
        int k;
        std::vector<float> values;
        std::vector<int> index;
    };
    /* Traced by hand. A pushed node equal to its parent moves above it; a full heap
     * takes a value only when it is strictly greater than the top; on equal
     * children the sift-down takes the right one. Positions past the line keep the
     * marker -99. */
    const TieCase cases[] = {
        /* (0,4) then (1,4) climbs over it; the third 4 is not greater than the top */
        {{4, 4, 4}, 2, {4, 4}, {0, 1}},
        /* heap (2,4) (0,4) (1,4): pops give 2, then 0, then 1, written from the back */
        {{4, 4, 4}, 3, {4, 4, 4}, {1, 0, 2}},
        {{4, 4, 4}, 5, {4, 4, 4, -99, -99}, {1, 0, 2, -99, -99}},
        /* the 3 replaces the 1 at the top; the later 3 does not replace the earlier one */
        {{3, 1, 3, 2, 3}, 2, {3, 3}, {2, 0}},
        {{5, 1, 9, 3}, 2, {9, 5}, {2, 0}},
    };
    for (const TieCase& c : cases) {
        std::vector<float> values;
        std::vector<int> index;
        RunTopK({1, (int)c.line.size()}, c.line, 1, c.k, values, index);
        EXPECT_EQ(c.values, values) << "k " << c.k;
        EXPECT_EQ(c.index, index) << "k " << c.k;
    }
}

TEST(TopK, RecordsTheEdgeOnBothOutputs)
{
    XTensor a(2, std::vector<int>{2, 4}.data());
    const float values[8] = {5, 1, 2, 8, 4, 3, 7, 6};
    a.SetData(values, 8);
    XTensor b(2, std::vector<int>{2, 2}.data());
    XTensor index(2, std::vector<int>{2, 2}.data(), X_INT);
    TopK(a, b, index, 1, 2);
    EXPECT_EQ((std::vector<float>{8, 5, 7, 6}), Values(b));
    EXPECT_EQ((std::vector<int>{3, 0, 2, 3}), Ints(index));
    for (XTensor* out : {&b, &index}) {
        EXPECT_EQ(S_TOPK, out->income.typeID);
        ASSERT_EQ(1, out->income.tailNum);
        EXPECT_EQ(&a, out->income.tails[0]);
        EXPECT_EQ(2, out->income.paramNum);
        EXPECT_FALSE(out->isTemporary);
    }
    EXPECT_EQ(1, b.income.GetParamInt(0));
    EXPECT_EQ(1, b.income.GetParamInt(1));
    EXPECT_EQ(2, index.income.GetParamInt(0));
    EXPECT_EQ(2, index.income.GetParamInt(1));
    ASSERT_EQ(2, a.outgo.tailNum);
    EXPECT_EQ(&b, a.outgo.tails[0]);
    EXPECT_EQ(&index, a.outgo.tails[1]);
}

TEST(TopK, ArgumentsAreChecked)
{
    XTensor* a = Make({2, 4});
    XTensor* b = Make({2, 2});
    XTensor* index = MakeInts({2, 2});
    XTensor* floatIndex = Make({2, 2});
    XTensor* b3 = Make({2, 3});
    XTensor* index3 = MakeInts({2, 3});
    XTensor* bRows = Make({3, 2});
    XTensor* b0 = Make({2, 0});
    XTensor* index0 = MakeInts({2, 0});
    XTensor* flat = Make({4});
    XTensor* ints = MakeInts({2, 4});
    const auto dies = ::testing::ExitedWithCode(1);

    EXPECT_EXIT(_TopK(a, b, NULL, 1, 2), dies,
                CheckError("(index != NULL)", "TopK.cpp", "Unmatched input tensors!"));
    EXPECT_EXIT(_TopK(a, b, index, 2, 2), dies, "Incorrect dimension specified!");
    EXPECT_EXIT(_TopK(a, b, index, -1, 2), dies, "Incorrect dimension specified!");
    EXPECT_EXIT(_TopK(a, b0, index0, 1, 0), dies, CheckError("(k >= 1)", "TopK.cpp", "Wrong size!"));
    EXPECT_EXIT(_TopK(a, flat, index, 1, 2), dies, "Unmatched input tensors!");
    EXPECT_EXIT(_TopK(a, b, floatIndex, 1, 2), dies, "Wrong data type!");
    EXPECT_EXIT(_TopK(a, b3, index, 1, 2), dies, "A too large K");
    EXPECT_EXIT(_TopK(a, b, index3, 1, 2), dies, "Wrong size!");
    EXPECT_EXIT(_TopK(a, bRows, index, 1, 2), dies, "Wrong size!");
    XTensor* intsOut = MakeInts({2, 2});
    EXPECT_EXIT(_TopK(ints, intsOut, index, 1, 2), dies, FailError("TopK.cpp", "TODO!"));
    for (XTensor* t : {a, b, index, floatIndex, b3, index3, bRows, b0, index0, flat, ints, intsOut})
        DelTensor(t);
}

/* the suite does not run this group; called, it passes with its own lines */
TEST(TopK, SelfTestGroupPassesWithItsLines)
{
    ::testing::internal::CaptureStdout();
    const bool passed = TestTopK();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(passed);
    EXPECT_EQ("[TEST TopK] get the top-k items along a given dimension\n"
              ">> case 1 passed!\n>> case 2 passed!\n>> All Passed!\n\n",
              out);
}
