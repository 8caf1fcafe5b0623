/*
 * Checks the functions that write into tensors: constants, random draws, masks, triangles, ranges,
 * slices and single offsets. A typical test builds a tensor of garbage bytes or counting values,
 * makes one call, and compares the elements with a literal or with a plain loop that computes the
 * result another way. The random tests take the expected rand() sequence from Draws first and then
 * seed again with the same number, so the call under test consumes those same draws. Refused calls
 * go to ExpectDeaths as a label, a call and the expected error line.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "RandomDraws.h"
#include "tensor/core/getandset/SetData.h"
#include "tensor/core/math/Unary.h"

using namespace vek;
using namespace errorlines;
using namespace randomdraws;

namespace {

/* the error lines of a failed check and of an unconditional failure */
std::string CheckLine(const std::string& condition, const std::string& message,
                      const char* file = "SetData.cpp")
{
    // The condition is the text of the check, so a caller must repeat its exact spelling,
    // including the outer parentheses that some checks have and others lack.
    return optest::CheckError(condition, file, message) + "\n";
}

std::string FailLine(const std::string& message, const char* file = "SetData.cpp")
{
    return optest::FailError(file, message) + "\n";
}

/* a dense tensor of the sizes with every byte 0xA5, so that untouched bytes show */
XTensor Garbage(const std::vector<int>& dims, TENSOR_DATA_TYPE type = X_FLOAT)
{
    XTensor t((int)dims.size(), dims.data(), type);
    // Read as a float this pattern is about -2.9e-16, which equals no value the tests expect, so
    // an element left unwritten cannot pass for a 0 or for the fill value.
    std::memset(t.data, 0xA5, (size_t)t.GetDataSizeInChar());
    return t;
}

/* a float tensor of the sizes holding 0, 1, 2, ... */
XTensor Counting(const std::vector<int>& dims)
{
    // No type is passed, so the float writes below rely on float being the default element type.
    // Since each value equals its own offset, a misplaced write shows where it landed.
    XTensor t((int)dims.size(), dims.data());
    for (int i = 0; i < t.unitNum; i++)
        static_cast<float*>(t.data)[i] = (float)i;
    return t;
}

// T must be the tensor's real element type, because the data is only cast and not converted. The
// elements are copied, so a result taken here stays as it was when the tensor is written again.
template <typename T>
std::vector<T> Values(const XTensor& t)
{
    const T* p = static_cast<const T*>(t.data);
    return std::vector<T>(p, p + t.unitNum);
}

// Compares bytes and not values, since -0.0 == 0.0 is true although the sign bit of -0.0 is set.
bool AllBytesZero(const XTensor& t)
{
    const std::vector<char> zeros((size_t)t.unitNum * t.unitSize, 0);
    return std::memcmp(zeros.data(), t.data, zeros.size()) == 0;
}

} // namespace

/* ---- fixed values ---------------------------------------------------------------- */

