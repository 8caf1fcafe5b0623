#include <gtest/gtest.h>

#include <vector>

#include "IndexTestUtil.h"
#include "OpTestUtil.h"
#include "tensor/core/getandset/ConvertDataType.h"
#include "tensor/core/getandset/OnehotAndIndex.h"

using namespace vek;
using namespace optest;
using namespace indextest;

TEST(Onehot, LabelsBecomeRowsWithTwoAtTheHotColumn)
{
    support::TensorScope keep;
    XTensor* index = keep(MakeInts({3}, {2, 0, 1}));
    XTensor onehot;
    onehot = IndexToOnehot(*index, 3, 0.1F);
    ASSERT_EQ(2, onehot.order);
    EXPECT_EQ(3, onehot.dimSize[0]);
    EXPECT_EQ(3, onehot.dimSize[1]);
    EXPECT_EQ(X_FLOAT, onehot.dataType);
    // Label k of row i lands at i * 3 + k, so labels 2, 0 and 1 set elements 2, 3 and 7.
    EXPECT_EQ((std::vector<float>{0, 0, 2, 2, 0, 0, 0, 2, 0}), Values(onehot));
    /* no edge is recorded */
    EXPECT_EQ(0, onehot.income.tailNum);
    EXPECT_EQ(0, index->outgo.tailNum);
}

// The target starts full of 9, so any column the call failed to clear would show. The four labels,
// taken in flat order, set elements 3, 4, 8 and 13.
TEST(Onehot, OutputTakingFormClearsOldContentsOfAnOrderThreeTarget)
{
    support::TensorScope keep;
    XTensor* index = keep(MakeInts({2, 2}, {3, 0, 0, 1}));
    XTensor* onehot = keep(Make({2, 2, 4}, std::vector<float>(16, 9.0F)));
    _IndexToOnehot(index, onehot, 4, 0);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 2, 2, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0}), Values(*onehot));
}

TEST(Onehot, RowsBecomeTheColumnOfTheirNonZeroEntry)
{
    /* any non-zero value is hot; a row of zeros gives -1 */
    support::TensorScope keep;
    XTensor* onehot = keep(MakeInts({2, 2, 3}, {0, 0, 1, 0, 0, 0, 0, 2, 0, -5, 0, 0}));
    XTensor index;
    index = OnehotToIndex(*onehot, 3);
    ASSERT_EQ(2, index.order);
    EXPECT_EQ(X_INT, index.dataType);
    // The rows are (0, 0, 1), (0, 0, 0), (0, 2, 0) and (-5, 0, 0), which give 2, -1, 1 and 0.
    EXPECT_EQ((std::vector<int>{2, -1, 1, 0}), Ints(index));
}

// The labels use every column from 0 to 4 and repeat 3, so both ends of the range and duplicates
// are covered.
TEST(Onehot, BothWaysRoundTrip)
{
    const std::vector<int> labels = {4, 0, 3, 3, 1, 2};
    XTensor* index = MakeInts({2, 3}, labels);
    XTensor* hot = Make({2, 3, 5});
    _IndexToOnehot(index, hot, 5, 0);
    /* the float rows, read back as ints, go through the int form */
    XTensor* hotInts = MakeInts({2, 3, 5});
    // _OnehotToIndex accepts X_INT only. The hot value 2 converts exactly and stays non-zero, so
    // no label is lost.
    _ConvertDataType(hot, hotInts);
    XTensor* back = MakeInts({2, 3});
    _OnehotToIndex(hotInts, back, 5);
    EXPECT_EQ(labels, Ints(*back));
    for (XTensor* t : {index, hot, hotInts, back})
        DelTensor(t);
}

TEST(Onehot, ARowWithTwoHotEntriesIsIllegal)
{
    support::TensorScope keep;
    // Row 0 is legal with its single entry; row 1 is hot at columns 0 and 2, so the failure must
    // come from looking beyond the first row.
    XTensor* onehot = keep(MakeInts({2, 3}, {0, 1, 0, 1, 0, 1}));
    XTensor* index = keep(MakeInts({2}));
    EXPECT_EXIT(_OnehotToIndex(onehot, index, 3), ::testing::ExitedWithCode(1),
                FailError("OnehotAndIndex.cpp", "The value of onehot tensor is illegal!"));
    EXPECT_EXIT(OnehotToIndex(*onehot, 3), ::testing::ExitedWithCode(1),
                "The value of onehot tensor is illegal!");
}

