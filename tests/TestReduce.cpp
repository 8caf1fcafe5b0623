/*
 * Runs the library's reductions on whole tensors and holds them bit for bit to plain reference
 * loops or to worked values. Random cases build an input, an output and a shift tensor from one
 * shape, run the form that writes into the given output, and then hold the form that returns a new
 * tensor to the same result. Other tests look at rounding order, the edge recorded on a result,
 * memory pools, the global BLAS switch and the message on which a failed check exits. Tensors made
 * by pointer go either to a TensorScope or to DelTensor at the end of their test.
 */
#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "ReduceReference.h"

using namespace vek;
using namespace optest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The shape of the output when dim is reduced: {2, 3, 4} without 1 is {2, 4}. A shape of order 1
// gives an empty list, which stands for a scalar.
std::vector<int> Without(const std::vector<int>& shape, size_t dim)
{
    std::vector<int> out;
    for (size_t i = 0; i < shape.size(); i++)
        if (i != dim)
            out.push_back(shape[i]);
    return out;
}

// An empty shape counts 1, the single value of a scalar, and a size of 0 anywhere gives 0. The
// product is an int; the largest shape drawn here has 9 * 9 * 9 * 9 = 6561 elements.
int Count(const std::vector<int>& shape)
{
    int n = 1;
    for (int s : shape)
        n *= s;
    return n;
}

/* equal bit patterns, or both NaN (which of two NaNs an add passes on is open) */
void ExpectSameFloats(const std::vector<float>& want, const std::vector<float>& got, const std::string& what)
{
    // ASSERT leaves this helper at once, so the loop below cannot index past the end of got. The
    // calling test goes on.
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        if (std::isnan(want[i]) && std::isnan(got[i]))
            continue;
        // Comparing bits tells 0.0 from -0.0, which compare equal as floats, and lets no rounding
        // difference pass.
        EXPECT_EQ(Bits(want[i]), Bits(got[i]))
            << what << ", output " << i << ": want " << want[i] << ", got " << got[i];
    }
}

/* the reference's block model of reducing dim */
struct Blocks {
    // Sizes before dim multiply to blockNum and sizes after it to stride, so {2, 3, 4} along 1
    // gives 2 blocks of 3 positions with stride 4. Position r of output k in block b lies at (b *
    // strideNum + r) * stride + k in the input.
    int64_t blockNum = 1;
    int64_t strideNum;
    int64_t stride = 1;
    // Requires dim < shape.size(), as the size is read before either loop runs.
    Blocks(const std::vector<int>& shape, size_t dim) : strideNum(shape[dim])
    {
        for (size_t i = 0; i < dim; i++)
            blockNum *= shape[i];
        for (size_t i = dim + 1; i < shape.size(); i++)
            stride *= shape[i];
    }
};

// The expected sum, one value per output. A shift of NULL means none; otherwise it must hold
// blockNum * stride values, one for each output and not one for each input element.
std::vector<float> RefSum(const std::vector<float>& in, const std::vector<int>& shape, size_t dim,
                          const float* shift, float power, bool isExp)
{
    const Blocks m(shape, dim);
    std::vector<float> out((size_t)(m.blockNum * m.stride));
    reference::ReduceSum(in.data(), out.data(), shift, m.blockNum, m.strideNum, m.stride, power, isExp);
    return out;
}

/* x * (1 / n) + 0, the reciprocal in single precision */
std::vector<float> Scaled(std::vector<float> v, int n)
{
    // The division is done in double and then rounded to float, which fixes the last bit of the
    // expected mean. For n = 0 the scale is infinity, and a sum of 0 times infinity is NaN, so an
    // empty dimension has a NaN mean.
    const float scale = (float)(1.0 / n);
    // Adding 0.0F turns a product of -0.0 into 0.0 and changes no other number. Without it the bit
    // comparison would see the wrong sign of zero.
    for (float& x : v)
        x = x * scale + 0.0F;
    return v;
}

