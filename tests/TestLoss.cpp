/*
 * Checks the loss value and its derivative against slow double-precision formulas, against numbers
 * worked by hand and against the messages of failed argument checks. SliceOf turns a shape and a
 * leading dimension into strides and block counts, which ReferenceLoss walks with ElementLoss and
 * which the dense derivative test walks with its own loop. Random slices cover the dense cases,
 * while sparse golds mostly get small hand-made tensors because some of their rules differ from
 * the dense ones. The last test builds tensors that pass all checks but one, so its cases depend
 * on the order in which the checks run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "ErrorLines.h"
#include "FunctionTestUtil.h"
#include "OpTestUtil.h"
#include "tensor/core/math/Unary.h"
#include "tensor/function/Loss.h"

using namespace vek;
using namespace optest;

namespace {

/* the slice model of a shape along leadDim */
struct RefSlice {
    // stride is the number of elements between neighbours along the leading dimension, and
    // blockNum counts the blocks that the dimensions before it give. Shape {2, 3, 5} with leadDim
    // 1 gives dimensionSize 3, stride 5, blockSize 15 and blockNum 2.
    int dimensionSize, stride, blockSize, blockNum;
};

// Multiplies the sizes after leadDim into the stride and all sizes into num, then gets the block
// count by division. leadDim must be a valid index here; callers with a negative one pass 0
// instead.
RefSlice SliceOf(const std::vector<int>& shape, int leadDim)
{
    RefSlice s{shape[leadDim], 1, 0, 0};
    int num = 1;
    for (size_t i = 0; i < shape.size(); i++) {
        num *= shape[i];
        if ((int)i > leadDim)
            s.stride *= shape[i];
    }
    s.blockSize = s.dimensionSize * s.stride;
    // The division is exact because blockSize is a product of some of the factors of num. A size
    // of 0 at leadDim or after it would make the divisor 0, so such shapes must not come here.
    s.blockNum = num / s.blockSize;
    return s;
}

/* the element loss in double, y given as is or as a log value */
double ElementLoss(LOSS_FUNCTION_NAME name, double t, double y, bool isLog)
{
    // The squared and one-hot losses compare the gold with the plain value, so a log output goes
    // through exp first.
    const double p = isLog ? std::exp(y) : y;
    switch (name) {
    case SQUARELOSS:
        return 0.5 * (t - p) * (t - p);
    case CROSSENTROPYLOSS:
        // The log form takes y itself instead of log(p): the two are equal in exact arithmetic,
        // and this way no rounding from exp followed by log enters the reference.
        return isLog ? -t * y : -t * std::log(y);
    case ONEHOTLOSS:
        /* the plain form counts the hot positions (t >= 1), the log form the others */
        if (isLog ? t < 1 : t >= 1)
            return 0.5 * (t - p) * (t - p);
        return 0;
    default:
        return 0;
    }
}

/* the loss summed over the slice of a dense gold, in double */
double ReferenceLoss(const std::vector<float>& t, const std::vector<float>& y, const std::vector<int>& shape,
                     LOSS_FUNCTION_NAME name, bool isLog, int leadDim, int gBeg, int gLen, int yBeg)
{
    // The gold and the output share strides and blocks but start at their own offsets. With shape
    // {2, 3, 1}, leadDim 1, gBeg 1, gLen 2 and yBeg 0, the pairs are t[1], t[2] with y[0], y[1] in
    // the first block and t[4], t[5] with y[3], y[4] in the second. A gLen of 0 leaves the sum at
    // 0.
    const RefSlice s = SliceOf(shape, leadDim);
    double sum = 0;
    for (int b = 0; b < s.blockNum; b++)
        for (int j = 0; j < gLen * s.stride; j++)
            sum += ElementLoss(name, t[b * s.blockSize + gBeg * s.stride + j],
                               y[b * s.blockSize + yBeg * s.stride + j], isLog);
    return sum;
}

/* a gold and an output deleted together */
struct Tensors {
    // Both pointers are owned, and the struct is filled by brace initialization. A copy would hold
    // the same pointers and delete them twice, so objects of this type stay local to a test.
    XTensor* gold;
    XTensor* y;
    ~Tensors()
    {
        DelTensor(gold);
        DelTensor(y);
    }
};

// NOLOSS is left out because its result is the constant 0, which the hand-worked test covers.
const LOSS_FUNCTION_NAME kLosses[] = {SQUARELOSS, CROSSENTROPYLOSS, ONEHOTLOSS};

} // namespace

/* every loss, plain and log output, over random shapes whose last dimension is 1, every
   leading dimension and random slices, against the double-precision sum */