TEST(SetDataFixed, TypedFormsFillOrClear)
{
    XTensor f = Garbage({2, 3});
    _SetDataFixedFloat(&f, 2.5F);
    EXPECT_EQ(std::vector<float>(6, 2.5F), Values<float>(f));
    /* 0 and -0 clear through SetZeroAll: every byte 0, no -0 left */
    for (float zero : {0.0F, -0.0F}) {
        // A new garbage tensor for each zero, so that the -0 pass cannot succeed on bytes the
        // first pass had already cleared.
        XTensor z = Garbage({2, 3});
        _SetDataFixedFloat(&z, zero);
        EXPECT_TRUE(AllBytesZero(z));
    }

    XTensor i = Garbage({5}, X_INT);
    _SetDataFixedInt(&i, -7);
    EXPECT_EQ(std::vector<int>(5, -7), Values<int>(i));
    // The tensor holds -7 from the call before, so zero bytes here prove that this call wrote
    // them.
    _SetDataFixedInt(&i, 0);
    EXPECT_TRUE(AllBytesZero(i));

    XTensor d = Garbage({3}, X_DOUBLE);
    _SetDataFixedDouble(&d, -1.25);
    EXPECT_EQ(std::vector<double>(3, -1.25), Values<double>(d));
    _SetDataFixedDouble(&d, -0.0);
    EXPECT_TRUE(AllBytesZero(d));

    /* the untyped form reads the value as the tensor's type */
    const double third = 1.0 / 3;
    // The parameter is not const, hence the cast. 1.0 / 3 changes when rounded to float, so a
    // detour through float would fail the exact comparison below.
    _SetDataFixed(&d, const_cast<double*>(&third));
    EXPECT_EQ(std::vector<double>(3, third), Values<double>(d));
    int seven = 7;
    _SetDataFixed(&i, &seven);
    EXPECT_EQ(std::vector<int>(5, 7), Values<int>(i));

    /* the float reference form converts to the tensor's type */
    SetDataFixed(f, -3.5F);
    EXPECT_EQ(std::vector<float>(6, -3.5F), Values<float>(f));
    // The conversion to int drops the fraction, so 12.75 becomes 12 and not 13.
    SetDataFixed(i, 12.75F);
    EXPECT_EQ(std::vector<int>(5, 12), Values<int>(i));
    // 0.1F is widened as it stands, to about 0.10000000149, so the expected value is (double)0.1F
    // and not the double 0.1.
    SetDataFixed(d, 0.1F);
    EXPECT_EQ(std::vector<double>(3, (double)0.1F), Values<double>(d));

    /* nothing to do without data */
    const int header[1] = {-4};
    // A negative leading size gives a tensor with a shape but no data array. The fill must return
    // without writing and without allocating.
    XTensor h(1, header);
    _SetDataFixedFloat(&h, 1.0F);
    EXPECT_EQ(nullptr, h.data);
}

TEST(SetDataFixed, Refusals)
{
    XTensor f = Garbage({3});
    XTensor i = Garbage({3}, X_INT);
    XTensor d = Garbage({3}, X_DOUBLE);
    XTensor h = Garbage({3}, X_FLOAT16);
    const int dims[1] = {8};
    // The density of 0.5 makes this tensor sparse while its type stays float, so the type check
    // passes and the sparse check is the one that answers.
    XTensor sparse(1, dims, X_FLOAT, 0.5F);
    float one = 1;
    // In the int range cases the upper bound is strict because INT_MAX has no exact float:
    // 2147483648.0F is the first float too large, and the one just below it is 2147483520. NaN
    // fails both comparisons, so the same check refuses it.
    ExpectDeaths({
        {"float form on int", [&] { _SetDataFixedFloat(&i, 1); },
         CheckLine("tensor->dataType == X_FLOAT", "the tensor must be in X_FLOAT!")},
        {"int form on float", [&] { _SetDataFixedInt(&f, 1); },
         CheckLine("tensor->dataType == X_INT", "the tensor must be in X_INT!")},
        {"double form on float", [&] { _SetDataFixedDouble(&f, 1); },
         CheckLine("tensor->dataType == X_DOUBLE", "the tensor must be in X_DOUBLE!")},
        {"half floats", [&] { _SetDataFixed(&h, &one); }, FailLine("TODO")},
        {"sparse", [&] { _SetDataFixedFloat(&sparse, 1); }, CheckLine("(!tensor->isSparse)", "TODO!")},
        {"int out of range", [&] { SetDataFixed(i, 3e9F); },
         CheckLine("(value >= -2147483648.0F && value < 2147483648.0F)",
                   "The value does not fit the int type!")},
        {"int NaN", [&] { SetDataFixed(i, NAN); },
         CheckLine("(value >= -2147483648.0F && value < 2147483648.0F)",
                   "The value does not fit the int type!")},
    });
}

/* ---- random values ------------------------------------------------------------------ */