// About one value in ten is special: NaN, 0.0 and -0.0 each have a chance of 1 in 30. For n = 0
// the result is empty.
std::vector<float> RandomValues(std::mt19937& gen, int n)
{
    std::uniform_real_distribution<float> value(-3.0F, 3.0F);
    std::uniform_int_distribution<int> pick(0, 29);
    std::vector<float> v((size_t)n);
    for (float& x : v) {
        const int p = pick(gen);
        // value(gen) is drawn only when p is 3 or more, so how far the generator advances depends
        // on the picks. An extra draw anywhere changes all the data that follows.
        x = p == 0 ? kNaN : p == 1 ? 0.0F : p == 2 ? -0.0F : value(gen);
    }
    return v;
}

} // namespace

/* Every form on random shapes of orders 1 to 4 along every dimension, against the
   reference loops. */
TEST(Reduce, FormsMatchTheReferenceOverShapesAndDimensions)
{
    // The fixed seed repeats the same shapes and values on each run with the same standard
    // library.
    std::mt19937 gen(113);
    std::uniform_int_distribution<int> order(1, 4);
    const int sizes[] = {1, 2, 3, 5, 8, 9};
    // The bounds are the first and last index of sizes and must follow its length.
    std::uniform_int_distribution<int> size(0, 5);
    // {3, 0} along 1 has three outputs with no terms, while along 0 it has no outputs at all. {7}
    // reduces to a scalar.
    std::vector<std::vector<int>> shapes = {{3, 0}, {0, 4}, {7}};
    for (int i = 0; i < 25; i++) {
        std::vector<int> shape((size_t)order(gen));
        for (int& s : shape)
            s = sizes[size(gen)];
        shapes.push_back(shape);
    }
    // With power 0.5 the negative inputs give NaN, so many lines here rest on the rule that two
    // NaNs count as equal.
    const float powers[] = {1.0F, 2.0F, 0.5F, 3.0F};

    for (const std::vector<int>& shape : shapes) {
        for (size_t dim = 0; dim < shape.size(); dim++) {
            const std::string where =
                "dim " + std::to_string(dim) + " of order " + std::to_string(shape.size());
            const std::vector<int> outShape = Without(shape, dim);
            const std::vector<float> values = RandomValues(gen, Count(shape));
            std::vector<float> shiftValues = RandomValues(gen, Count(outShape));
            // Sets outputs 0, 3, 6 and so on to a shift of exactly 0, which must behave as no
            // shift, beside outputs that are really shifted.
            for (size_t i = 0; i < shiftValues.size(); i += 3)
                shiftValues[i] = 0.0F;
            support::TensorScope keep;
            XTensor* in = keep(Make(shape, values));
            XTensor* out = keep(Make(outShape));
            XTensor* shift = keep(Make(outShape, shiftValues));
            const float* s = shiftValues.data();

            for (float power : powers) {
                for (bool isExp : {false, true}) {
                    const std::string what =
                        where + ", power " + std::to_string(power) + (isExp ? ", exp" : "");
                    // out is reused for all powers and forms, so each call has to overwrite every
                    // output; a value left from the call before would show as a difference.
                    _ReduceSum(in, out, (int)dim, NULL, power, isExp);
                    ExpectSameFloats(RefSum(values, shape, dim, NULL, power, isExp), Values(*out), what);
                    XTensor graph;
                    graph = ReduceSum(*in, (int)dim, power, isExp);
                    // The graph form is compared with what out holds, so this has to come after
                    // the call above and before out is written again.
                    ExpectSameFloats(Values(*out), Values(graph), what + ", graph form");

                    _ReduceSum(in, out, (int)dim, shift, power, isExp);
                    ExpectSameFloats(RefSum(values, shape, dim, s, power, isExp), Values(*out),
                                     what + ", shifted");
                    graph = ReduceSum(*in, (int)dim, *shift, power, isExp);
                    ExpectSameFloats(Values(*out), Values(graph), what + ", shifted graph form");
                }
            }

            // Power 2 without exp is the sum of squares around the shift. It serves as the
            // expected value twice, here as it is and below scaled for the variance.
            const std::vector<float> squares = RefSum(values, shape, dim, s, 2.0F, false);
            _ReduceSumSquared(in, out, (int)dim, shift);
            ExpectSameFloats(squares, Values(*out), where + ", sum of squares");
            ExpectSameFloats(squares, Values(ReduceSumSquared(*in, (int)dim, *shift)),
                             where + ", graph sum of squares");

            // The divisor is the full size n of the reduced dimension, not n - 1, and the mean is
            // the one passed in as shift rather than one computed from the data.
            const std::vector<float> variance = Scaled(squares, shape[dim]);
            _ReduceVariance(in, out, (int)dim, shift);
            ExpectSameFloats(variance, Values(*out), where + ", variance");
            ExpectSameFloats(variance, Values(ReduceVariance(*in, (int)dim, *shift)),
                             where + ", graph variance");

            // The mean is the unshifted sum of power 1 times the rounded reciprocal of the
            // dimension's size.
            const std::vector<float> mean = Scaled(RefSum(values, shape, dim, NULL, 1.0F, false), shape[dim]);
            _ReduceMean(in, out, (int)dim);
            ExpectSameFloats(mean, Values(*out), where + ", mean");
            ExpectSameFloats(mean, Values(ReduceMean(*in, (int)dim)), where + ", graph mean");

            const Blocks m(shape, dim);
            std::vector<float> max((size_t)Count(outShape));
            reference::ReduceMax(values.data(), max.data(), m.blockNum, m.strideNum, m.stride);
            _ReduceMax(in, out, (int)dim);
            ExpectSameFloats(max, Values(*out), where + ", max");
            ExpectSameFloats(max, Values(ReduceMax(*in, (int)dim)), where + ", graph max");
        }
    }
}

