/*
 * Runs the elementwise multiplication and division through one table of function pointers, so that
 * most cases are written once and checked on both. The kernels compute c = a op b + alpha * c, and
 * operands that are shorter along the leading dimension are repeated cyclically. Expected values
 * come from plain loops over the table's own op and are often compared bit by bit. The graph forms
 * are checked for their result and for the edge they record, and the death tests pair each refused
 * call with its message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/* the multiplication and the division are twins; each case runs on both */
struct Twin {
    const char* name;
    // The arguments are a, b, the output c, alpha and the leading dimension. The in-place form has
    // no separate output: its first tensor is both operand and result.
    void (*kernel)(const XTensor*, const XTensor*, XTensor*, float, int);
    void (*inPlace)(XTensor*, const XTensor*, float, int);
    XTensor (*graph)(const XTensor&, const XTensor&, float, int);
    // id is the operation expected on the edge of the graph form, and file is the source name
    // expected in the error reports.
    int id;
    float (*op)(float, float);
    const char* file;
};

const Twin kTwins[] = {
    {"Multiply", _Multiply, _MultiplyMe, Multiply, M_MULTIPLY, [](float x, float y) { return x * y; },
     "Multiply.cpp"},
    {"Div", _Div, _DivMe, Div, M_DIV, [](float x, float y) { return x / y; }, "Div.cpp"},
};

} // namespace

TEST(Multiply, EqualSizesAgainstAReferenceLoop)
{
    const std::vector<float> av = {1.5F, -2, 0.25F, 3, -0.0F, 7};
    const std::vector<float> bv = {0.5F, 4, -0.125F, 0.3F, 2, -7};
    const std::vector<float> old = {1, 2, 3, -4, 5, 0.1F};
    for (const Twin& t : kTwins) {
        for (float alpha : {0.0F, 2.0F, -0.5F}) {
            support::TensorScope keep;
            XTensor* a = keep(Make({2, 3}, av));
            XTensor* b = keep(Make({2, 3}, bv));
            XTensor* c = keep(Make({2, 3}, old));
            std::vector<float> expected(av.size());
            // With alpha 0 the second term must be left out, not added as zero. -0 * 2 is -0, but
            // adding 0 * 5 turns it into +0, and the comparison of bits tells the two apart.
            for (size_t i = 0; i < av.size(); i++)
                expected[i] = alpha == 0 ? t.op(av[i], bv[i]) : t.op(av[i], bv[i]) + alpha * old[i];
            t.kernel(a, b, c, alpha, 0);
            EXPECT_EQ(Bits(expected), BitValues(*c)) << t.name << " alpha " << alpha;
            // With equal sizes the leading dimension makes no difference. A fresh output is needed
            // because c has been overwritten.
            XTensor* d = keep(Make({2, 3}, old));
            t.kernel(a, b, d, alpha, 1);
            EXPECT_EQ(Bits(expected), BitValues(*d)) << t.name << " leadingDim 1";
            // c is now operand, second operand and output at once, so each element must be read
            // before it is written. expected holds the present values of c and is updated from
            // itself in the same way.
            t.inPlace(c, c, alpha, 0);
            for (size_t i = 0; i < av.size(); i++)
                expected[i] = t.op(expected[i], expected[i]) + alpha * expected[i];
            EXPECT_EQ(Bits(expected), BitValues(*c)) << t.name << " in place";
        }
    }
}

TEST(Multiply, AlphaZeroOnEqualSizesNeverReadsTheOldOutput)
{
    for (const Twin& t : kTwins) {
        support::TensorScope keep;
        XTensor* a = keep(Make({4}, {1, 2, 3, 4}));
        XTensor* b = keep(Make({4}, {2, 2, 2, 2}));
        // 0 * NaN and 0 * infinity are both NaN, so any use of the old output would show in the
        // result.
        XTensor* c = keep(Make({4}, {kNaN, kInf, -kInf, kNaN}));
        t.kernel(a, b, c, 0, 0);
        std::vector<float> expected;
        for (float x : {1.0F, 2.0F, 3.0F, 4.0F})
            expected.push_back(t.op(x, 2));
        EXPECT_EQ(expected, Values(*c)) << t.name;
    }
}