TEST(SetDataRand, FloatAndDoubleFormulas)
{
    /* float: r = (float)rand() * 2^-31, then r * (upper - lower) + lower, each step rounded */
    const std::vector<int> r = Draws(3, 501);
    // One draw more than there are elements: the last one is used to see where the call stopped in
    // the sequence.
    XTensor f = Garbage({500});
    srand(3);
    _SetDataRand(&f, -0.75F, 2.0F);
    for (int i = 0; i < 500; i++) {
        const float ri = (float)r[(size_t)i] * 0x1p-31F;
        const float want = ri * 2.75F + -0.75F;
        // Compares bits, so a difference in the last place counts. The temporary vector lives
        // until the end of the full expression, which keeps the pointer valid during memcmp.
        ASSERT_EQ(0, std::memcmp(&want, Values<float>(f).data() + i, 4)) << i;
        // The upper bound is inclusive: a draw of 2147483647 rounds to 2^31 as a float, so ri
        // becomes 1 and the result is 1 * 2.75 - 0.75 = 2.0.
        ASSERT_TRUE(want >= -0.75F && want <= 2.0F);
    }
    // The next draw being number 501 proves that the fill took exactly one draw per element.
    EXPECT_EQ(r[500], rand());

    /* double: rand() / (2^31 - 1) in double, scaled and shifted in double */
    XTensor d = Garbage({500}, X_DOUBLE);
    srand(3);
    _SetDataRand(&d, -0.75F, 2.0F);
    const std::vector<double> got = Values<double>(d);
    for (int i = 0; i < 500; i++)
        ASSERT_EQ((double)r[(size_t)i] / 2147483647.0 * 2.75 - 0.75, got[(size_t)i]) << i;
    /* and not the tensor method's formula, which widens a float */
    XTensor m = Garbage({500}, X_DOUBLE);
    // The seed is the same as for d, so the two results can differ only through the formula.
    srand(3);
    m.SetDataRand(-0.75F, 2.0F);
    EXPECT_NE(got, Values<double>(m));
}

TEST(SetDataRand, RangeIsCheckedFirst)
{
    XTensor f = Garbage({3});
    XTensor i = Garbage({3}, X_INT);
    /* a NULL tensor with a sound range: nothing, no draw */
    const std::vector<int> r = Draws(8, 1);
    // After seeding, the first draw must still be unused, which shows that the call with NULL took
    // nothing from the sequence.
    srand(8);
    _SetDataRand(NULL, 0, 1);
    EXPECT_EQ(r[0], rand());
    // The NULL case with equal bounds must report the range, so the bounds have to be tested
    // before the pointer. A tensor of the wrong type is refused only once its range is sound.
    ExpectDeaths({
        {"equal bounds", [&] { _SetDataRand(&f, 1, 1); },
         CheckLine("upper > lower", "the high value must be greater than low value!")},
        {"NULL tensor", [&] { _SetDataRand(NULL, 1, 1); },
         CheckLine("upper > lower", "the high value must be greater than low value!")},
        {"int", [&] { _SetDataRand(&i, 0, 1); }, FailLine("TODO")},
        {"mask on int", [&] { _SetDataRandP(&i, 0, 1, 0.5F, 2); },
         CheckLine("tensor->dataType == DEFAULT_DTYPE", "TODO")},
    });
}

TEST(SetDataRand, MaskKeepsValueAtOrAboveP)
{
    const std::vector<int> r = Draws(21, 1000);
    XTensor a = Garbage({1000});
    XTensor b = Garbage({1000});
    // Both runs start from the same seed, so equal results show that the mask depends on the draws
    // alone and not on what the tensor held before.
    srand(21);
    _SetDataRandP(&a, 0, 1, 0.3F, 2.0F);
    srand(21);
    _SetDataRandP(&b, 0, 1, 0.3F, 2.0F);
    const std::vector<float> got = Values<float>(a);
    EXPECT_EQ(got, Values<float>(b));
    int kept = 0;
    for (int i = 0; i < 1000; i++) {
        // The uniform formula with lower 0 and upper 1. A draw giving 0.25 lies below p = 0.3 and
        // becomes 0, while one giving 0.3F or more becomes 2.0, so p is the share that is cleared.
        const float u = (float)r[(size_t)i] * 0x1p-31F * 1.0F + 0.0F;
        ASSERT_EQ(u >= 0.3F ? 2.0F : 0.0F, got[(size_t)i]) << i;
        kept += got[(size_t)i] != 0;
    }
    /* about 700 of 1000 kept */
    EXPECT_GT(kept, 600);
    // An element is kept with probability 0.7, which gives a standard deviation of about 14.5 in
    // 1000. The limits lie nearly seven of these from 700, and the fixed seed makes the count the
    // same on each run with the same rand().
    EXPECT_LT(kept, 800);
}

