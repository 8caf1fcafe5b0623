/* The dimension-wise family (_SumDim, _SubDim, _MultiplyDim, _DivDim) in its three forms against
 * references computed from multi-indices, its checks, and the dimension-wise path of the plain
 * Sum, Sub, Multiply and Div. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

/* values that are not small integers, so that every rounding shows; none is 0 */
std::vector<float> Pattern(int num, float scale, float shift)
{
    std::vector<float> v(num);
    for (int i = 0; i < num; i++)
        v[i] = shift + scale * (float)((i * 7) % 13 - 6) + 0.1F * (float)(i % 3);
    return v;
}

/* the index along dimension n of element e of a row-major tensor of the shape */
int IndexAlong(const std::vector<int>& shape, int e, int n)
{
    int index = 0;
    for (int d = (int)shape.size() - 1; d >= n; d--) {
        index = e % shape[d];
        e /= shape[d];
    }
    return index;
}

int Count(const std::vector<int>& shape)
{
    int num = 1;
    for (int s : shape)
        num *= s;
    return num;
}

/* one member of the family: its forms, the element it computes from a, b[i], the earlier c
 * and the scalar, and what its graph form records */
struct Member {
    const char* name;
    const char* file;
    std::function<void(const XTensor*, const XTensor*, XTensor*, int, float)> into;
    std::function<void(XTensor*, const XTensor*, int, float)> inPlace;
    std::function<XTensor(const XTensor&, const XTensor&, int, float)> graph;
    std::function<float(float, float, float, float)> element;
    int id;
    bool recordsScalar; /* false: the graph form records 0 */
    const char* unitWord;
    const char* typeWord;
};

const Member kMembers[] = {
    {"SumDim", "SumDim.cpp",
     [](const XTensor* a, const XTensor* b, XTensor* c, int n, float s) { _SumDim(a, b, c, n, s); },
     [](XTensor* a, const XTensor* b, int n, float s) { _SumDim(a, b, n, s); },
     [](const XTensor& a, const XTensor& b, int n, float s) { return SumDim(a, b, n, s); },
     [](float a, float b, float, float beta) { return beta == 0 ? a : a + b * beta; }, M_SUMDIM, true,
     "addition", "addition"},
    {"SubDim", "SubDim.cpp",
     [](const XTensor* a, const XTensor* b, XTensor* c, int n, float s) { _SubDim(a, b, c, n, s); },
     [](XTensor* a, const XTensor* b, int n, float s) { _SubDim(a, b, n, s); },
     [](const XTensor& a, const XTensor& b, int n, float s) { return SubDim(a, b, n, s); },
     [](float a, float b, float, float beta) { return beta == 0 ? a : a - b * beta; }, M_SUBDIM, true,
     "subtraction", "subtraction"},
    {"MultiplyDim", "MultiplyDim.cpp",
     [](const XTensor* a, const XTensor* b, XTensor* c, int n, float s) { _MultiplyDim(a, b, c, n, s); },
     [](XTensor* a, const XTensor* b, int n, float s) { _MultiplyDimMe(a, b, n, s); },
     [](const XTensor& a, const XTensor& b, int n, float) { return MultiplyDim(a, b, n); },
     [](float a, float b, float c, float alpha) { return alpha == 0 ? a * b : a * b + alpha * c; },
     M_MULTIPLYDIM, false, "multiplication", "multiplication"},
    {"DivDim", "DivDim.cpp",
     [](const XTensor* a, const XTensor* b, XTensor* c, int n, float s) { _DivDim(a, b, c, n, s); },
     [](XTensor* a, const XTensor* b, int n, float s) { _DivDim(a, b, n, s); },
     [](const XTensor& a, const XTensor& b, int n, float s) { return DivDim(a, b, n, s); },
     [](float a, float b, float c, float alpha) { return alpha == 0 ? a / b : a / b + alpha * c; }, M_DIVDIM,
     true, "division", "addition"},
};

/* the expected result of a member over a, b along n and the earlier c */
std::vector<float> Reference(const Member& m, const std::vector<int>& shape, int n,
                             const std::vector<float>& a, const std::vector<float>& b,
                             const std::vector<float>& c, float scalar)
{
    std::vector<float> out(a.size());
    for (int e = 0; e < (int)a.size(); e++)
        out[e] = m.element(a[e], b[IndexAlong(shape, e, n)], c[e], scalar);
    return out;
}

} // namespace

