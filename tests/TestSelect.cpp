/*
 * Checks cutting the half-open range [low, high) out of one dimension of a tensor, both into a
 * tensor the caller supplies and as a returned tensor. Valid cuts are compared with a
 * position-by-position reference, and the returned form is checked for its recorded edge. The two
 * forms treat an empty range differently: the first leaves its output alone, the second exits. The
 * last test drives the argument checks of both forms through death tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "IndexTestUtil.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;
using namespace indextest;

namespace {

// One cut: positions low up to but not including high along dim, so the output has high - low
// positions there.
struct RangeCase {
    int dim;
    int low;
    int high;
};

} // namespace

TEST(SelectRange, CutsARangeOfEachDimensionAgainstAReference)
{
    const std::vector<int> shape = {3, 4, 5};
    std::vector<float> values(60);
    // Each element has its own value, so one read from a wrong offset shows up.
    for (int i = 0; i < 60; i++)
        values[i] = (float)i * 1.5F - 20;
    const RangeCase cases[] = {{0, 0, 3}, {0, 2, 3}, {1, 1, 3}, {1, 0, 1}, {2, 3, 5}, {2, 0, 5}, {2, 4, 5}};
    for (const RangeCase& c : cases) {
        support::TensorScope keep;
        XTensor* a = keep(Make(shape, values));
        std::vector<int> outShape = shape;
        outShape[c.dim] = c.high - c.low;
        std::vector<float> expected;
        // Each output position is moved by low along dim and looked up in the source. For {1, 1,
        // 3}, output (0, 0, 0) reads source (0, 1, 0), which is offset 5 with value 5 * 1.5 - 20 =
        // -12.5.
        ForEachPosition(outShape, [&](const std::vector<int>& p) {
            std::vector<int> q = p;
            q[c.dim] += c.low;
            expected.push_back(values[Offset(shape, q)]);
        });

        XTensor* out = keep(Make(outShape));
        _SelectRange(a, out, c.dim, c.low, c.high);
        EXPECT_EQ(expected, Values(*out)) << "dim " << c.dim << " [" << c.low << ", " << c.high << ")";
        // Assigning to a default-built tensor also exercises the assignment of a returned result.
        XTensor result;
        result = SelectRange(*a, c.dim, c.low, c.high);
        EXPECT_EQ(expected, Values(result));
        ASSERT_EQ(3, result.order);
        EXPECT_EQ(c.high - c.low, result.dimSize[c.dim]);
    }
}

TEST(SelectRange, RecordsGSelectWithDimLowAndHigh)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 4}, {0, 1, 2, 3, 4, 5, 6, 7}));
    // Columns 1 and 2 are cut from the rows 0..3 and 4..7.
    XTensor c = SelectRange(*a, 1, 1, 3);
    EXPECT_EQ((std::vector<float>{1, 2, 5, 6}), Values(c));
    // One input and three parameters, in the order dim, low, high.
    ExpectEdge(c, G_SELECT, {a}, 3);
    ExpectParamI(c, 0, 1);
    ExpectParamI(c, 1, 1);
    ExpectParamI(c, 2, 3);
}

TEST(SelectRange, MovesElementsOfAnyTypeAsBytes)
{
    support::TensorScope keep;
    // A detour through float would turn 2147483647 into 2147483648. The smallest int is written as
    // a difference because 2147483648 itself does not fit an int.
    XTensor* a = keep(MakeInts({2, 3}, {-1, 2147483647, 5, 6, -2147483647 - 1, 8}));
    XTensor* c = keep(MakeInts({2, 2}));
    _SelectRange(a, c, 1, 1, 3);
    EXPECT_EQ((std::vector<int>{2147483647, 5, -2147483647 - 1, 8}), Ints(*c));
}

TEST(SelectRange, AnEmptyRangeLeavesTheOutputAlone)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 4}, {0, 1, 2, 3, 4, 5, 6, 7}));
    XTensor* c = keep(Make({2, 2}, {9, 9, 9, 9}));
    // Here high - low is 0 and then -2 while c has 2 columns, so the empty range must be noticed
    // before the output size is compared.
    _SelectRange(a, c, 1, 2, 2);
    _SelectRange(a, c, 1, 3, 1);
    EXPECT_EQ((std::vector<float>{9, 9, 9, 9}), Values(*c));
    EXPECT_EXIT(SelectRange(*a, 1, 2, 2), ::testing::ExitedWithCode(1),
                CheckError("low < high", "Select.cpp", "Illegal range specified!"));
}

TEST(SelectRange, RangesShapesAndTypesAreChecked)
{
    // These tensors are freed by hand at the end. Each death test runs its call in a child
    // process, so an exit there leaves them usable for the next one.
    XTensor* a = Make({2, 4});
    XTensor* c = Make({2, 2});
    XTensor* wide = Make({2, 3});
    XTensor* rows = Make({3, 2});
    XTensor* flat = Make({4});
    XTensor* ints = MakeInts({2, 2});
    const auto dies = ::testing::ExitedWithCode(1);
    const std::string range = "Illegal range specified!";

    EXPECT_EXIT(_SelectRange(NULL, c, 1, 0, 2), dies,
                CheckError("a != NULL && c != NULL", "Select.cpp", "empty tensors!"));
    EXPECT_EXIT(_SelectRange(a, flat, 1, 0, 2), dies, "The input and output tensors must in the same order!");
    EXPECT_EXIT(_SelectRange(a, c, 2, 0, 2), dies, "The input dimension is out of bounds!");
    EXPECT_EXIT(_SelectRange(a, ints, 1, 0, 2), dies, "The tensor must be of the same data type!");
    // Both this range and [3, 5) have length 2, the width of c, so the bounds are the only thing
    // wrong.
    EXPECT_EXIT(_SelectRange(a, c, 1, -1, 1), dies,
                CheckError("low >= 0 && low < a->dimSize[dim]", "Select.cpp", range));
    EXPECT_EXIT(_SelectRange(a, c, 1, 3, 5), dies,
                CheckError("high > 0 && high <= a->dimSize[dim]", "Select.cpp", range));
    /* the output must have high - low positions along dim, and a's sizes elsewhere */
    EXPECT_EXIT(_SelectRange(a, wide, 1, 0, 2), dies,
                CheckError("(c->dimSize[dim] == high - low)", "Select.cpp",
                           "The size of the dimensions should be same!"));
    // The width is right here, but there are 3 rows against the 2 of a.
    EXPECT_EXIT(_SelectRange(a, rows, 1, 0, 2), dies, "The size of the dimensions should be same!");

    EXPECT_EXIT(
        SelectRange(*a, -1, 0, 1), dies,
        CheckError("dim >= 0 && dim < a.order", "Select.cpp", "The input dimension is out of bounds!"));
    // A low equal to the size 4 is the first one past the end.
    EXPECT_EXIT(SelectRange(*a, 1, 4, 5), dies,
                CheckError("low >= 0 && low < a.dimSize[dim]", "Select.cpp", range));
    EXPECT_EXIT(SelectRange(*a, 1, 0, 5), dies,
                CheckError("high > 0 && high <= a.dimSize[dim]", "Select.cpp", range));
    for (XTensor* t : {a, c, wide, rows, flat, ints})
        DelTensor(t);
}