TEST(Div, AZeroDivisorGivesIEEEResultsWithoutAMessage)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({3}, {1, -1, 0}));
    XTensor* b = keep(Make({3}, {0, 0, 0}));
    XTensor* c = keep(Make({3}));
    _Div(a, b, c, 0, 0);
    EXPECT_EQ(kInf, Values(*c)[0]);
    EXPECT_EQ(-kInf, Values(*c)[1]);
    // NaN is not equal to itself, so 0 / 0 needs isnan where the two infinities can be compared
    // directly.
    EXPECT_TRUE(std::isnan(Values(*c)[2]));
}

/* a (2, 1, 3) and b (2, 2, 3) into c (2, 4, 3) along dimension 1: position j of c uses
 * a's slice 0 and b's slice j mod 2 */
TEST(Multiply, CyclicAlongTheLeadingDimension)
{
    std::vector<float> av(6), bv(12), old(24);
    for (int i = 0; i < 6; i++)
        av[i] = 1.0F + i;
    // The values run from -1.5 to 4 and reach 0 at i = 3, so the division also meets a zero
    // divisor here and gives infinity.
    for (int i = 0; i < 12; i++)
        bv[i] = 0.5F * (i + 1) - 2;
    for (int i = 0; i < 24; i++)
        old[i] = 0.25F * i;
    for (const Twin& t : kTwins) {
        for (float alpha : {0.5F, 0.0F}) {
            support::TensorScope keep;
            XTensor* a = keep(Make({2, 1, 3}, av));
            XTensor* b = keep(Make({2, 2, 3}, bv));
            XTensor* c = keep(Make({2, 4, 3}, old));
            std::vector<float> expected(24);
            for (int k = 0; k < 2; k++)
                for (int j = 0; j < 4; j++)
                    for (int e = 0; e < 3; e++) {
                        // For k = 1, j = 3, e = 2 the output index is (4 + 3) * 3 + 2 = 23, built
                        // from av[5] and bv[(2 + 1) * 3 + 2] = bv[11].
                        const int ci = (k * 4 + j) * 3 + e;
                        expected[ci] = t.op(av[k * 3 + e], bv[(k * 2 + j % 2) * 3 + e]) + alpha * old[ci];
                    }
            t.kernel(a, b, c, alpha, 1);
            EXPECT_EQ(Bits(expected), BitValues(*c)) << t.name << " alpha " << alpha;
        }
    }
}

TEST(Multiply, CyclicCaseReadsTheOldOutputAlsoWithAlphaZero)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({1, 2}, {1, 2}));
    XTensor* b = keep(Make({2, 2}, {1, 1, 1, 1}));
    // a has a single row, which serves both rows of c. Where c was 0 the results are 2 * 1 = 2 and
    // 1 * 1 = 1. Where it was NaN, the term 0 * NaN makes the result NaN, unlike the case of equal
    // sizes.
    XTensor* c = keep(Make({2, 2}, {kNaN, 0, 0, kNaN}));
    _Multiply(a, b, c, 0, 0);
    std::vector<float> v = Values(*c);
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(2, v[1]);
    EXPECT_EQ(1, v[2]);
    EXPECT_TRUE(std::isnan(v[3]));
}

TEST(Multiply, AnOperandWithoutElementsAlongTheLeadingDimensionDoesNoWork)
{
    support::TensorScope keep;
    // With size 0 along dimension 1 there is no slice to repeat, and j mod 0 has no meaning, so c
    // must keep its fives.
    XTensor* a = keep(Make({2, 0, 3}));
    XTensor* b = keep(Make({2, 4, 3}));
    XTensor* c = keep(Make({2, 4, 3}));
    c->SetData(std::vector<float>(24, 5.0F).data(), 24);
    _Multiply(a, b, c, 1, 1);
    _Div(a, b, c, 1, 1);
    EXPECT_EQ(std::vector<float>(24, 5.0F), Values(*c));
}