TEST(Reduce, SumsOfTheTwoByFourTensor)
{
    support::TensorScope keep;
    XTensor* m = keep(Make({2, 4}, {0, 1, 2, 3, 4, 5, 6, 7}));
    XTensor* cols = keep(Make({4}));
    XTensor* rows = keep(Make({2}));
    XTensor* zeros = keep(Make({4}, {0, 0, 0, 0}));
    XTensor* ones = keep(Make({2}, {1, 1}));

    // Reducing dimension 0 adds the two rows, 0 + 4, 1 + 5, 2 + 6 and 3 + 7. With the last
    // arguments left out the call is a plain sum.
    _ReduceSum(m, cols, 0);
    EXPECT_EQ((std::vector<float>{4, 6, 8, 10}), Values(*cols));
    // A shift tensor of zeros must give the same as no shift.
    EXPECT_EQ((std::vector<float>{4, 6, 8, 10}), Values(ReduceSum(*m, 0, *zeros)));
    _ReduceSum(m, rows, 1);
    EXPECT_EQ((std::vector<float>{6, 22}), Values(*rows));
    /* the shift comes off once per element: 6 - 4 * 1 and 22 - 4 * 1 */
    _ReduceSum(m, rows, 1, ones, 1.0F, false);
    EXPECT_EQ((std::vector<float>{2, 18}), Values(*rows));
    EXPECT_EQ(28.0F, _ReduceSumAll(m));
}