TEST(SetDataRand, GaussianFormFillsBoxMullerPairsFromTheDraws)
{
    /* from the start of a pair each two elements take two draws u, v: mean + sd * r * sin
     * and mean + sd * r * cos of the angle 6.283185308 v, with r = sqrt(-2 ln u) */
    const std::vector<int> r = Draws(4, 7);
    XTensor a = Garbage({6});
    // A pair left half used by an earlier test would swap the sine and cosine places and change
    // the number of draws. This comes before srand so that nothing it does can shift the seeded
    // sequence.
    StartGaussPair();
    srand(4);
    _SetDataRandN(&a, 1.0F, 3.0F);
    EXPECT_EQ(r[6], rand()); /* six elements took six draws */
    const std::vector<float> got = Values<float>(a);
    for (int pair = 0; pair < 3; pair++) {
        // Adding 1 maps the draws 0 to 2147483647 onto values above 0 and up to 1, so log never
        // gets 0. The largest draw gives u = 1 and a radius of 0.
        const double u = ((double)r[(size_t)2 * pair] + 1) / 2147483648.0;
        const double v = ((double)r[(size_t)2 * pair + 1] + 1) / 2147483648.0;
        const double radius = std::sqrt(-2 * std::log(u));
        // EXPECT_FLOAT_EQ allows a few units in the last place, as this reference works in double
        // and may round differently from the fill. The tests of uniform draws compare exactly.
        EXPECT_FLOAT_EQ((float)(1.0 + 3.0 * radius * std::sin(6.283185308 * v)), got[(size_t)2 * pair])
            << pair;
        EXPECT_FLOAT_EQ((float)(1.0 + 3.0 * radius * std::cos(6.283185308 * v)), got[(size_t)2 * pair + 1])
            << pair;
    }
}

TEST(SetDataFanInOut, BoundFromTheShape)
{
    /* (300, 300): bound = (float)sqrt(2/600) * 1 * 1.7320508, about 0.1 */
    XTensor w = Garbage({300, 300});
    // The root is rounded to float before the two float products. Keep this order, because the
    // elements are compared bit by bit and a bound one place off would change them.
    const float bound = (float)std::sqrt(2.0 / 600) * 1.0F * 1.7320508F;
    EXPECT_NEAR(0.1F, bound, 1e-6F);
    const std::vector<int> r = Draws(13, 90000);
    srand(13);
    _SetDataFanInOut(&w, 1.0F);
    const std::vector<float> got = Values<float>(w);
    for (int i = 0; i < 90000; i++) {
        // Here the draw is first multiplied by the width, then scaled and shifted with a single
        // rounding, unlike _SetDataRand, which scales first and rounds each step. A draw of 0
        // gives -bound and a draw of 2^30 gives 0.
        const float want = fmaf((float)r[(size_t)i] * (bound - -bound), 0x1p-31F, -bound);
        ASSERT_EQ(0, std::memcmp(&want, &got[(size_t)i], 4)) << i;
        ASSERT_TRUE(got[(size_t)i] >= -bound && got[(size_t)i] <= bound);
    }

    /* (4, 6, 2, 3): the trailing sizes are added, fanIn = 4 * 5, fanOut = 6 * 5 */
    XTensor v = Garbage({4, 6, 2, 3});
    // fanIn is 20 and fanOut is 30, so the root is sqrt(2 / 50) = 0.2, and with the factor 2 the
    // bound is about 0.693.
    const float b4 = (float)std::sqrt(2.0 / 50) * 2.0F * 1.7320508F;
    const std::vector<int> r4 = Draws(17, 144);
    srand(17);
    _SetDataFanInOut(&v, 2.0F);
    const std::vector<float> got4 = Values<float>(v);
    for (int i = 0; i < 144; i++) {
        const float want = fmaf((float)r4[(size_t)i] * (b4 - -b4), 0x1p-31F, -b4);
        ASSERT_EQ(0, std::memcmp(&want, &got4[(size_t)i], 4)) << i;
    }

    XTensor i = Garbage({3, 3}, X_INT);
    XTensor line = Garbage({9});
    ExpectDeaths({
        {"int", [&] { _SetDataFanInOut(&i, 1); },
         CheckLine("tensor->dataType == X_FLOAT", "the tensor must be in X_FLOAT!")},
        {"order 1", [&] { _SetDataFanInOut(&line, 1); },
         CheckLine("tensor->order >= 2", "the tensor dimension must be no less than 2!")},
    });
}