TEST(LossCompute, DenseSlicesAgainstADoubleReference)
{
    functest::Tensors keep;
    // The seed is fixed, so the same values and slices come back on each run and a failure can be
    // repeated from its trace.
    std::mt19937 gen(7);
    /* the fixed shapes and random ones, each with a last dimension of size 1 added */
    std::vector<std::vector<int>> shapes = functest::Shapes(7, {{10}, {3, 4}, {2, 3, 5}, {7, 1}, {1}}, 8);
    // The loss accepts only tensors whose last dimension has size 1. Adding it changes neither the
    // element count nor the strides of the dimensions before it, so the shapes still exercise the
    // slicing.
    for (std::vector<int>& shape : shapes)
        shape.push_back(1);
    for (const std::vector<int>& shape : shapes) {
        const int n = functest::UnitNum(shape);
        /* gold values around the one-hot threshold 1 so that both sides of it are met */
        const std::vector<float> t = functest::RandomValues(gen, n, 0, 2);
        // The lower bound keeps log(y) finite in the plain form. The same numbers serve as log
        // values in the other form, where exp(y) then reaches at most about 2.72.
        const std::vector<float> y = functest::RandomValues(gen, n, 0.05F, 1);
        Tensors ts{Make(shape, t), Make(shape, y)};
        // The added last dimension takes its turn as the leading one too: its size is 1, so each
        // block is a single element.
        for (int leadDim = 0; leadDim < (int)shape.size(); leadDim++) {
            const int size = shape[leadDim];
            for (int trial = 0; trial < 4; trial++) {
                // The first trial takes the whole dimension, which forces both starts to 0 because
                // gen() % 1 is 0. Later trials may draw a length of 0.
                const int gLen = trial == 0 ? size : (int)(gen() % (size + 1));
                // The two starts are drawn independently, so a mixed-up gBeg and yBeg shows as a
                // wrong sum. The modulus keeps the slice inside: size 5 and gLen 3 allow starts 0
                // to 2. An empty slice may start at size itself, one past the last position.
                const int gBeg = (int)(gen() % (size - gLen + 1));
                const int yBeg = (int)(gen() % (size - gLen + 1));
                for (LOSS_FUNCTION_NAME name : kLosses)
                    for (bool isLog : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "order " << shape.size() << " leadDim " << leadDim
                                                        << " slice " << gBeg << "," << gLen << "," << yBeg
                                                        << " loss " << name << " log " << isLog);
                        const double ref = ReferenceLoss(t, y, shape, name, isLog, leadDim, gBeg, gLen, yBeg);
                        const float got = _LossCompute(ts.gold, ts.y, name, isLog, leadDim, gBeg, gLen, yBeg);
                        // The bound is relative for large sums and absolute near 0: a reference of
                        // 0 allows 1e-5 and one of 99 allows 1e-3. A purely relative bound would
                        // demand an exact 0 for empty slices.
                        EXPECT_NEAR(ref, got, 1e-5 * (1 + std::fabs(ref)));
                        if (isLog) {
                            const float direct =
                                _LossComputeForLogScale(ts.gold, ts.y, name, leadDim, gBeg, gLen, yBeg);
                            // Bits are compared because the two entry points must give the same
                            // result for a log output, not merely a close one.
                            EXPECT_EQ(Bits(got), Bits(direct));
                        }
                    }
            }
        }
    }
}

TEST(LossCompute, HandWorkedValues)
{
    functest::Tensors keep;
    std::vector<float> ones(10, 1.0F), twos(10, 2.0F);
    // Golds of 2 against outputs of 1 make each difference 1 and each logarithm 0, so the results
    // are exact in float.
    Tensors a{Make({10, 1}, twos), Make({10, 1}, ones)};
    /* half of ten squared differences of 1 */
    EXPECT_FLOAT_EQ(5.0F, _LossCompute(a.gold, a.y, SQUARELOSS, false, 0, 0, 10, 0));
    /* -2 * log(1) summed */
    EXPECT_FLOAT_EQ(0.0F, _LossCompute(a.gold, a.y, CROSSENTROPYLOSS, false, 0, 0, 10, 0));
    /* only the two hot positions count: 2 * 0.5 * 0.25 */
    Tensors b{Make({5, 1}, {1, 1, 0, 0, 0}), Make({5, 1}, {0.5F, 0.5F, 0.5F, 0.5F, 0.5F})};
    // The three positions with gold 0 would each add 0.5 * 0.25 = 0.125, so counting them as well
    // would give 0.625 instead of 0.25.
    EXPECT_FLOAT_EQ(0.25F, _LossCompute(b.gold, b.y, ONEHOTLOSS, false, 0, 0, 5, 0));
    /* NOLOSS sums nothing; an empty slice sums nothing */
    EXPECT_EQ(0.0F, _LossCompute(b.gold, b.y, NOLOSS, false, 0, 0, 5, 0));
    // The starts 2 and 3 differ and are not 0, yet with length 0 they are legal and read nothing.
    EXPECT_EQ(0.0F, _LossCompute(b.gold, b.y, SQUARELOSS, false, 0, 2, 0, 3));
    /* a gold of NaN is not below 1: the plain one-hot loss counts it */
    Tensors c{Make({2, 1}, {NAN, 0}), Make({2, 1}, {0.5F, 0.5F})};
    // One NaN term makes the whole sum NaN, which proves that the position was counted.
    // ElementLoss asks for t >= 1, which is false for NaN, so this case is stated by hand and not
    // taken from the reference.
    EXPECT_TRUE(std::isnan(_LossCompute(c.gold, c.y, ONEHOTLOSS, false, 0, 0, 2, 0)));
    EXPECT_EQ(0.0F, _LossCompute(c.gold, c.y, ONEHOTLOSS, true, 0, 1, 0, 1));
}