/* Sums that only a single accumulator fed in order gives, along rows and columns. */
TEST(Reduce, OrderOfAdditionShowsInTheResult)
{
    // Near 1e8 floats are 8 apart, so each of the first seven 1s is lost, -1e8 brings the sum back
    // to 0 and the last seven 1s give 7. Several accumulators joined at the end would keep some of
    // the lost 1s and give another number.
    const std::vector<float> line = {1e8F, 1, 1, 1, 1, 1, 1, 1, -1e8F, 1, 1, 1, 1, 1, 1, 1};
    std::vector<float> rows, cols;
    for (int r = 0; r < 2; r++)
        rows.insert(rows.end(), line.begin(), line.end());
    // Each value is stored twice in a row, so both columns of the 16 x 2 tensor read as line.
    for (float x : line)
        cols.insert(cols.end(), {x, x});
    support::TensorScope keep;
    XTensor* byRows = keep(Make({2, 16}, rows));
    XTensor* byCols = keep(Make({16, 2}, cols));
    EXPECT_EQ((std::vector<float>{7, 7}), Values(ReduceSum(*byRows, 1)));
    EXPECT_EQ((std::vector<float>{7, 7}), Values(ReduceSum(*byCols, 0)));
    /* the second line meets 7 + 1e8, which rounds to 1e8 + 8 */
    EXPECT_EQ(15.0F, ReduceSumAll(*byRows));

    /* 16777216 swallows each 1, then 3 * 1 comes off: not 16777215 */
    XTensor* big = keep(Make({1, 3}, {16777216.0F, 1, 1}));
    XTensor* one = keep(Make({1}, {1}));
    // Taking the shift off each term first would give 16777215 + 0 + 0. The expected value holds
    // only if the terms are added first and 3 * 1 is subtracted afterwards.
    EXPECT_EQ((std::vector<float>{16777213.0F}), Values(ReduceSum(*big, 1, *one)));
}

TEST(Reduce, MeanVarianceAndMaxWorkedValues)
{
    XTensor* a = Make({3}, {1, 2, 2});
    XTensor* b = Make({3}, {2, 4, 6});
    XTensor* c = Make({3}, {1, 2, 3});
    // A tensor of order 0, the shape that a mean must have when an order 1 tensor is reduced.
    XTensor* two = Make({}, {2});
    /* 5 * (1/3), not 5 / 3 (0x3FD55555) */
    EXPECT_EQ(0x3FD55556u, Bits(Values(ReduceMean(*a, 0))[0]));
    // 12 times the rounded 1/3 lies slightly above 4 and rounds back to exactly 4.
    EXPECT_EQ(4.0F, Values(ReduceMean(*b, 0))[0]);
    // The squares around 2 are 1 + 0 + 1 = 2, and 2 * (1/3) only doubles the rounded reciprocal,
    // so its last bit shows in the result.
    EXPECT_EQ(0x3F2AAAABu, Bits(Values(ReduceVariance(*c, 0, *two))[0]));

    // A NaN never replaces the running maximum, which starts at -1e38. A line with nothing above
    // that start therefore gives -1e38, even when its own elements are all lower.
    const struct {
        std::vector<float> line;
        float want;
    } maxCases[] = {{{kNaN, 3, -1}, 3.0F}, {{kNaN, kNaN}, -1e38F}, {{-2e38F, -3e38F}, -1e38F}};
    for (const auto& mc : maxCases) {
        support::TensorScope keep;
        XTensor* t = keep(Make({(int)mc.line.size()}, mc.line));
        EXPECT_EQ(Bits(mc.want), Bits(Values(ReduceMax(*t, 0))[0])) << mc.want;
    }
    /* column maxima from both rows */
    XTensor* mixed = Make({2, 4}, {0, 5, 2, 3, 4, 1, 6, 7});
    // The 5 comes from the first row and 4, 6 and 7 from the second, so neither row alone gives
    // the answer.
    EXPECT_EQ((std::vector<float>{4, 5, 6, 7}), Values(ReduceMax(*mixed, 0)));
    EXPECT_EQ((std::vector<float>{5, 7}), Values(ReduceMax(*mixed, 1)));

    XTensor* ones = Make({2, 3}, {1, 1, 1, 1, 1, 1});
    EXPECT_EQ(6.0F, ReduceSumAll(*ones));

    // The checks above are EXPECTs, which go on after a failure, so this release is still reached.
    // An ASSERT in the test body would skip it.
    for (XTensor* t : {a, b, c, two, mixed, ones})
        DelTensor(t);
}