TEST(Multiply, GraphFormComputesWithoutAlphaAndRecordsAlphaThenLeadingDim)
{
    for (const Twin& t : kTwins) {
        support::TensorScope keep;
        XTensor* a = keep(Make({2, 2}, {1, 2, 3, 4}));
        XTensor* b = keep(Make({2, 2}, {4, 2, 8, 0.5F}));
        {
            // alpha is 2, yet the result is the plain product or quotient, since a new tensor has
            // no old value to add. alpha is only recorded. The inner block ends the life of both
            // results before keep frees their operands.
            XTensor r = t.graph(*a, *b, 2, 0);
            std::vector<float> expected;
            for (int i = 0; i < 4; i++)
                expected.push_back(t.op(Values(*a)[i], Values(*b)[i]));
            EXPECT_EQ(expected, Values(r)) << t.name;
            ExpectEdge(r, t.id, {a, b}, 2);
            ExpectParamF(r, 0, 2);
            ExpectParamI(r, 1, 0);

            XTensor s = t.graph(*a, *b, 0, 1);
            EXPECT_EQ(expected, Values(s)) << t.name;
            ExpectParamF(s, 0, 0);
            ExpectParamI(s, 1, 1);
        }
    }
}

TEST(MultiplyDeathTest, ChecksInOrder)
{
    support::TensorScope keep;
    // big has 12 elements against 6 and fails the first check. flat has 6 and passes it, but has
    // the wrong order. wide has 8 and the right order, so only its size 4 in dimension 1 is wrong.
    XTensor* a = keep(Make({2, 3}));
    XTensor* big = keep(Make({4, 3}));
    XTensor* wide = keep(Make({2, 4}));
    XTensor* flat = keep(Make({6}));
    XTensor* other = keep(Make({4, 5}));
    XTensor* ints = keep(NewTensor(2, a->dimSize, X_INT));
    XTensor* sparse = keep(MakeSparse({2, 3}, 0.5F, {}));
    XTensor* bytes = keep(NewTensor(2, a->dimSize, X_INT8));
    for (const Twin& t : kTwins) {
        const std::string file = t.file;
        EXPECT_EXIT(t.kernel(big, a, a, 0, 0), ::testing::ExitedWithCode(1),
                    CheckError("(a->unitNum <= c->unitNum && b->unitNum <= c->unitNum)", file,
                               "Unmatched tensors in multiplication!"));
        EXPECT_EXIT(t.kernel(a, flat, a, 0, 0), ::testing::ExitedWithCode(1),
                    CheckError("(a->order == b->order && a->order == c->order)", file, "Unmatched tensors!"));
        /* along dimension 0 the sizes of dimension 1 must agree */
        EXPECT_EXIT(
            t.kernel(a, a, wide, 0, 0), ::testing::ExitedWithCode(1),
            CheckError("(a->dimSizeRDI[i] == b->dimSizeRDI[i] && a->dimSizeRDI[i] == c->dimSizeRDI[i])", file,
                       "Unmatched tensors!"));
        EXPECT_EXIT(t.kernel(a, sparse, a, 0, 0), ::testing::ExitedWithCode(1), FailError(file, "TODO!"));
        EXPECT_EXIT(t.kernel(a, ints, a, 0, 0), ::testing::ExitedWithCode(1), FailError(file, "TODO!"));
        /* c is written as dense floats: a sparse c or one of another type is refused */
        EXPECT_EXIT(t.kernel(a, a, sparse, 0, 0), ::testing::ExitedWithCode(1), FailError(file, "TODO!"));
        EXPECT_EXIT(t.kernel(a, a, bytes, 0, 0), ::testing::ExitedWithCode(1), FailError(file, "TODO!"));
        /* the graph form needs equal sizes along the leading dimension (no size of other
         * fits a's, so the finder names no dimension) */
        EXPECT_EXIT(t.graph(*a, *other, 0, 0), ::testing::ExitedWithCode(1),
                    CheckError("a.dimSize[leadingDim] == b.dimSize[leadingDim]", file, "TODO!"));
        EXPECT_EXIT(t.graph(*a, *a, 0, -1), ::testing::ExitedWithCode(1),
                    CheckError("(leadingDim >= 0 && leadingDim < MAX_TENSOR_DIM_NUM)", file,
                               "Illegal leading dimension!"));
        // This is the first value past the range. The check uses the fixed maximum and not the
        // order of the tensor.
        EXPECT_EXIT(t.graph(*a, *a, 0, MAX_TENSOR_DIM_NUM), ::testing::ExitedWithCode(1),
                    "Illegal leading dimension!");
    }
}