/* a sparse gold over the whole dimension against a dense output: the squared and
   cross-entropy losses equal those of the dense gold with the same values */
TEST(LossCompute, SparseGoldMatchesTheDenseGold)
{
    functest::Tensors keep;
    const std::vector<float> y = {0.2F, 0.7F, 0.4F, 0.9F, 0.6F};
    // The nonzero values sit at positions 1 and 3, the keys of the sparse gold below. The zeros
    // still matter for the squared loss, where each adds 0.5 * y^2.
    const std::vector<float> dense = {0, 0.5F, 0, 1.5F, 0};
    Tensors d{Make({5, 1}, dense), Make({5, 1}, y)};
    XTensor* sparse = keep.Add(MakeSparse({5, 1}, 0.8F, {{1, 0.5F}, {3, 1.5F}}));
    // The one-hot loss is missing here because its sparse form is not the dense one; the next test
    // fixes its values.
    for (LOSS_FUNCTION_NAME name : {SQUARELOSS, CROSSENTROPYLOSS})
        for (bool isLog : {false, true}) {
            SCOPED_TRACE(testing::Message() << "loss " << name << " log " << isLog);
            // In the plain form the squared loss is 0.5 * (0.04 + 0.04 + 0.16 + 0.36 + 0.36) =
            // 0.48. The cross entropy gets terms from keys 1 and 3 alone: -0.5 * log(0.7) - 1.5 *
            // log(0.9), about 0.336.
            const double ref = ReferenceLoss(dense, y, {5, 1}, name, isLog, 0, 0, 5, 0);
            EXPECT_NEAR(ref, _LossCompute(sparse, d.y, name, isLog, 0, 0, 5, 0), 1e-6);
        }
}

/* The sparse one-hot losses are their own: the plain form adds 0.5 * y^2 over the block and
   0.5 * (v - y_k)^2 for the items below 1; the log form only the items below 1. Keys are
   counted from the output start. */
TEST(LossCompute, SparseOneHotLossesAsWritten)
{
    functest::Tensors keep;
    // Only the output of this pair is used; the gold comes from the sparse tensor below.
    Tensors d{Make({4, 1}), Make({4, 1}, {0.5F, 0.25F, 0.5F, 0.75F})};
    // One item lies below the threshold and one exactly on it, so the two sides of the test at 1
    // are told apart. A dense gold with these values would give 0.125 in the plain form, from key
    // 2 alone, so the dense reference cannot serve here.
    XTensor* sparse = keep.Add(MakeSparse({4, 1}, 0.5F, {{1, 0.5F}, {2, 1.0F}}));
    /* 0.5 * (0.25 + 0.0625 + 0.25 + 0.5625) + 0.5 * (0.5 - 0.25)^2; the item of value 1 adds nothing */
    EXPECT_FLOAT_EQ(0.5625F + 0.03125F, _LossCompute(sparse, d.y, ONEHOTLOSS, false, 0, 0, 4, 0));
    /* log form: 0.5 * (0.5 - e^0.25)^2 alone */
    const double p = std::exp(0.25);
    // p is about 1.284, which makes the expected value about 0.307. The three other outputs,
    // including the one at key 2, add nothing in the log form.
    EXPECT_NEAR(0.5 * (0.5 - p) * (0.5 - p), _LossCompute(sparse, d.y, ONEHOTLOSS, true, 0, 0, 4, 0), 1e-6);

    /* an order-3 output whose leading dimension has a block of 2: the keys count from
       element yBeg, and the squared loss adds 0.5 * y^2 over the first block only */
    Tensors e{Make({3, 2, 1}), Make({3, 2, 1}, {0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F})};
    // Key 1 counted from yBeg 2 is element 3, the output 0.4. Counted from the start of the tensor
    // it would be element 1, the output 0.2, and the sum would differ.
    XTensor* s2 = keep.Add(MakeSparse({3, 2, 1}, 0.5F, {{1, 1.0F}}));
    const double base = 0.5 * (0.3 * 0.3 + 0.4 * 0.4);
    // The item replaces the term that the base sum already holds for its element: 0.5 * (1 -
    // 0.4)^2 = 0.18 comes in and 0.5 * 0.4^2 = 0.08 goes out, so 0.125 becomes 0.225.
    EXPECT_NEAR(base + 0.5 * 0.6 * 0.6 - 0.5 * 0.4 * 0.4,
                _LossCompute(s2, e.y, SQUARELOSS, false, 1, 0, 2, 2), 1e-6);
}