/* Sum of squares and variance of the self-test's cases: shifts at the output positions. */
TEST(Reduce, SumOfSquaresAroundAShift)
{
    XTensor* m = Make({2, 4}, {0, 1, 2, 3, 4, 5, 6, 7});
    XTensor* colShift = Make({4}, {1, -1, -1, 0});
    XTensor* rowShift = Make({2}, {-1, 1});
    XTensor* mean = Make({4}, {2, 3, 4, 5});
    // Column 0 around 1 is 1 + 9 = 10, column 1 around -1 is 4 + 36 = 40, column 2 around -1 is 9
    // + 49 = 58, and column 3 around 0 is 9 + 49 = 58.
    EXPECT_EQ((std::vector<float>{10, 40, 58, 58}), Values(ReduceSumSquared(*m, 0, *colShift)));
    // Row 0 around -1 is 1 + 4 + 9 + 16 = 30 and row 1 around 1 is 9 + 16 + 25 + 36 = 86.
    EXPECT_EQ((std::vector<float>{30, 86}), Values(ReduceSumSquared(*m, 1, *rowShift)));
    // Each column lies 2 below and 2 above its mean, so the variance is (4 + 4) * (1/2) = 4.
    EXPECT_EQ((std::vector<float>{4, 4, 4, 4}), Values(ReduceVariance(*m, 0, *mean)));
    for (XTensor* t : {m, colShift, rowShift, mean})
        DelTensor(t);
}

/* The graph forms: shape, type, pool and temporary mark of the result, and the edge of
   the contract (ids, tails in order, parameters in order). */
TEST(Reduce, GraphFormsRecordTheirEdges)
{
    // Declared before keep, so it is destroyed after it: keep holds a tensor that lives in this
    // pool. The results made in the inner block are gone before either.
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 16, 1, 1 << 12);
    const int dims[3] = {2, 3, 4};
    support::TensorScope keep;
    XTensor* in = keep(NewTensor(3, dims, X_FLOAT, 1.0F, -1, &pool));
    in->SetZeroAll();
    XTensor* shift = keep(Make({2, 4}));
    {
        XTensor r = ReduceSum(*in, 1, 0.5F, true);
        EXPECT_EQ(2, r.order);
        EXPECT_EQ(2, r.dimSize[0]);
        EXPECT_EQ(4, r.dimSize[1]);
        // The result takes the pool of its input.
        EXPECT_EQ(&pool, r.mem);
        EXPECT_EQ(X_FLOAT, r.dataType);
        EXPECT_EQ(1.0F, r.denseRatio);
        // The three parameters are the dimension, the power and the exp flag, in that order.
        ExpectEdge(r, R_REDUCESUM, {in}, 3);
        ExpectParamI(r, 0, 1);
        ExpectParamF(r, 1, 0.5F);
        // Parameters lie in slots of XLink::paramSize bytes, so the third one starts at twice that
        // size, however small a bool is.
        EXPECT_TRUE(*reinterpret_cast<const bool*>(r.income.params + 2 * XLink::paramSize));

        XTensor shifted = ReduceSum(*in, 1, *shift, 2.0F, false);
        // The shift is recorded as a second tail after the input, not as a parameter, so the count
        // stays 3.
        ExpectEdge(shifted, R_REDUCESUM, {in, shift}, 3);
        ExpectParamI(shifted, 0, 1);
        ExpectParamF(shifted, 1, 2.0F);
        EXPECT_FALSE(*reinterpret_cast<const bool*>(shifted.income.params + 2 * XLink::paramSize));

        const struct {
            XTensor result;
            int id;
            std::vector<const XTensor*> tails;
        } forms[] = {
            {ReduceSumSquared(*in, 1, *shift), R_REDUCESUMSQUARED, {in, shift}},
            {ReduceVariance(*in, 1, *shift), R_REDUCEVARIANCE, {in, shift}},
            {ReduceMean(*in, 1), R_REDUCEMEAN, {in}},
            {ReduceMax(*in, 1), R_REDUCEMAX, {in}},
        };
        for (const auto& f : forms) {
            SCOPED_TRACE(GetOPName(f.id));
            // These forms record the dimension alone: power and exp are fixed by the operation,
            // and a shift is a tail.
            ExpectEdge(f.result, f.id, f.tails, 1);
            ExpectParamI(f.result, 0, 1);
            EXPECT_EQ(&pool, f.result.mem);
        }
    }

    /* order 1 reduces to a scalar */
    XTensor* line = keep(Make({3}, {1, 2, 3}));
    {
        XTensor s = ReduceSum(*line, 0);
        // A scalar has order 0 but still holds one value, here 1 + 2 + 3.
        EXPECT_EQ(0, s.order);
        EXPECT_EQ(6.0F, Values(s)[0]);
    }
}