/* every member, every dimension of tensors of orders 2 to 4, scalars 0, 1 and others; the
 * output-taking form over an output holding earlier values, the in-place form, and the graph
 * form with its edge */
TEST(DimWise, EveryDimensionOfOrdersTwoToFourAgainstTheReference)
{
    /* the long last sizes run the row loops' vector paths and their tails */
    const std::vector<std::vector<int>> shapes = {{3, 5},       {2, 3, 4}, {2, 3, 2, 5},
                                                  {4, 1, 3, 2}, {3, 37},   {2, 2, 70}};
    for (const Member& m : kMembers) {
        for (const std::vector<int>& shape : shapes) {
            const int num = Count(shape);
            const std::vector<float> av = Pattern(num, 0.37F, 0.05F);
            const std::vector<float> cv = Pattern(num, -1.3F, 0.7F);
            for (int n = 0; n < (int)shape.size(); n++) {
                const std::vector<float> bv = Pattern(shape[n], 0.9F, 0.45F);
                for (float s : {0.0F, 1.0F, 0.3F, -2.5F}) {
                    SCOPED_TRACE(std::string(m.name) + " order " + std::to_string(shape.size()) + " n " +
                                 std::to_string(n) + " scalar " + std::to_string(s));
                    support::TensorScope keep;
                    XTensor* a = keep(Make(shape, av));
                    XTensor* b = keep(Make({shape[n]}, bv));
                    XTensor* c = keep(Make(shape, cv));
                    XTensor* me = keep(Make(shape, av));

                    m.into(a, b, c, n, s);
                    EXPECT_EQ(Bits(Reference(m, shape, n, av, bv, cv, s)), BitValues(*c));
                    m.inPlace(me, b, n, s);
                    EXPECT_EQ(Bits(Reference(m, shape, n, av, bv, av, s)), BitValues(*me));
                    {
                        /* the graph form computes with 0 for the products (the result is fresh) */
                        const float used = m.id == M_SUMDIM || m.id == M_SUBDIM ? s : 0.0F;
                        XTensor r = m.graph(*a, *b, n, s);
                        EXPECT_EQ(Bits(Reference(m, shape, n, av, bv, cv, used)), BitValues(r));
                        EXPECT_TRUE(XTensor::IsSameShaped(a, &r));
                        ExpectEdge(r, m.id, {a, b}, 2);
                        ExpectParamI(r, 0, n);
                        ExpectParamF(r, 1, m.recordsScalar ? s : 0.0F);
                    }
                }
            }
        }
    }
}

/* b is read as a flat vector: a (2, 2) b runs along a dimension of size 4 like a (4) b */
TEST(DimWise, AnyShapeOfBWithTheRightCountIsTheVector)
{
    const std::vector<float> av = Pattern(12, 0.5F, 0.25F);
    const std::vector<float> bv = {1.5F, -2, 0.25F, 3};
    for (const Member& m : kMembers) {
        support::TensorScope keep;
        XTensor* a = keep(Make({3, 4}, av));
        XTensor* square = keep(Make({2, 2}, bv));
        XTensor* vector = keep(Make({4}, bv));
        XTensor* c1 = keep(Make({3, 4}));
        XTensor* c2 = keep(Make({3, 4}));
        m.into(a, square, c1, 1, 0.5F);
        m.into(a, vector, c2, 1, 0.5F);
        EXPECT_EQ(BitValues(*c2), BitValues(*c1)) << m.name;
        EXPECT_EQ(Bits(Reference(m, {3, 4}, 1, av, bv, std::vector<float>(12, 0), 0.5F)), BitValues(*c1));
    }
}

/* beta 0 copies a byte for byte whatever b holds; alpha 0 never reads c */
TEST(DimWise, ZeroScalarsCopyAOrIgnoreC)
{
    const std::vector<float> av = {1, -0.0F, 3, kNaN, 5, 6};
    for (const Member& m : kMembers) {
        support::TensorScope keep;
        XTensor* a = keep(Make({2, 3}, av));
        XTensor* b = keep(Make({3}, {kNaN, kNaN, kNaN}));
        XTensor* c = keep(Make({2, 3}, std::vector<float>(6, kNaN)));
        if (m.id == M_SUMDIM || m.id == M_SUBDIM) {
            m.into(a, b, c, 1, 0);
            EXPECT_EQ(Bits(av), BitValues(*c)) << m.name;
        }
        else {
            b->SetData(std::vector<float>{2, 4, -1}.data(), 3);
            m.into(a, b, c, 1, 0);
            const std::vector<float> got = Values(*c);
            EXPECT_EQ(Bits(Reference(m, {2, 3}, 1, av, {2, 4, -1}, av, 0)), Bits(got)) << m.name;
            EXPECT_FALSE(std::isnan(got[0]) || std::isnan(got[1]) || std::isnan(got[2])) << m.name;
        }
    }
}