/* the derivative over random slices: the slice elements are y - t or -t / y, every other
   element keeps what dedy held */
TEST(LossBackward, DenseSlicesAgainstAReference)
{
    functest::Tensors keep;
    std::mt19937 gen(11);
    const std::vector<std::vector<int>> shapes = functest::Shapes(11, {{6}, {3, 4}, {2, 3, 4}, {5, 1, 2}}, 8);
    for (const std::vector<int>& shape : shapes) {
        const int n = functest::UnitNum(shape);
        const std::vector<float> t = functest::RandomValues(gen, n, -1, 1);
        // Outputs of at least 0.1 keep -t / y finite and, with golds between -1 and 1, within 10
        // in size.
        const std::vector<float> y = functest::RandomValues(gen, n, 0.1F, 2);
        // No derivative from these ranges can reach 42, so an element that still holds it was not
        // written, and one that lost it outside the slice was written by mistake.
        const std::vector<float> sentinel(n, 42.0F);
        Tensors ts{Make(shape, t), Make(shape, y)};
        XTensor* dedy = keep.Add(Make(shape, sentinel));
        // Starting at -1 includes the call for the whole tensor. The lengths and starts drawn for
        // it are still passed but must have no effect.
        for (int leadDim = -1; leadDim < (int)shape.size(); leadDim++) {
            const RefSlice s = SliceOf(shape, leadDim < 0 ? 0 : leadDim);
            for (int trial = 0; trial < 3; trial++) {
                int tLen = (int)(gen() % (s.dimensionSize + 1));
                int tBeg = (int)(gen() % (s.dimensionSize - tLen + 1));
                int yBeg = (int)(gen() % (s.dimensionSize - tLen + 1));
                for (LOSS_FUNCTION_NAME name : {SQUARELOSS, CROSSENTROPYLOSS}) {
                    SCOPED_TRACE(testing::Message()
                                 << "order " << shape.size() << " leadDim " << leadDim << " loss " << name);
                    // The previous loss has written into dedy, so the sentinel is put back before
                    // each call; otherwise a stale value could pass for a fresh one.
                    dedy->SetData(sentinel.data(), n);
                    _LossBackward(dedy, ts.gold, ts.y, name, leadDim, tBeg, tLen, yBeg);
                    /* a negative leading dimension is the whole tensor along dimension 0 */
                    const int b0 = leadDim < 0 ? 0 : tBeg, y0 = leadDim < 0 ? 0 : yBeg;
                    // For leadDim -1 the slice model is that of dimension 0. Shape {3, 4} then has
                    // stride 4 and one block of 12, so a length of 3 covers all 12 elements.
                    const int len = leadDim < 0 ? s.dimensionSize : tLen;
                    std::vector<float> expect = sentinel;
                    for (int b = 0; b < s.blockNum; b++)
                        for (int j = 0; j < len * s.stride; j++) {
                            // The result is stored at the position of the output, not of the gold.
                            // With shape {3, 4}, leadDim 1, tBeg 2, tLen 1 and yBeg 0, t[2], t[6]
                            // and t[10] produce elements 0, 4 and 8.
                            const int yi = b * s.blockSize + y0 * s.stride + j;
                            const double tv = t[b * s.blockSize + b0 * s.stride + j];
                            expect[yi] = (float)(name == SQUARELOSS ? y[yi] - tv : -tv / y[yi]);
                        }
                    const std::vector<float> got = Values(*dedy);
                    // The loop runs over the whole tensor and not just the slice, so that the
                    // sentinels around the slice are checked too.
                    for (int i = 0; i < n; i++)
                        EXPECT_NEAR(expect[i], got[i], 1e-6 * (1 + std::fabs(expect[i]))) << "element " << i;
                }
            }
        }
    }
}

/* central differences of the summed loss agree with the derivative (kinks do not occur:
   the outputs stay away from 0) */