/* The sum of all elements reads the tensor in place: a pooled tensor much larger than
   the pool's scratch buffer is summed without touching the buffer. */
TEST(Reduce, SumAllOfAPooledTensorLargerThanTheScratchBuffer)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 1, 1024);
    const int n = 100000;
    support::TensorScope keep;
    XTensor* t = keep(NewTensor1D(n, X_FLOAT, -1, &pool));
    std::vector<float> values((size_t)n);
    // The first value is 1e7, where floats are 1 apart, so each 0.37 that follows is lost in the
    // running sum. Another order of addition could round differently.
    for (int i = 0; i < n; i++)
        values[(size_t)i] = (i % 3 == 0) ? 1e7F : 0.37F;
    t->SetData(values.data(), n);
    // Accumulated in float and in index order, as the result must match to the last bit.
    float want = 0.0F;
    for (float x : values)
        want += x;
    EXPECT_EQ(Bits(want), Bits(_ReduceSumAll(t)));
    EXPECT_EQ(0u, pool.bufUsed);
}

/* With the BLAS switch on, only the unshifted plain sums of squares take the norm. */
TEST(Reduce, BLASSwitchTakesTheNormForUnshiftedSquaresOnly)
{
    LoadBLAS(NULL);
    const std::vector<float> values = {1, 1, 1, 3, 4, 0};
    XTensor* m = Make({2, 3}, values);
    XTensor* shift = Make({2}, {0, 1});
    // The expected values are built from the norm and squared, because rounding a root and then
    // its square need not give back the plain sum of squares.
    const float n0 = cblas_snrm2(3, values.data(), 1);
    const float n1 = cblas_snrm2(3, values.data() + 3, 1);
    const std::vector<float> norms = {n0 * n0, n1 * n1};
    const std::vector<float> line = {1e8F, 1, -1e8F, 1};
    XTensor* cancel = Make({4}, line);

    // The switch is global. It is on only for the four reductions and off again before the
    // comparisons, and no ASSERT may come between, as an early return would leave it on for later
    // tests.
    useBLAS = true;
    XTensor plain = ReduceSum(*m, 1, 2.0F, false);
    XTensor shifted = ReduceSum(*m, 1, *shift, 2.0F, false);
    XTensor withExp = ReduceSum(*m, 1, 2.0F, true);
    XTensor sum = ReduceSum(*cancel, 0, 1.0F, false);
    useBLAS = false;

    ExpectSameFloats(norms, Values(plain), "unshifted");
    /* line 0 has a shift of 0 and takes the norm; line 1: 4 + 9 + 1 by the loop */
    ExpectSameFloats({norms[0], 14.0F}, Values(shifted), "shifted");
    // The power is 2 and there is no shift, yet with exp the result must be that of the loop and
    // not of the norm.
    ExpectSameFloats(RefSum(values, {2, 3}, 1, NULL, 2.0F, true), Values(withExp), "with exp");
    // 1e8 + 1 stays 1e8, -1e8 leaves 0 and the last 1 gives 1, the same in-order sum as with the
    // switch off.
    EXPECT_EQ(1.0F, Values(sum)[0]);
    for (XTensor* t : {m, shift, cancel})
        DelTensor(t);
}