/* ---- masks and ranges ----------------------------------------------------------------- */

TEST(SetDataLowTri, TrianglesOfEveryMatrix)
{
    struct Case {
        int shift;
        std::vector<float> matrix; /* 3 x 3, value 1 */
    };
    // Element (i, j) gets the value when j <= i + shift, otherwise 0. With shift -1, row 2 keeps
    // columns 0 and 1. The INT_MAX case demands that i + shift does not wrap: a negative sum would
    // clear rows that must be full.
    const std::vector<Case> cases = {
        {0, {1, 0, 0, 1, 1, 0, 1, 1, 1}},       {-1, {0, 0, 0, 1, 0, 0, 1, 1, 0}},
        {1, {1, 1, 0, 1, 1, 1, 1, 1, 1}},       {-3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {1, 1, 1, 1, 1, 1, 1, 1, 1}},       {INT_MAX, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {INT_MIN, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        XTensor t = Garbage({2, 3, 3});
        _SetDataLowTri(&t, 1.0F, c.shift);
        std::vector<float> want = c.matrix;
        // The tensor holds two 3 x 3 matrices and each must get the same triangle, so the expected
        // values are the matrix written twice.
        want.insert(want.end(), c.matrix.begin(), c.matrix.end());
        EXPECT_EQ(want, Values<float>(t)) << c.shift;
    }
    XTensor v = Garbage({2, 2});
    _SetDataLowTri(&v, -2.5F, 0);
    EXPECT_EQ((std::vector<float>{-2.5F, 0, -2.5F, -2.5F}), Values<float>(v));

    XTensor i = Garbage({3, 3}, X_INT);
    XTensor line = Garbage({9});
    XTensor oblong = Garbage({2, 3});
    ExpectDeaths({
        {"int", [&] { _SetDataLowTri(&i, 1, 0); }, CheckLine("tensor->dataType == DEFAULT_DTYPE", "TODO!")},
        {"order 1", [&] { _SetDataLowTri(&line, 1, 0); },
         CheckLine("n >= 2", "The tensor must have a order no less than 2!")},
        {"not square", [&] { _SetDataLowTri(&oblong, 1, 0); },
         CheckLine("tensor->GetDim(n - 1) == tensor->GetDim(n - 2)",
                   "The last two dimensions must be of the same size!")},
    });
}

TEST(SetDataDim, RangeOfOneDimension)
{
    XTensor m = Counting({3, 3});
    // The arguments are beg, len and dim: one position from position 1 along dimension 0, which is
    // the middle row at offsets 3 to 5.
    _SetDataDim(&m, 1, 1, 0, -1.0F);
    EXPECT_EQ((std::vector<float>{0, 1, 2, -1, -1, -1, 6, 7, 8}), Values<float>(m));

    /* against a reference loop: element (b, i, k) changes when beg <= i < beg + len */
    struct Case {
        std::vector<int> dims;
        int beg, len, dim;
    };
    // A length of 0 or -1 is accepted when beg + len still lies inside the dimension, and it
    // changes nothing, since no i satisfies beg <= i < beg + len.
    const std::vector<Case> cases = {
        {{2, 5, 3}, 1, 3, 1}, {{2, 5, 3}, 0, 1, 0}, {{2, 5, 3}, 0, 2, 2},    {{4, 3}, 2, 0, 1},
        {{4, 3}, 2, -1, 0},   {{6}, 1, 4, 0},       {{2, 2, 2, 4}, 1, 2, 3},
    };
    for (const Case& c : cases) {
        XTensor t = Counting(c.dims);
        _SetDataDim(&t, c.beg, c.len, c.dim, 0.5F);
        // The stride is the product of the sizes after dim. For (2, 5, 3) and dim 1 it is 3, so
        // offset 19 has position 19 / 3 % 5 = 1, which falls in the range 1 to 3 and is
        // overwritten.
        int stride = 1;
        for (size_t k = (size_t)c.dim + 1; k < c.dims.size(); k++)
            stride *= c.dims[k];
        const std::vector<float> got = Values<float>(t);
        for (int o = 0; o < t.unitNum; o++) {
            const int i = (o / stride) % c.dims[(size_t)c.dim];
            const float want = i >= c.beg && i < c.beg + c.len ? 0.5F : (float)o;
            ASSERT_EQ(want, got[(size_t)o]) << c.dims.size() << " " << c.dim << " " << o;
        }
    }

    XTensor i = Garbage({3, 3}, X_INT);
    // The start is tested before the end: beg 3 with len 0 breaks both rules and reports the
    // beginning position. The tensor m was changed above, but only its type and shape matter here.
    ExpectDeaths({
        {"int", [&] { _SetDataDim(&i, 0, 1, 0, 1); },
         CheckLine("tensor->dataType == DEFAULT_DTYPE", "TODO!")},
        {"dim high", [&] { _SetDataDim(&m, 0, 1, 2, 1); },
         CheckLine("dim < n && dim >= 0", "Illegal dimension!")},
        {"dim negative", [&] { _SetDataDim(&m, 0, 1, -1, 1); },
         CheckLine("dim < n && dim >= 0", "Illegal dimension!")},
        {"beg high", [&] { _SetDataDim(&m, 3, 0, 0, 1); },
         CheckLine("beg >= 0 && beg < tensor->GetDim(dim)", "Illegal beginning position!")},
        {"beg negative", [&] { _SetDataDim(&m, -1, 1, 0, 1); },
         CheckLine("beg >= 0 && beg < tensor->GetDim(dim)", "Illegal beginning position!")},
        /* the range may not reach the last position */
        {"up to the last", [&] { _SetDataDim(&m, 1, 2, 0, 1); },
         CheckLine("beg + len >= 0 && beg + len < tensor->GetDim(dim)", "Illegal length!")},
        {"before the first", [&] { _SetDataDim(&m, 1, -2, 0, 1); },
         CheckLine("beg + len >= 0 && beg + len < tensor->GetDim(dim)", "Illegal length!")},
        {"huge length", [&] { _SetDataDim(&m, 1, INT_MAX, 0, 1); },
         CheckLine("beg + len >= 0 && beg + len < tensor->GetDim(dim)", "Illegal length!")},
    });
}

TEST(SetDataIndexed, SliceWrittenAtAnIndex)
{
    /* a (2, 3) slice into a (2, 4, 3) source at dim 1, index 2 */
    XTensor source = Counting({2, 4, 3});
    XTensor modify = Counting({2, 3});
    float* mp = static_cast<float*>(modify.data);
    for (int k = 0; k < 6; k++)
        mp[k] = 100.0F + (float)k;
    _SetDataIndexed(&source, &modify, 1, 2);
    // A block of the source is 4 * 3 = 12 elements and index 2 starts 6 into it, so the slice
    // lands at offsets 6 to 8 and 18 to 20, and the other elements keep their count.
    std::vector<float> want(24);
    for (int o = 0; o < 24; o++)
        want[(size_t)o] = (float)o;
    for (int b = 0; b < 2; b++) {
        for (int k = 0; k < 3; k++)
            want[(size_t)(b * 12 + 2 * 3 + k)] = 100.0F + (float)(b * 3 + k);
    }
    EXPECT_EQ(want, Values<float>(source));

    /* random shapes, dimensions and indices against a reference loop over coordinates */
    std::mt19937 gen(5);
    // The generator has a fixed seed and is used directly with %, not through a distribution, so
    // the shapes are the same with any standard library and a failing round can be repeated by its
    // number.
    for (int round = 0; round < 40; round++) {
        const int order = 1 + (int)(gen() % 4);
        std::vector<int> dims((size_t)order);
        for (int& d : dims)
            d = 1 + (int)(gen() % 4);
        const int dim = (int)(gen() % (unsigned)order);
        const int index = (int)(gen() % (unsigned)dims[(size_t)dim]);
        // The slice has the source's shape without dim. A source of order 1 leaves no sizes at
        // all, so its slice is given the shape (1).
        std::vector<int> sliceDims = dims;
        sliceDims.erase(sliceDims.begin() + dim);
        if (sliceDims.empty())
            sliceDims.push_back(1);
        XTensor s = Counting(dims);
        XTensor m((int)sliceDims.size(), sliceDims.data());
        // The slice counts down from -1 while the source counts up from 0, so no slice element can
        // be mistaken for a source element.
        for (int k = 0; k < m.unitNum; k++)
            static_cast<float*>(m.data)[k] = -1.0F - (float)k;
        _SetDataIndexed(&s, &m, dim, index);

        int stride = 1;
        for (size_t k = (size_t)dim + 1; k < dims.size(); k++)
            stride *= dims[k];
        const std::vector<float> got = Values<float>(s);
        for (int o = 0; o < s.unitNum; o++) {
            /* coordinates: block b, position i along dim, offset k within the stride */
            const int k = o % stride;
            // For (2, 4, 3) with dim 1 the stride is 3, and offset 20 splits into k = 2, i = 6 % 4
            // = 2 and b = 20 / 12 = 1. With index 2 it must hold slice element 1 * 3 + 2 = 5.
            const int i = (o / stride) % dims[(size_t)dim];
            const int b = o / (stride * dims[(size_t)dim]);
            const float wantValue = i == index ? -1.0F - (float)(b * stride + k) : (float)o;
            ASSERT_EQ(wantValue, got[(size_t)o]) << round << " " << o;
        }
    }
}

TEST(SetDataIndexed, Refusals)
{
    XTensor source = Counting({2, 4, 3});
    XTensor modify = Counting({2, 3});
    XTensor wrongInner = Counting({2, 4});
    XTensor wrongOuter = Counting({3, 3});
    // The shape is that of a good slice, so only the element width, 8 bytes against 4, can cause
    // the refusal.
    XTensor doubles = Garbage({2, 3}, X_DOUBLE);
    XTensor ints = Garbage({2, 4, 3}, X_INT);
    XTensor bits = Garbage({2, 4}, X_INT);
    const int header[2] = {-2, 3};
    // The leading size -2 still compares as 2, so the shape checks pass and the missing data array
    // is what gets reported.
    XTensor noData(2, header);
    // The sizes 2 and 3 match the slice expected for dim 1, and the extra trailing 0 passes the
    // size comparisons. The element count then stops it: 0 is less than the 2 * 3 elements needed.
    XTensor empty = Counting({2, 3, 0});
    XTensor line = Counting({4});
    XTensor scalar(0, NULL);
    ExpectDeaths({
        {"int source", [&] { _SetDataIndexed(&ints, &modify, 1, 0); },
         CheckLine("source->dataType == DEFAULT_DTYPE", "TODO!")},
        {"dim high", [&] { _SetDataIndexed(&source, &modify, 3, 0); },
         CheckLine("dim >= 0 && dim < order", "Illegal dimension!")},
        {"dim negative", [&] { _SetDataIndexed(&source, &modify, -1, 0); },
         CheckLine("dim >= 0 && dim < order", "Illegal dimension!")},
        {"index high", [&] { _SetDataIndexed(&source, &modify, 1, 4); },
         CheckLine("index >= 0 && index < size", "Illegal index!")},
        {"index negative", [&] { _SetDataIndexed(&source, &modify, 1, -1); },
         CheckLine("index >= 0 && index < size", "Illegal index!")},
        {"inner size", [&] { _SetDataIndexed(&source, &wrongInner, 1, 0); },
         CheckLine("modify->GetDim(i) == source->GetDim(i+1)", "Illegal dimension!")},
        {"outer size", [&] { _SetDataIndexed(&source, &wrongOuter, 1, 0); },
         CheckLine("modify->GetDim(i) == source->GetDim(i)", "Illegal dimension!")},
        {"wider elements", [&] { _SetDataIndexed(&source, &doubles, 1, 0); },
         CheckLine("(modify->unitSize == source->unitSize)", "TODO!")},
        {"no elements", [&] { _SetDataIndexed(&source, &empty, 1, 0); },
         CheckLine("((long long)modify->unitNum >= (long long)blockNum * stride)", "Illegal dimension!")},
        {"no slice for a vector", [&] { _SetDataIndexed(&line, &empty, 0, 1); },
         CheckLine("((long long)modify->unitNum >= (long long)blockNum * stride)", "Illegal dimension!")},
        {"no data", [&] { _SetDataIndexed(&source, &noData, 1, 0); },
         CheckLine("(modify->data != NULL)", "No data array is found!")},
    });
    /* the slice's type is not checked: int bits are copied as they are */
    int* bp = static_cast<int*>(bits.data);
    for (int k = 0; k < 8; k++)
        bp[k] = 0x3F800000; /* 1.0F */
    // Dimension 2 has stride 1, so the slice elements go to offsets 1, 4, 7 and so on. A numeric
    // conversion would have stored 1065353216 instead of 1.0.
    _SetDataIndexed(&source, &bits, 2, 1);
    EXPECT_EQ(1.0F, Values<float>(source)[1]);
    /* a vector takes a one-element slice */
    const float nine = 9;
    // The scalar has order 0 and thus no sizes to compare. One block with stride 1 needs one
    // element, which it has.
    scalar.SetData(&nine, 1);
    _SetDataIndexed(&line, &scalar, 0, 3);
    EXPECT_EQ((std::vector<float>{0, 1, 2, 9}), Values<float>(line));
}

/* ---- values at element offsets ------------------------------------------------------- */

TEST(SetDataWithOffset, WritesInOrderAndChecksEveryOffset)
{
    XTensor f = Counting({6});
    // Offset 5 appears twice on purpose: duplicates are allowed, and offsets need not be sorted.
    unsigned long long offsets[4] = {5, 0, 5, 2};
    _SetDataWithOffset(&f, offsets, -1.0F, 4);
    EXPECT_EQ((std::vector<float>{-1, 1, -1, 3, 4, -1}), Values<float>(f));

    /* offsets 5 and 5 with values 1 and 2 leave 2 */
    float values[4] = {1, 2, 3, 4};
    // The writes run in list order: offset 5 takes 1 and later 3, so 3 stays, while offsets 0 and
    // 2 take 2 and 4. Offsets 1, 3 and 4 are not listed and keep their values.
    _SetDataWithOffsetAndValue(&f, offsets, values, 4);
    EXPECT_EQ((std::vector<float>{2, 1, 4, 3, 4, 3}), Values<float>(f));
    XTensor i = Garbage({3}, X_INT);
    int ints[3] = {7, -8, 9};
    unsigned long long at[3] = {2, 1, 0};
    _SetDataWithOffsetAndValue(&i, at, ints, 3);
    EXPECT_EQ((std::vector<int>{9, -8, 7}), Values<int>(i));

    // The low 32 bits of 1 << 40 are all 0, so an offset cut to 32 bits would look like a valid 0.
    // It stands second, after a good offset, to show that later entries are checked too.
    unsigned long long far[2] = {0, 1ULL << 40};
    // The tensor has 6 elements with offsets 0 to 5, so 6 is the first offset to be refused.
    unsigned long long edge[1] = {6};
    XTensor d = Garbage({3}, X_DOUBLE);
    // In the two type cases the first offset, 2, is valid for a tensor of 3 elements, so only the
    // type can be refused.
    ExpectDeaths({
        {"offset at unitNum", [&] { _SetDataWithOffset(&f, edge, 1, 1); },
         CheckLine("(offsets[i] < unitNum)", "Offset is out of range!")},
        {"far offset", [&] { _SetDataWithOffset(&f, far, 1, 2); },
         CheckLine("(offsets[i] < unitNum)", "Offset is out of range!")},
        {"far offset with values", [&] { _SetDataWithOffsetAndValue(&f, far, values, 2); },
         CheckLine("(offsets[i] < unitNum)", "Offset is out of range!")},
        {"int tensor", [&] { _SetDataWithOffset(&i, at, 1, 1); },
         CheckLine("tensor->dataType == X_FLOAT", "Data type is incorrect!")},
        {"double tensor", [&] { _SetDataWithOffsetAndValue(&d, at, values, 1); }, FailLine("TO DO!!!")},
    });
}