TEST(LossBackward, IsTheDerivativeOfTheLoss)
{
    functest::Tensors keep;
    std::mt19937 gen(5);
    const int n = 8;
    const std::vector<float> t = functest::RandomValues(gen, n, 0, 1);
    const std::vector<float> y = functest::RandomValues(gen, n, 0.3F, 1);
    // The derivative would accept a flat tensor, but the loss needs the last dimension of size 1,
    // and both must see the same pair.
    Tensors ts{Make({n, 1}, t), Make({n, 1}, y)};
    XTensor* dedy = keep.Add(Make({n, 1}));
    for (LOSS_FUNCTION_NAME name : {SQUARELOSS, CROSSENTROPYLOSS}) {
        // The gradient is taken at the unshifted outputs, so it has to be computed before the loop
        // starts changing ts.y.
        _LossBackward(dedy, ts.gold, ts.y, name, 0, 0, n, 0);
        const std::vector<float> grad = Values(*dedy);
        for (int i = 0; i < n; i++) {
            // The step balances two errors: a smaller one lets float rounding of the summed loss
            // dominate, a larger one the curvature. For the cross entropy at t = 1 and y = 0.3 the
            // curvature error is about h^2 * t / (3 * y^3) = 0.0012, well below the allowed
            // 0.0087.
            const float h = 1e-2F;
            std::vector<float> up = y, down = y;
            up[i] += h;
            down[i] -= h;
            ts.y->SetData(up.data(), n);
            const double eUp = _LossCompute(ts.gold, ts.y, name, false, 0, 0, n, 0);
            ts.y->SetData(down.data(), n);
            const double eDown = _LossCompute(ts.gold, ts.y, name, false, 0, 0, n, 0);
            // Restoring y here keeps each difference to one changed element and leaves the
            // original outputs for the gradient of the next loss.
            ts.y->SetData(y.data(), n);
            // The shifted values were rounded to float, so the divisor is their real distance and
            // not 2 * h.
            const double fd = (eUp - eDown) / ((double)up[i] - (double)down[i]);
            EXPECT_NEAR(fd, grad[i], 2e-3 * (1 + std::fabs(fd))) << "loss " << name << " element " << i;
        }
    }
}

TEST(LossBackward, HandWorkedValuesAndTheLossesThatWriteNothing)
{
    functest::Tensors keep;
    Tensors a{Make({2}, {1, 2}), Make({2}, {3, 3})};
    XTensor* dedy = keep.Add(Make({2}, {7, 7}));
    // With leadDim -1 the length of 0 does not matter: both elements are computed, 3 - 1 = 2 and 3
    // - 2 = 1.
    _LossBackward(dedy, a.gold, a.y, SQUARELOSS, -1, 0, 0, 0);
    EXPECT_EQ((std::vector<float>{2, 1}), Values(*dedy));
    /* one-hot and no loss leave dedy unchanged */
    for (LOSS_FUNCTION_NAME name : {ONEHOTLOSS, NOLOSS}) {
        // The temporary vector lives until the end of this statement, so its data pointer is valid
        // for the call. The refill is needed because the squared loss has overwritten dedy.
        dedy->SetData(std::vector<float>{7, 7}.data(), 2);
        _LossBackward(dedy, a.gold, a.y, name, -1, 0, 0, 0);
        EXPECT_EQ((std::vector<float>{7, 7}), Values(*dedy));
    }
    /* no gold: ones of dedy's type */
    _LossBackward(dedy, NULL, a.y, SQUARELOSS, -1, 0, 0, 0);
    EXPECT_EQ((std::vector<float>{1, 1}), Values(*dedy));
    int two[1] = {2};
    XTensor* ints = keep.Add(NewTensor(1, two, X_INT));
    XTensor* doubles = keep.Add(NewTensor(1, two, X_DOUBLE));
    // Without a gold the ones fill the whole tensor even though leadDim is 0 and the length is 0,
    // and the choice of loss has no influence.
    _LossBackward(ints, NULL, a.y, CROSSENTROPYLOSS, 0, 0, 0, 0);
    _LossBackward(doubles, NULL, a.y, CROSSENTROPYLOSS, 0, 0, 0, 0);
    EXPECT_EQ(1, ints->Get1DInt(0));
    EXPECT_EQ(1, ints->Get1DInt(1));
    EXPECT_EQ(1.0, static_cast<double*>(doubles->data)[1]);
    /* a gold never shaped: nothing is done */
    XTensor unshaped;
    dedy->SetData(std::vector<float>{7, 7}.data(), 2);
    // An unshaped gold does not have the shape of y, which would normally stop the program. The
    // quiet return therefore has to come before the comparison of shapes.
    _LossBackward(dedy, &unshaped, a.y, SQUARELOSS, -1, 0, 0, 0);
    EXPECT_EQ((std::vector<float>{7, 7}), Values(*dedy));
}

/* a sparse gold: the squared loss over the whole dimension (keys outside it ignored), the
   cross entropy over the keys in [tBeg, tBeg + tLen), written from yBeg */