TEST(Reduce, DimSizesWithoutADimension)
{
    support::TensorScope keep;
    XTensor* t = keep(Make({2, 3, 4}));
    // The sizes come back in a new array without the given dimension, and the caller must release
    // it with delete[].
    int* d = getDimSize(t, 1);
    EXPECT_EQ(2, d[0]);
    EXPECT_EQ(4, d[1]);
    delete[] d;
    d = getDimSize(t, 2);
    EXPECT_EQ(2, d[0]);
    EXPECT_EQ(3, d[1]);
    delete[] d;
    // Valid dimensions are 0 to order - 1, so 3 is the first illegal one for this tensor. The call
    // exits the process, which EXPECT_EXIT confines to a child.
    EXPECT_EXIT(
        getDimSize(t, 3), ::testing::ExitedWithCode(1),
        CheckError("(dim >= 0 && dim < tensor->order)", "ReduceSum.cpp", "Illegal dimension to reduce!"));
}

namespace {

// One call that must end the process, with the pattern its error output has to match.
struct DeathCase {
    const char* name;
    std::function<void()> run;
    std::string error;
};

/* In a death test only the child runs the statement; its moves to a device happen there. */
XTensor* OnDevice(XTensor* t)
{
    // Only the device number changes; no data moves. As the child alone sees the change, m is
    // still on its first device in the next case.
    t->devID = 0;
    return t;
}

// An int input with an int output gets past the check for equal types and reaches the later one
// that accepts DEFAULT_DTYPE only.
XTensor* Typed(std::vector<int> shape, TENSOR_DATA_TYPE type)
{
    return NewTensor((int)shape.size(), shape.data(), type);
}

// Expected when input and output are both on device 0: the same-device check passes and the run
// stops at the device branch.
const std::string kDevice = "Please specify USE_CUDA and recompile the code!";

} // namespace