/* a b shaped like a goes element by element; a zero divisor gives IEEE results */
TEST(DimWise, SameShapedBAndZeroDivisors)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({1, 4}, {1, -2, 0, 4}));
    XTensor* b = keep(Make({1, 4}, {2, 0, 0, -8}));
    XTensor* c = keep(Make({1, 4}, {1, 1, 1, 1}));
    _MultiplyDim(a, b, c, 1, 2);
    EXPECT_EQ((std::vector<float>{4, 2, 2, -30}), Values(*c));
    _DivDim(a, b, c, 1, 0);
    const std::vector<float> q = Values(*c);
    EXPECT_EQ(0.5F, q[0]);
    EXPECT_EQ(-INFINITY, q[1]);
    EXPECT_TRUE(std::isnan(q[2]));
    EXPECT_EQ(-0.5F, q[3]);
    _SumDim(a, b, c, 1, 0.5F);
    EXPECT_EQ((std::vector<float>{2, -2, 0, 0}), Values(*c));
}

/* the checks of every member in their order, with the member's own words and file */
TEST(DimWiseDeathTest, ChecksInOrder)
{
    XTensor* a = Make({2, 3});
    XTensor* b = Make({3});
    XTensor* c = Make({2, 3});
    XTensor* shorter = Make({5});
    XTensor* flat = Make({6});
    XTensor* ints = NewTensor1D(3, X_INT);
    XTensor* intA = NewTensor2D(2, 3, X_INT);
    XTensor* intC = NewTensor2D(2, 3, X_INT);
    XTensor* sparse = MakeSparse({2, 3}, 0.5F, {});
    XTensor* emptyA = Make({3, 0});
    XTensor* emptyB = Make({3});
    XTensor* emptyC = Make({3, 0});
    const auto exits = ::testing::ExitedWithCode(1);
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        const std::string unit = m.unitWord;
        EXPECT_EXIT(m.into(a, NULL, c, 1, 1), exits,
                    CheckError("a && b && c", m.file, "Empty tensor input!"));
        EXPECT_EXIT(m.into(a, b, shorter, 1, 1), exits,
                    CheckError("a->unitNum == c->unitNum", m.file, "Unmatched tensors in " + unit + "!"));
        EXPECT_EXIT(m.into(a, ints, c, 1, 1), exits,
                    CheckError("a->dataType == b->dataType && a->dataType == c->dataType", m.file,
                               std::string("Unmatched data types in ") + m.typeWord + "!"));
        EXPECT_EXIT(m.into(a, b, flat, 1, 1), exits,
                    CheckError("a->order == c->order", m.file,
                               "The input tensors do not have the same order in " + unit + "!"));
        EXPECT_EXIT(m.into(a, b, sparse, 1, 1), exits,
                    CheckError("!a->isSparse && !b->isSparse && !c->isSparse", m.file,
                               "Dense tensors are required!"));
        for (int n : {-1, 2, 7})
            EXPECT_EXIT(m.into(a, b, c, n, 1), exits,
                        CheckError("(n >= 0 && n < a->order)", m.file, "Illegal dimension!"));
        EXPECT_EXIT(m.into(a, b, c, 0, 1), exits,
                    CheckError("a->dimSize[n] == b->unitNum", m.file, "Wrong tensor size!"));
        EXPECT_EXIT(
            {
                b->devID = 0;
                m.into(a, b, c, 1, 1);
            },
            exits, FailError(m.file, "Please specify USE_CUDA and recompile the code!"));
        EXPECT_EXIT(m.into(intA, ints, intC, 1, 1), exits, FailError(m.file, "TODO!"));
        EXPECT_EXIT(m.into(emptyA, emptyB, emptyC, 0, 1), exits, FailError(m.file, "Something is wrong!"));
    }
    for (XTensor* t : {a, b, c, shorter, flat, ints, intA, intC, sparse, emptyA, emptyB, emptyC})
        DelTensor(t);
}