TEST(LossBackward, SparseGold)
{
    functest::Tensors keep;
    XTensor* y = keep.Add(Make({6}, {1, 2, 4, 5, 8, 10}));
    XTensor* dedy = keep.Add(Make({6}));
    // Key 6 is one past the last element. The derivative ignores it, while _LossCompute stops on
    // such a key.
    XTensor* square = keep.Add(MakeSparse({6}, 0.5F, {{1, 1.0F}, {4, 2.0F}, {6, 9.0F}}));
    _LossBackward(dedy, square, y, SQUARELOSS, 0, 0, 6, 0);
    // Positions without an item hold y - 0, that is y itself. The items change two of them: 2 - 1
    // = 1 at key 1 and 8 - 2 = 6 at key 4.
    EXPECT_EQ((std::vector<float>{1, 1, 4, 5, 6, 10}), Values(*dedy));

    XTensor* ce = keep.Add(MakeSparse({6}, 0.5F, {{0, 3.0F}, {2, 1.0F}, {3, 2.0F}, {5, 4.0F}}));
    dedy->SetData(std::vector<float>{9, 9, 9, 9, 9, 9}.data(), 6);
    /* keys 2 and 3 fall in [2, 5), written from element 1: -1 / 2 at 1 and -2 / 4 at 2 */
    _LossBackward(dedy, ce, y, CROSSENTROPYLOSS, 0, 2, 3, 1);
    // An item goes to key - tBeg + yBeg, and the divisor is the output at that position. Key 4
    // lies in the window but has no item, so element 3 becomes 0; elements outside the written
    // range 1 to 3 keep their 9.
    EXPECT_EQ((std::vector<float>{9, -0.5F, -0.5F, 0, 9, 9}), Values(*dedy));
}

// The gold is the first argument: -2 / 4 = -0.5 and 4 - 2 = 2. For the one-hot loss and NOLOSS the
// point form returns 1, whereas the tensor form leaves dedy as it was.
TEST(LossBackwardPoint, EachLoss)
{
    functest::Tensors keep;
    EXPECT_EQ(-0.5F, _LossBackwardPoint(2, 4, CROSSENTROPYLOSS));
    EXPECT_EQ(2.0F, _LossBackwardPoint(2, 4, SQUARELOSS));
    EXPECT_EQ(1.0F, _LossBackwardPoint(2, 4, NOLOSS));
    EXPECT_EQ(1.0F, _LossBackwardPoint(2, 4, ONEHOTLOSS));
}