TEST(Onehot, EveryLabelIsCheckedBeforeTheRowsAreWritten)
{
    // For size 3 the legal labels are 0 to 2, so these are the nearest values outside on either
    // side. -1 is also what a row of zeros yields in the other direction, so such a result cannot
    // be converted back.
    for (int bad : {3, -1}) {
        support::TensorScope keep;
        // The bad label stands between two good ones, so checking just the first or last label
        // would miss it.
        XTensor* index = keep(MakeInts({3}, {0, bad, 1}));
        EXPECT_EXIT(
            IndexToOnehot(*index, 3, 0), ::testing::ExitedWithCode(1),
            CheckError("IndicesInRange(ip, num, 0, size)", "OnehotAndIndex.cpp", "Index is out of scope!"));
    }
}

TEST(Onehot, ShapesAndTypesAreChecked)
{
    XTensor* index = MakeInts({2}, {0, 1});
    XTensor* floatIndex = Make({2});
    XTensor* hot = Make({2, 3});
    XTensor* hotInts = MakeInts({2, 3});
    XTensor* hotWide = Make({2, 4});
    // Its last dimension is the right 3, which leaves the extra order as the fault.
    XTensor* hotDeep = Make({1, 2, 3});
    // Order and last dimension fit, but it has 3 rows for 2 labels.
    XTensor* hotRows = Make({3, 3});
    const auto dies = ::testing::ExitedWithCode(1);

    EXPECT_EXIT(_IndexToOnehot(index, hotWide, 3, 0), dies,
                CheckError("onehot->GetDim(-1) == size", "OnehotAndIndex.cpp", "Illegal tensor dimension!"));
    EXPECT_EXIT(
        _IndexToOnehot(index, hotDeep, 3, 0), dies,
        CheckError("onehot->order == index->order + 1", "OnehotAndIndex.cpp", "Illegal tensor order!"));
    EXPECT_EXIT(_IndexToOnehot(floatIndex, hot, 3, 0), dies, "The index tensor must be in X_INT!");
    // The negative size gives a tensor with a null data pointer and a non-zero unitNum, the
    // combination the check refuses. A tensor with unitNum 0 would pass that check even without
    // data.
    const int headerSize[1] = {-2};
    support::TensorScope keep;
    XTensor* noData = keep(NewTensor(1, headerSize, X_INT));
    EXPECT_EXIT(
        _IndexToOnehot(noData, hot, 3, 0), dies,
        CheckError("(index->data != NULL || index->unitNum == 0)", "OnehotAndIndex.cpp", "Invalid tensors!"));
    EXPECT_EXIT(_IndexToOnehot(index, hotInts, 3, 0), dies, "The onehot tensor must be in X_FLOAT!");
    EXPECT_EXIT(
        _IndexToOnehot(index, hotRows, 3, 0), dies,
        CheckError("index->GetDim(i) == onehot->GetDim(i)", "OnehotAndIndex.cpp", "Illegal tensor order!"));
    // The returning form tests its argument itself, as the condition on index. instead of index->
    // shows, so its checks are covered separately from those of the output-taking form.
    EXPECT_EXIT(
        IndexToOnehot(*floatIndex, 3, 0), dies,
        CheckError("index.dataType == X_INT", "OnehotAndIndex.cpp", "The onehot tensor must be in X_INT!"));

    XTensor* back = MakeInts({2});
    EXPECT_EXIT(_OnehotToIndex(hot, back, 3), dies, "The onehot tensor must be in X_INT!");
    EXPECT_EXIT(_OnehotToIndex(hotInts, floatIndex, 3), dies, "The index tensor must be in X_INT!");
    // The rows are 3 wide, so a size of 4 does not match; the next case expects the same from the
    // returning form.
    EXPECT_EXIT(_OnehotToIndex(hotInts, back, 4), dies, "Illegal tensor dimension!");
    EXPECT_EXIT(OnehotToIndex(*hotInts, 4), dies,
                CheckError("onehot.GetDim(-1) == size", "OnehotAndIndex.cpp", "Illegal tensor dimension!"));
    EXPECT_EXIT(
        OnehotToIndex(*hot, 3), dies,
        CheckError("onehot.dataType == X_INT", "OnehotAndIndex.cpp", "The onehot tensor must be in X_INT!"));
    for (XTensor* t : {index, floatIndex, hot, hotInts, hotWide, hotDeep, hotRows, back})
        DelTensor(t);
}
