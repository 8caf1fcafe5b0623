#include <gtest/gtest.h>

#include <vector>

#include "IndexTestUtil.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;
using namespace indextest;

TEST(Gather, PicksRowsByATensorIndexAgainstAReference)
{
    struct RowCase {
        std::vector<int> shape;
        std::vector<int> index;
    };
    const RowCase cases[] = {
        {{3, 2}, {2, 0, 2}},       /* ((1, 2), (3, 4), (5, 6)) gives rows 2, 0, 2 */
        {{4, 3}, {3, 3, 3, 0, 1}}, /* more rows out than in */
        {{2, 3, 4}, {5, 0, 2, 5}}, /* rows of the last size across the first dimension */
        {{6}, {0, 0}},             /* order 1: the one row */
    };
    for (const RowCase& c : cases) {
        std::vector<float> values;
        size_t num = 1;
        for (int size : c.shape)
            num *= size;
        for (size_t i = 0; i < num; i++)
            values.push_back((float)i + 1);
        const int rowLength = c.shape.back();
        std::vector<float> expected;
        for (int r : c.index) {
            for (int e = 0; e < rowLength; e++)
                expected.push_back(values[(size_t)r * rowLength + e]);
        }
        XTensor* s = Make(c.shape, values);
        XTensor* t = Make({(int)c.index.size(), rowLength});
        XTensor* index = MakeInts({(int)c.index.size()}, c.index);
        _Gather(s, t, index);
        EXPECT_EQ(expected, Values(*t)) << "order " << c.shape.size();
        DelTensor(s);
        DelTensor(t);
        DelTensor(index);
    }
}

TEST(Gather, MovesElementsOfOtherTypesAsBytes)
{
    XTensor* s = MakeInts({3, 2}, {1, -2, 2147483647, 4, -5, 6});
    XTensor* t = MakeInts({2, 2});
    XTensor* index = MakeInts({2}, {1, 1});
    _Gather(s, t, index);
    EXPECT_EQ((std::vector<int>{2147483647, 4, 2147483647, 4}), Ints(*t));
    DelTensor(s);
    DelTensor(t);
    DelTensor(index);
}

TEST(Gather, EveryIndexAndTheOutputSizeAreChecked)
{
    XTensor* s = Make({3, 2});
    XTensor* t = Make({3, 2});
    XTensor* ints = MakeInts({3, 2});
    XTensor* small = Make({2, 2});
    XTensor* floatIndex = Make({3});
    const auto dies = ::testing::ExitedWithCode(1);
    for (int bad : {3, -1}) {
        XTensor* index = MakeInts({3}, {0, bad, 1});
        EXPECT_EXIT(
            _Gather(s, t, index), dies,
            CheckError("IndicesInRange(ip, num, 0, GetRowNum(s))", "Gather.cpp", "Index is out of scope!"));
        DelTensor(index);
    }
    XTensor* index = MakeInts({3}, {0, 1, 2});
    EXPECT_EXIT(_Gather(s, small, index), dies,
                CheckError("((long long)num * rowLength == t->unitNum)", "Gather.cpp", "Unmatched tensors!"));
    EXPECT_EXIT(_Gather(NULL, t, index), dies, "Invalid tensors!");
    EXPECT_EXIT(_Gather(s, t, NULL), dies, "Invalid index tensors!");
    EXPECT_EXIT(_Gather(s, t, floatIndex), dies, "The index tensor must be in X_INT!");
    int dims[2] = {3, 2};
    XTensor* doubles = NewTensor(2, dims, X_DOUBLE);
    EXPECT_EXIT(_Gather(s, doubles, index), dies,
                CheckError("(s->unitSize == t->unitSize)", "Gather.cpp", "Unmatched tensors!"));
    /* int and float rows are the same size: they move as bytes */
    _Gather(s, ints, index);
    for (XTensor* x : {s, t, ints, small, floatIndex, index, doubles})
        DelTensor(x);
}