/* the plain graph forms go along the dimension their finder names, recording that operation */
TEST(DimWise, PlainFormsTakeTheDimensionWisePath)
{
    XTensor* a = Make({2, 3}, {0, 1, 2, 3, 4, 5});
    XTensor* row = Make({3}, {10, 20, 30});
    XTensor* column = Make({2, 1}, {1, 2});
    XTensor* wide = Make({1, 3}, {1, 2, 4});
    {
        XTensor r = Sum(*a, *row, 0.5F);
        EXPECT_EQ((std::vector<float>{5, 11, 17, 8, 14, 20}), Values(r));
        ExpectEdge(r, M_SUMDIM, {a, row}, 2);
        ExpectParamI(r, 0, 1);
        ExpectParamF(r, 1, 0.5F);
    }
    {
        XTensor r = Sub(*a, *column, 2);
        EXPECT_EQ((std::vector<float>{-2, -1, 0, -1, 0, 1}), Values(r));
        ExpectEdge(r, M_SUBDIM, {a, column}, 2);
        ExpectParamI(r, 0, 0);
        ExpectParamF(r, 1, 2);
    }
    {
        /* alpha is only recorded: the value is the plain product */
        XTensor r = Multiply(*a, *row, 2, 0);
        EXPECT_EQ((std::vector<float>{0, 20, 60, 30, 80, 150}), Values(r));
        ExpectEdge(r, M_MULTIPLYDIM, {a, row}, 2);
        ExpectParamI(r, 0, 1);
        ExpectParamF(r, 1, 2);
    }
    {
        XTensor r = Div(*a, *wide, 0.5F, 0);
        EXPECT_EQ((std::vector<float>{0, 0.5F, 0.5F, 3, 2, 1.25F}), Values(r));
        ExpectEdge(r, M_DIVDIM, {a, wide}, 2);
        ExpectParamI(r, 0, 1);
        ExpectParamF(r, 1, 0.5F);
    }
    {
        /* the tensor operators are these forms with beta 1 and alpha 0 */
        const struct {
            XTensor r;
            int id;
            const XTensor* b;
            int n;
            float scalar;
            std::vector<float> values;
        } ops[] = {
            {*a + *row, M_SUMDIM, row, 1, 1, {10, 21, 32, 13, 24, 35}},
            {*a - *column, M_SUBDIM, column, 0, 1, {-1, 0, 1, 1, 2, 3}},
            {*a * *row, M_MULTIPLYDIM, row, 1, 0, {0, 20, 60, 30, 80, 150}},
            {*a / *wide, M_DIVDIM, wide, 1, 0, {0, 0.5F, 0.5F, 3, 2, 1.25F}},
        };
        for (const auto& op : ops) {
            EXPECT_EQ(op.values, Values(op.r));
            ExpectEdge(op.r, op.id, {a, op.b}, 2);
            ExpectParamI(op.r, 0, op.n);
            ExpectParamF(op.r, 1, op.scalar);
        }
    }
    {
        /* a b shaped like a still goes element by element */
        XTensor r = Sum(*a, *a, 1);
        ExpectEdge(r, M_SUM, {a, a}, 1);
        XTensor p = Multiply(*a, *a, 0, 0);
        ExpectEdge(p, M_MULTIPLY, {a, a}, 2);
    }
    EXPECT_EQ(0, a->outgo.tailNum);
    for (XTensor* t : {a, row, column, wide})
        DelTensor(t);
}

/* MultiplyDim records 0; DivDim computes the plain quotient and records its alpha */
TEST(DimWise, GraphFormsOfTheProductsRecordTheirScalar)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 2}, {1, 2, 3, 4}));
    XTensor* b = keep(Make({2}, {2, -4}));
    XTensor m = MultiplyDim(*a, *b, 0);
    EXPECT_EQ((std::vector<float>{2, 4, -12, -16}), Values(m));
    ExpectEdge(m, M_MULTIPLYDIM, {a, b}, 2);
    ExpectParamI(m, 0, 0);
    ExpectParamF(m, 1, 0);
    XTensor d = DivDim(*a, *b, 1, 0.5F);
    EXPECT_EQ((std::vector<float>{0.5F, -0.5F, 1.5F, -1}), Values(d));
    ExpectParamI(d, 0, 1);
    ExpectParamF(d, 1, 0.5F);
}

/* the subtraction group exists beside the suite without being run by it */
TEST(DimWise, TheSubtractionSelfTestGroupPasses)
{
    const int level = verboseLevel;
    verboseLevel = -1;
    EXPECT_TRUE(TestSubDim());
    verboseLevel = level;
}