/* every message of the losses, each check reached with the ones before it passing */
TEST(LossDeathTest, EveryMessage)
{
    functest::Tensors keep;
    const std::string f = "Loss.cpp";
    XTensor* g = keep.Add(Make({4, 1}, {1, 0, 0, 1}));
    XTensor* y = keep.Add(Make({4, 1}, {0.5F, 0.5F, 0.5F, 0.5F}));
    XTensor* other = keep.Add(Make({5, 1}));
    // Used as both gold and output, so the shapes agree and the check on the last dimension, which
    // is 3 here, is the one that fails.
    XTensor* wide = keep.Add(Make({2, 3}));
    // The shape is that of g and y, so all checks before the one on the type pass.
    XTensor* ints = keep.Add(NewTensor(2, std::vector<int>{4, 1}.data(), X_INT));
    // The derivative without a gold writes ones for the float, int and double tensors tested
    // above; this type reaches its failure message instead.
    XTensor* int8 = keep.Add(NewTensor(2, std::vector<int>{4, 1}.data(), X_INT8));
    // The derivative cases use flat tensors, since it has no rule about the last dimension.
    XTensor* flat = keep.Add(Make({4}));
    XTensor* flatG = keep.Add(Make({4}));
    XTensor* flatD = keep.Add(Make({4}));
    XTensor* flat5 = keep.Add(Make({5}));
    XTensor* flatInts = keep.Add(NewTensor(1, std::vector<int>{4}.data(), X_INT));
    XTensor* sparse = keep.Add(MakeSparse({4, 1}, 0.5F, {{1, 1.0F}}));
    // Valid keys for four elements are 0 to 3, so 4 is the first illegal one above the range, as
    // -1 is the first below it.
    XTensor* badKey = keep.Add(MakeSparse({4, 1}, 0.5F, {{4, 1.0F}}));
    XTensor* negKey = keep.Add(MakeSparse({4, 1}, 0.5F, {{-1, 1.0F}}));
    XTensor* flatSparse = keep.Add(MakeSparse({4}, 0.5F, {{1, 1.0F}}));
    /* a stored count above the items the storage holds */
    XTensor* overfull = keep.Add(MakeSparse({4, 1}, 0.5F, {{1, 1.0F}}));
    const int tooMany = 1000;
    // The number of items is an int at the start of the sparse data. Overwriting it alone makes
    // the count exceed the capacity while shape and type stay valid.
    std::memcpy(overfull->data, &tooMany, sizeof(int));
    const std::string cuda = "Please specify USE_CUDA and recompile the code!";
    const std::string size = "The input tensors must be of the same size!";
    const std::string sparseSize = "The input tensors must be of the same size!";
    using errorlines::DeathCase;
    // The expected text includes the condition as written in the source: _LossCompute has outer
    // parentheses where _LossComputeForLogScale has none. Rewording a condition or moving a check
    // in Loss.cpp therefore needs the matching change here.
    errorlines::ExpectDeaths({
        {"compute: device",
         [&] {
             // Nothing restores devID, yet later cases use the same y and expect other messages.
             // They depend on each body running in a child process, as the statement of a gtest
             // death test does.
             y->devID = 0;
             _LossCompute(g, y, SQUARELOSS, false, 0, 0, 4, 0);
         },
         FailError(f, cuda)},
        {"compute: negative length", [&] { _LossCompute(g, y, SQUARELOSS, false, 0, 0, -1, 0); },
         CheckError("(gLen >= 0 && gLen <= output->unitNum)", f, "Illegal input length!")},
        {"compute: length above the element count",
         [&] { _LossCompute(g, y, SQUARELOSS, false, 0, 0, 5, 0); },
         CheckError("(gLen >= 0 && gLen <= output->unitNum)", f, "Illegal input length!")},
        {"compute: shapes", [&] { _LossCompute(g, other, SQUARELOSS, false, 0, 0, 4, 0); },
         CheckError("(XTensor::IsSameShaped(gold, output))", f, size)},
        {"compute: last dimension", [&] { _LossCompute(wide, wide, SQUARELOSS, false, 0, 0, 2, 0); },
         CheckError("(gold->dimSizeRDI[0] == 1 && output->dimSizeRDI[0] == 1)", f, "TODO!")},
        {"compute: leading dimension", [&] { _LossCompute(g, y, SQUARELOSS, false, 2, 0, 1, 0); },
         CheckError("(gold->order > leadDim && leadDim >= 0)", f, "Illegal leading dimension!")},
        {"compute: negative leading dimension", [&] { _LossCompute(g, y, SQUARELOSS, false, -1, 0, 1, 0); },
         CheckError("(gold->order > leadDim && leadDim >= 0)", f, "Illegal leading dimension!")},
        {"compute: type", [&] { _LossCompute(ints, ints, SQUARELOSS, false, 0, 0, 4, 0); },
         CheckError("(gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE)", f, "TODO!")},
        {"compute: slice beyond the gold", [&] { _LossCompute(g, y, SQUARELOSS, false, 0, 1, 4, 0); },
         ReportAt(f, "Illegal input length!")},
        {"compute: slice beyond the output", [&] { _LossCompute(g, y, SQUARELOSS, false, 0, 0, 2, 3); },
         ReportAt(f, "Illegal input length!")},
        {"compute: negative start", [&] { _LossCompute(g, y, SQUARELOSS, false, 0, 0, 2, -1); },
         ReportAt(f, "Illegal input length!")},
        {"compute: sparse gold against a sparse output",
         [&] { _LossCompute(sparse, sparse, SQUARELOSS, false, 0, 0, 4, 0); },
         CheckError("(IsSparseGoldOf(gold, output))", f, sparseSize)},
        {"compute: sparse gold over part of the dimension",
         [&] { _LossCompute(sparse, y, SQUARELOSS, false, 0, 0, 3, 0); },
         CheckError("(gBeg == 0 && gLen == dimensionSize)", f, "TODO!")},
        {"compute: sparse gold with the output start beyond the block",
         [&] { _LossCompute(sparse, y, CROSSENTROPYLOSS, false, 0, 0, 4, 1); },
         ReportAt(f, "Illegal input length!")},
        {"compute: sparse key beyond the block",
         [&] { _LossCompute(badKey, y, CROSSENTROPYLOSS, false, 0, 0, 4, 0); },
         ReportAt(f, "Illegal key in the sparse gold!")},
        {"compute: sparse count beyond the storage",
         [&] { _LossCompute(overfull, y, SQUARELOSS, false, 0, 0, 4, 0); },
         CheckError("(count >= 0 && count <= capacity)", f, "Something is wrong with the matrix!")},
        {"compute: negative sparse key", [&] { _LossCompute(negKey, y, SQUARELOSS, false, 0, 0, 4, 0); },
         ReportAt(f, "Illegal key in the sparse gold!")},
        {"log scale: length", [&] { _LossComputeForLogScale(g, y, SQUARELOSS, 0, 0, 5, 0); },
         CheckError("gLen >= 0 && gLen <= output->unitNum", f, "Illegal input length!")},
        {"log scale: shapes", [&] { _LossComputeForLogScale(g, other, SQUARELOSS, 0, 0, 4, 0); },
         CheckError("XTensor::IsSameShaped(gold, output)", f, size)},
        {"log scale: last dimension", [&] { _LossComputeForLogScale(wide, wide, SQUARELOSS, 0, 0, 2, 0); },
         CheckError("gold->dimSizeRDI[0] == 1 && output->dimSizeRDI[0] == 1", f, "TODO!")},
        {"log scale: leading dimension", [&] { _LossComputeForLogScale(g, y, SQUARELOSS, 2, 0, 1, 0); },
         CheckError("gold->order > leadDim && leadDim >= 0", f, "Illegal leading dimension!")},
        {"log scale: type", [&] { _LossComputeForLogScale(ints, ints, SQUARELOSS, 0, 0, 4, 0); },
         CheckError("gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE", f, "TODO!")},
        {"log scale: sparse gold over part of the dimension",
         [&] { _LossComputeForLogScale(sparse, y, SQUARELOSS, 0, 1, 3, 0); },
         CheckError("(gBeg == 0 && gLen == dimensionSize)", f, "TODO!")},
        {"log scale: slice beyond the output",
         [&] { _LossComputeForLogScale(g, y, CROSSENTROPYLOSS, 0, 0, 3, 2); },
         ReportAt(f, "Illegal input length!")},
        {"log scale: sparse key beyond the region",
         [&] { _LossComputeForLogScale(badKey, y, CROSSENTROPYLOSS, 0, 0, 4, 0); },
         ReportAt(f, "Illegal key in the sparse gold!")},
        {"backward: no gold, dedy of another type",
         [&] { _LossBackward(int8, NULL, y, SQUARELOSS, 0, 0, 1, 0); }, FailError(f, "TODO")},
        {"backward: device",
         [&] {
             // Only y is moved, and the device failure is expected although the three tensors no
             // longer agree, so it must come before the comparison of devices.
             flat->devID = 0;
             _LossBackward(flatD, flatG, flat, SQUARELOSS, -1, 0, 0, 0);
         },
         FailError(f, cuda)},
        {"backward: length", [&] { _LossBackward(flatD, flatG, flat, SQUARELOSS, 0, 0, 5, 0); },
         CheckError("tLen <= y->unitNum", f, "Illegal input length!")},
        {"backward: gold shape", [&] { _LossBackward(flatD, flat5, flat, SQUARELOSS, -1, 0, 0, 0); },
         CheckError("XTensor::IsSameShaped(t, y)&& XTensor::IsSameShaped(dedy, y)", f,
                    "The input tensors must be of the same size!")},
        {"backward: dedy shape", [&] { _LossBackward(flat5, flatG, flat, SQUARELOSS, -1, 0, 0, 0); },
         CheckError("XTensor::IsSameShaped(t, y)&& XTensor::IsSameShaped(dedy, y)", f,
                    "The input tensors must be of the same size!")},
        {"backward: devices",
         [&] {
             // Here dedy alone is moved. The device of y is unchanged, so the call gets past the
             // earlier failure and stops at the comparison.
             flatD->devID = 0;
             _LossBackward(flatD, flatG, flat, SQUARELOSS, -1, 0, 0, 0);
         },
         CheckError("(dedy->devID == t->devID) && (dedy->devID == y->devID)", f,
                    "Tensor must be on the same device!")},
        {"backward: leading dimension", [&] { _LossBackward(flatD, flatG, flat, SQUARELOSS, 1, 0, 1, 0); },
         CheckError("t->order > leadDim", f, "Illegal leading dimension!")},
        {"backward: type", [&] { _LossBackward(flatInts, flatInts, flatInts, SQUARELOSS, -1, 0, 0, 0); },
         CheckError("t->dataType == DEFAULT_DTYPE && y->dataType == DEFAULT_DTYPE", f, "TODO!")},
        {"backward: dense slice beyond the tensor",
         [&] { _LossBackward(flatD, flatG, flat, CROSSENTROPYLOSS, 0, 2, 3, 0); },
         ReportAt(f, "Illegal input length!")},
        {"backward: negative length", [&] { _LossBackward(flatD, flatG, flat, SQUARELOSS, 0, 0, -2, 0); },
         ReportAt(f, "Illegal input length!")},
        {"backward: sparse squared gold over part of the dimension",
         [&] { _LossBackward(flatD, flatSparse, flat, SQUARELOSS, 0, 0, 3, 0); },
         CheckError("(tBeg == 0 && tLen == dimensionSize)", f, "TODO!")},
        {"backward: sparse squared gold from an output start beyond the tensor",
         [&] { _LossBackward(flatD, flatSparse, flat, SQUARELOSS, 0, 0, 4, 1); },
         ReportAt(f, "Illegal input length!")},
        {"backward: sparse cross-entropy window beyond the output",
         [&] { _LossBackward(flatD, flatSparse, flat, CROSSENTROPYLOSS, 0, 0, 3, 2); },
         ReportAt(f, "Illegal input length!")},
        {"backward: sparse cross-entropy negative gold start",
         [&] { _LossBackward(flatD, flatSparse, flat, CROSSENTROPYLOSS, 0, -1, 3, 0); },
         ReportAt(f, "Illegal input length!")},
    });
}
