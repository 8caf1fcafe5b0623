/* Squeeze in its three forms and reshape: sizes, values, the edges and the checks. */
#include <gtest/gtest.h>

#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "ShapeReference.h"

using namespace vek;
using shaperef::Shape;
using shaperef::ShapeOf;

namespace {

// -1 drops all dimensions of size 1; another number drops that one dimension if its size is 1 and
// otherwise changes nothing, as {1, 3, 1} at 1 shows. Dropping all of {1, 1, 1} leaves order 0
// with its one value, and a dimension of size 0 stays.
TEST(Squeeze, DropsTheSize1DimensionsAskedFor)
{
    struct Case {
        Shape shape;
        int leadingDim;
        Shape squeezed;
    };
    const Case cases[] = {
        {{1, 3, 1}, -1, {3}}, {{1, 3, 1}, 0, {3, 1}}, {{1, 3, 1}, 2, {1, 3}},  {{1, 3, 1}, 1, {1, 3, 1}},
        {{1, 1, 1}, -1, {}},  {{2, 3}, -1, {2, 3}},   {{0, 1, 3}, -1, {0, 3}}, {{1, 0}, 1, {1, 0}},
    };
    for (const Case& c : cases) {
        // The count is 0 for the shapes with a zero size, so those cases compare shapes and empty
        // value lists.
        const int n = (int)shaperef::Count(c.shape);
        std::vector<float> values;
        for (int i = 0; i < n; i++)
            values.push_back(0.5F * i - 1);
        XTensor* source = optest::Make(c.shape, values);
        // The target starts with the unsqueezed shape, which _Squeeze requires, and takes the
        // squeezed one during the call.
        XTensor* target = optest::Make(c.shape);
        XTensor* me = optest::Make(c.shape, values);
        _Squeeze(source, target, c.leadingDim);
        _SqueezeMe(me, c.leadingDim);
        const XTensor r = Squeeze(*source, c.leadingDim);
        // The casts give the list one element type, which the loop needs to deduce it.
        for (const XTensor* t : {(const XTensor*)target, (const XTensor*)me, &r}) {
            EXPECT_EQ(c.squeezed, ShapeOf(*t)) << shaperef::Describe(c.shape) << " at " << c.leadingDim;
            EXPECT_EQ(values, optest::Values(*t));
        }
        EXPECT_EQ((Shape(c.shape)), ShapeOf(*source)) << "the source keeps its shape";
        optest::ExpectEdge(r, S_SQUEEZE, {source}, 0);
        delete source;
        delete target;
        delete me;
    }
}

TEST(Reshape, CopiesTheValuesUnderNewSizes)
{
    XTensor* s = optest::Make({2, 3}, {0, 1, 2, 3, 4, 5});
    int sizes[2] = {3, 2};
    const XTensor r = Reshape(*s, 2, sizes);
    EXPECT_EQ((Shape{3, 2}), ShapeOf(r));
    EXPECT_EQ(optest::Values(*s), optest::Values(r));
    // The result has its own data, so later changes to one tensor do not reach the other.
    EXPECT_NE(s->data, r.data);
    optest::ExpectEdge(r, S_RESHAPE, {s}, 0);

    // The sign of a size is dropped: -3 counts as 3, so the element count still matches.
    int negative[2] = {-3, 2};
    const XTensor r2 = Reshape(*s, 2, negative);
    EXPECT_EQ((Shape{3, 2}), ShapeOf(r2));
    EXPECT_EQ(optest::Values(*s), optest::Values(r2));

    int flat[1] = {6};
    const XTensor r3 = Reshape(*s, 1, flat);
    EXPECT_EQ((Shape{6}), ShapeOf(r3));
    EXPECT_EQ((Shape{2, 3}), ShapeOf(*s));
    delete s;
}

// Both shapes multiply out to 0 elements, so the size check passes although the orders differ.
TEST(Reshape, AnEmptyTensorTakesAnotherEmptyShape)
{
    XTensor* s = optest::Make({2, 0});
    int sizes[3] = {0, 5, 1};
    const XTensor r = Reshape(*s, 3, sizes);
    EXPECT_EQ((Shape{0, 5, 1}), ShapeOf(r));
    delete s;
}

TEST(SqueezeDeath, Checks)
{
    XTensor* a = optest::Make({1, 3});
    XTensor* b = optest::Make({3, 1});
    // a and b both hold 3 elements and are still refused: the sizes have to agree dimension by
    // dimension. For an order of 2, dimension 2 is one too far, and -2 has no meaning as -1 does.
    errorlines::ExpectDeaths({
        {"_Squeeze(a, b, -1)", [&] { _Squeeze(a, b, -1); },
         optest::ReportAt("Squeeze.cpp", "The source and target tensor must be of the same size!")},
        {"_Squeeze(a, NULL, -1)", [&] { _Squeeze(a, NULL, -1); },
         optest::ReportAt("Squeeze.cpp", "The source and target tensor must be of the same size!")},
        {"_SqueezeMe(a, 2)", [&] { _SqueezeMe(a, 2); },
         optest::ReportAt("Squeeze.cpp", "Wrong leading dimension")},
        {"Squeeze(*a, -2)", [&] { Squeeze(*a, -2); },
         optest::ReportAt("Squeeze.cpp", "Wrong leading dimension")},
    });
    // 2 x 2 asks for 4 elements where a has 3.
    int sizes[2] = {2, 2};
    EXPECT_EXIT(Reshape(*a, 2, sizes), ::testing::ExitedWithCode(1),
                optest::ReportAt("XTensor.cpp", "Wrong size found when we reshape the tensor!"));
    delete a;
    delete b;
}

} // namespace