TEST(ReduceDeath, ChecksStopInOrderWithTheirMessages)
{
    /* made by the parent, so that the children leave nothing unreleased behind */
    XTensor* m = Make({2, 4});
    // out4 is the right output of m along dimension 0, out3 fits neither dimension, out2x4 has the
    // wrong order, and short2 is a shift that does not fit out4.
    XTensor* out4 = Make({4});
    XTensor* out3 = Make({3});
    XTensor* out2x4 = Make({2, 4});
    XTensor* short2 = Make({2});
    XTensor* int2x4 = Typed({2, 4}, X_INT);
    XTensor* int4 = Typed({4}, X_INT);
    XTensor* sparse2x4 = MakeSparse({2, 4}, 0.5F, {});
    XTensor* sparse4 = MakeSparse({4}, 0.5F, {});

    const std::string sum = "ReduceSum.cpp";
    // Each case is valid up to the check it names, so the message shows which check stopped it.
    // Several mean and variance cases expect ReduceSum.cpp, since those forms run through the sum:
    // a mean along -1 passes the mean's own test of dim < order and is stopped there. The lambdas
    // hold the tensor pointers by reference and must not outlive this function.
    const DeathCase cases[] = {
        {"no input", [&] { _ReduceSum(NULL, out4, 0); },
         CheckError("(input != NULL && output != NULL)", sum, "Empty input tensors!")},
        {"devices", [&] { _ReduceSum(OnDevice(m), out4, 0); },
         CheckError("(input->devID == output->devID || (input->devID < 0 && output->devID < 0))", sum,
                    "This code must be run on the same device!")},
        {"orders", [&] { _ReduceSum(m, out2x4, 0); },
         CheckError("(input->order == output->order + 1)", sum, "Incorrect tensor sizes!")},
        {"dimension 2", [&] { _ReduceSum(m, out4, 2); },
         CheckError("(dim >= 0 && dim < input->order)", sum, "Illegal dimension to reduce!")},
        {"dimension -1", [&] { _ReduceSum(m, out4, -1); },
         CheckError("(dim >= 0 && dim < input->order)", sum, "Illegal dimension to reduce!")},
        {"types", [&] { _ReduceSum(m, int4, 0); },
         CheckError("(input->dataType == output->dataType)", sum, "Unmatched data types!")},
        {"shift", [&] { _ReduceSum(m, out4, 0, short2); },
         CheckError("(shift == NULL || XTensor::IsSameShaped(output, shift))", sum,
                    "Incorrect shift tensor size!")},
        {"sizes after dim", [&] { _ReduceSum(m, out3, 0); },
         CheckError("(input->dimSizeRDI[i] == output->dimSizeRDI[i])", sum, "Unmatched tensors!")},
        {"sizes before dim", [&] { _ReduceSum(m, out3, 1); },
         CheckError("(input->dimSizeRDI[i] == output->dimSizeRDI[i - 1])", sum, "Unmatched tensors!")},
        {"device input", [&] { _ReduceSum(OnDevice(m), OnDevice(out4), 0); }, FailError(sum, kDevice)},
        {"int data", [&] { _ReduceSum(int2x4, int4, 0); },
         CheckError("(input->dataType == DEFAULT_DTYPE)", sum, "TODO!")},
        {"sparse input", [&] { _ReduceSum(sparse2x4, out4, 0); },
         CheckError("(!input->isSparse && !output->isSparse)", sum, "TODO!")},
        {"sparse output", [&] { _ReduceSum(m, sparse4, 0); },
         CheckError("(!input->isSparse && !output->isSparse)", sum, "TODO!")},
        {"graph form dimension", [&] { ReduceSum(*m, -1); },
         CheckError("(dim >= 0 && dim < tensor->order)", sum, "Illegal dimension to reduce!")},
        {"graph max dimension", [&] { ReduceMax(*m, 2); },
         CheckError("(dim >= 0 && dim < tensor->order)", sum, "Illegal dimension to reduce!")},

        {"max orders", [&] { _ReduceMax(m, out2x4, 0); },
         CheckError("(input->order == output->order + 1)", "ReduceMax.cpp", "Incorrect tensor sizes!")},
        {"max device input", [&] { _ReduceMax(OnDevice(m), OnDevice(out4), 0); },
         FailError("ReduceMax.cpp", kDevice)},
        {"max int data", [&] { _ReduceMax(int2x4, int4, 0); },
         CheckError("(input->dataType == DEFAULT_DTYPE)", "ReduceMax.cpp", "TODO!")},

        {"mean dimension 2", [&] { _ReduceMean(m, out4, 2); },
         CheckError("(dim < input->order)", "ReduceMean.cpp", "Illegal dimension specified!")},
        {"mean dimension -1", [&] { _ReduceMean(m, out4, -1); },
         CheckError("(dim >= 0 && dim < input->order)", sum, "Illegal dimension to reduce!")},
        {"mean device input", [&] { _ReduceMean(OnDevice(m), OnDevice(out4), 0); }, FailError(sum, kDevice)},
        {"variance mean size", [&] { _ReduceVariance(m, out4, 0, out3); },
         CheckError("(shift == NULL || XTensor::IsSameShaped(output, shift))", sum,
                    "Incorrect shift tensor size!")},

        {"sum all device input", [&] { _ReduceSumAll(OnDevice(m)); }, FailError("ReduceSumAll.cpp", kDevice)},
        {"sum all int data", [&] { _ReduceSumAll(int2x4); },
         CheckError("(source->dataType == DEFAULT_DTYPE)", "ReduceSumAll.cpp", "TODO!")},
        {"sum all sparse", [&] { _ReduceSumAll(sparse2x4); },
         CheckError("(!source->isSparse)", "ReduceSumAll.cpp", "TODO!")},
    };
    // The anchors require the message and one line end to be the whole error output, so an extra
    // line before it also fails the case.
    for (const DeathCase& c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "^" + c.error + "\n$") << c.name;

    for (XTensor* t : {m, out4, out3, out2x4, short2, int2x4, int4, sparse2x4, sparse4})
        DelTensor(t);
}
