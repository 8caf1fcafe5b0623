/* Softmax and log-softmax, forward and backward: against references written here (the
 * definition's float steps, byte for byte, and the mathematics in double, within a
 * tolerance), central differences of a double-precision model, the hand-worked edge cases,
 * the deliberate values (y - gold, exp(y) - gold, the -20 floor) and every error line. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "FunctionTestUtil.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "tensor/core/math/VectorMath.h"

using namespace vek;
using namespace optest;
using namespace functest;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/* the vectors of one leading dimension, written out from the shape */
struct Vectors {
    int blockNum, dimSize, stride;
    Vectors(const std::vector<int>& shape, int dim)
    {
        dimSize = shape[dim];
        stride = 1;
        blockNum = 1;
        for (int i = 0; i < (int)shape.size(); i++) {
            if (i < dim)
                blockNum *= shape[i];
            else if (i > dim)
                stride *= shape[i];
        }
    }
    int Count() const { return blockNum * stride; }
    /* element k of vector v */
    int At(int v, int k) const { return (v / stride) * dimSize * stride + k * stride + v % stride; }
};

/* the definition's own steps in float: max from -1e38 (NaN never wins), the sum of the float
   exponents, then each value */
std::vector<float> StepsReference(const std::vector<float>& x, const std::vector<int>& shape, int dim,
                                  bool log)
{
    const Vectors vs(shape, dim);
    std::vector<float> y(x.size());
    for (int v = 0; v < vs.Count(); v++) {
        float m = -1e38F;
        for (int k = 0; k < vs.dimSize; k++)
            if (x[vs.At(v, k)] > m)
                m = x[vs.At(v, k)];
        float s = 0.0F;
        for (int k = 0; k < vs.dimSize; k++)
            s = s + (float)std::exp((double)(x[vs.At(v, k)] - m));
        for (int k = 0; k < vs.dimSize; k++) {
            const int i = vs.At(v, k);
            const float d = x[i] - m;
            if (log && vs.dimSize == 1) {
                y[i] = 0.0F;
            }
            else if (s == 0.0F) {
                y[i] = 0.0F;
            }
            else if (!log) {
                const float p = (float)std::exp((double)d) / s;
                y[i] = p > 1 ? 1 : (p < 0 ? 0 : p);
            }
            else {
                const float e = (float)std::log(std::exp((double)d) / (double)s);
                y[i] = (std::isnan(e) || std::isinf(e)) ? -20.0F : std::max(e, -20.0F);
            }
        }
    }
    return y;
}

/* the mathematics in double: p = exp(x - max) / sum exp(x - max), or log p floored at -20 */
std::vector<double> MathReference(const std::vector<double>& x, const std::vector<int>& shape, int dim,
                                  bool log)
{
    const Vectors vs(shape, dim);
    std::vector<double> y(x.size());
    for (int v = 0; v < vs.Count(); v++) {
        double m = -1e300;
        for (int k = 0; k < vs.dimSize; k++)
            m = std::max(m, x[vs.At(v, k)]);
        double s = 0;
        for (int k = 0; k < vs.dimSize; k++)
            s += std::exp(x[vs.At(v, k)] - m);
        for (int k = 0; k < vs.dimSize; k++) {
            const int i = vs.At(v, k);
            y[i] = log ? std::max(x[i] - m - std::log(s), -20.0) : std::exp(x[i] - m) / s;
        }
    }
    return y;
}

std::vector<double> ToDouble(const std::vector<float>& v)
{
    return std::vector<double>(v.begin(), v.end());
}

void ExpectNearAll(const std::vector<double>& expected, const std::vector<float>& actual, double tolerance,
                   const std::string& what)
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_NEAR(expected[i], actual[i], tolerance * (1 + std::fabs(expected[i]))) << what << " at " << i;
}

std::string Describe(const std::vector<int>& shape, int dim)
{
    std::string s = "shape";
    for (int n : shape)
        s += " " + std::to_string(n);
    return s + ", dim " + std::to_string(dim);
}

/* every leading dimension, -1 (the last) included */
std::vector<int> Dims(const std::vector<int>& shape)
{
    std::vector<int> dims = {-1};
    for (int d = 0; d < (int)shape.size(); d++)
        dims.push_back(d);
    return dims;
}

/* fixed shapes, large and with sizes 1, and 24 random ones */
std::vector<std::vector<int>> CaseShapes()
{
    return Shapes(7, {{3}, {1}, {2, 300}, {3, 37, 5}, {4, 1, 3, 2}, {17, 9}}, 24);
}

} // namespace

TEST(Softmax, ForwardFormsOverRandomShapesAndEveryLeadingDimension)
{
    std::mt19937 gen(11);
    for (const std::vector<int>& shape : CaseShapes()) {
        for (int dim : Dims(shape)) {
            const int d = dim < 0 ? (int)shape.size() - 1 : dim;
            const std::string what = Describe(shape, dim);
            const std::vector<float> in = RandomValues(gen, UnitNum(shape), -5, 5);
            Tensors t;
            XTensor* x = t.Add(Make(shape, in));
            for (bool log : {false, true}) {
                const std::vector<float> steps = StepsReference(in, shape, d, log);
                const std::vector<double> math = MathReference(ToDouble(in), shape, d, log);
                XTensor* y = t.Add(Make(shape, std::vector<float>(in.size(), kNaN)));
                if (log)
                    _LogSoftmax(x, y, dim);
                else
                    _Softmax(x, y, dim);
                ExpectSameFloats(steps, Values(*y), what + (log ? " log" : "") + " into y");
                ExpectNearAll(math, Values(*y), log ? 1e-5 : 1e-6, what + (log ? " log" : "") + " math");

                XTensor r = log ? LogSoftmax(*x, dim) : Softmax(*x, dim);
                ExpectSameFloats(steps, Values(r), what + " graph form");
                ExpectEdge(r, log ? F_LOGSOFTMAX : F_SOFTMAX, {x}, 1);
                ExpectParamI(r, 0, d);

                /* in place */
                XTensor* same = t.Add(Make(shape, in));
                if (log)
                    _LogSoftmax(same, same, dim);
                else
                    _Softmax(same, same, dim);
                ExpectSameFloats(steps, Values(*same), what + " in place");
            }
        }
    }
}

namespace {

/* rows that the fast paths find hard, as (rows, row length, values) */
struct HardRows {
    const char* name;
    int rows, length;
    std::vector<float> values;
};

std::vector<HardRows> MakeHardRows()
{
    std::mt19937 gen(2027);
    std::vector<HardRows> cases;
    cases.push_back({"random", 48, 1000, RandomValues(gen, 48 * 1000, -10, 10)});
    /* a row's sum near 1 (one value far above the rest): its log near 0, where the interval
       of the rounding test cannot settle the float */
    std::vector<float> near1;
    for (int r = 0; r < 16; r++) {
        for (int k = 0; k < 257; k++)
            near1.push_back(k == r ? 0.0F : (k % 2 ? -100.0F : -16.0F - 0.25F * (float)r));
    }
    cases.push_back({"sum near 1", 16, 257, near1});
    /* many values equal to the maximum */
    std::vector<float> ties;
    for (int r = 0; r < 8; r++) {
        for (int k = 0; k < 300; k++)
            ties.push_back(k % (r + 1) == 0 ? 3.5F : 3.5F - (float)k * 1e-3F);
    }
    cases.push_back({"ties with the maximum", 8, 300, ties});
    /* one big value, many tiny ones; everything but the maximum under the floor */
    std::vector<float> big;
    for (int r = 0; r < 4; r++) {
        for (int k = 0; k < 1001; k++)
            big.push_back(k == 500 ? 80.0F : (r < 2 ? -80.0F : (float)(-30 - k)));
    }
    cases.push_back({"one big value", 4, 1001, big});
    /* values around the floor: x - m - log(sum) sweeping -20 in steps of a few ulp */
    std::vector<float> floor;
    for (int k = 0; k < 4000; k++)
        floor.push_back(k == 0 ? 0.0F : -20.0F + (float)(k - 2000) * 2e-6F);
    cases.push_back({"around the floor", 1, 4000, floor});
    /* huge sums (a long row of equal values) and the underflowing exponents */
    cases.push_back({"huge sum", 1, 70000, std::vector<float>(70000, -2.0F)});
    std::vector<float> under;
    for (int k = 0; k < 999; k++)
        under.push_back(k == 7 ? -1.0F : -1.0F - 700.0F - (float)k);
    cases.push_back({"exponents under the double range", 1, 999, under});
    /* padded positions, as masks leave them: a maximum of 0, a stretch of ordinary values, then
       values whose exponents are settled without the exp (below its bound, far below the double
       range, -inf) and some just above those thresholds */
    const float masked[] = {-1e9F,        -kInf,        -3e38F,  -745.5F, -708.5F, -700.5F, -699.5F,
                            -103.972084F, -103.972076F, -103.9F, -1e9F,   -1e9F,   -kInf};
    std::vector<float> padded;
    for (int r = 0; r < 9; r++) {
        for (int k = 0; k < 203; k++)
            padded.push_back(
                k == 0 ? 0.0F : (k < 20 * r + 3 ? -5.0F * (float)(k % 7) / 7.0F : masked[(k + r) % 13]));
    }
    cases.push_back({"padded positions", 9, 203, padded});
    /* NaN and infinite inputs, rows with no value at the maximum's start, all bit patterns */
    std::vector<float> special = {kNaN,   1,      2,      3,      kInf,   1,      2,     3,
                                  -kInf,  1,      2,      3,      -kInf,  -kInf,  -kInf, -kInf,
                                  -3e38F, -3e38F, -2e38F, -3e38F, -1e38F, -3e38F, 2,     kNaN};
    cases.push_back({"special", 6, 4, special});
    std::vector<float> patterns;
    for (int i = 0; i < 64 * 33; i++)
        patterns.push_back(support::FromBits((uint32_t)gen()));
    cases.push_back({"bit patterns", 64, 33, patterns});
    return cases;
}

} // namespace

/* Every path of the exponent and logarithm (the scalar loop, four and eight doubles where this
   build and processor allow them) against the definition's steps, byte for byte, along the rows
   (the rounding test of the log-softmax) and across them (the strided loops). */
TEST(Softmax, EveryVectorPathGivesTheStepsBytesOnHardRows)
{
    std::string notRun;
    /* whether the scalar chain ran, along the rows and across them */
    bool fellBack[2] = {false, false};
    std::mt19937 gen(5);
    for (int width : {0, 4, 8}) {
        /* the rows' rounding test runs at a width where both exp and log passed */
        if (!VectorWidthUsable(VM_EXP, width)) {
            notRun += " " + std::to_string(width);
            continue;
        }
        const int old = SetVectorWidthLimit(width);
        for (const HardRows& c : MakeHardRows()) {
            for (int dim : {1, 0}) {
                const std::vector<int> shape = {c.rows, c.length};
                const std::vector<int> crossShape = {c.length, c.rows};
                std::vector<float> in = c.values;
                if (dim == 0) {
                    /* the same rows down the columns */
                    for (int r = 0; r < c.rows; r++)
                        for (int k = 0; k < c.length; k++)
                            in[(size_t)k * c.rows + r] = c.values[(size_t)r * c.length + k];
                }
                const std::vector<int>& sh = dim == 1 ? shape : crossShape;
                for (bool log : {false, true}) {
                    const std::string what = std::string(c.name) + (log ? " log" : "") + ", dim " +
                                             std::to_string(dim) + ", width " + std::to_string(width);
                    Tensors t;
                    XTensor* x = t.Add(Make(sh, in));
                    XTensor* y = t.Add(Make(sh, std::vector<float>(in.size(), kNaN)));
                    const int64_t before = ScalarFallbacks();
                    if (log)
                        _LogSoftmax(x, y, dim);
                    else
                        _Softmax(x, y, dim);
                    if (log && width > 0 && std::string(c.name) == "sum near 1")
                        fellBack[dim] = fellBack[dim] || ScalarFallbacks() > before;
                    const std::vector<float> reference = StepsReference(in, sh, dim, log);
                    ExpectSameFloats(reference, Values(*y), what);
                    /* in place: the scalar chain reads the inputs of outputs not yet written */
                    XTensor* same = t.Add(Make(sh, in));
                    if (log)
                        _LogSoftmax(same, same, dim);
                    else
                        _Softmax(same, same, dim);
                    ExpectSameFloats(reference, Values(*same), what + " in place");
                    if (log) {
                        /* the backward form with a dense gold: exp(y) - gold */
                        std::vector<float> g = RandomValues(gen, (int)in.size(), 0, 1);
                        std::vector<float> expected(in.size());
                        const std::vector<float> yv = Values(*y);
                        for (size_t i = 0; i < in.size(); i++)
                            expected[i] = (float)std::exp((double)yv[i]) - g[i];
                        XTensor* gold = t.Add(Make(sh, g));
                        XTensor* dedx = t.Add(Make(sh));
                        _LogSoftmaxBackward(gold, y, x, nullptr, dedx, nullptr, dim, CROSSENTROPYLOSS);
                        ExpectSameFloats(expected, Values(*dedx), what + " backward");
                        _LogSoftmaxBackward(gold, y, x, nullptr, gold, nullptr, dim, CROSSENTROPYLOSS);
                        ExpectSameFloats(expected, Values(*gold), what + " backward into the gold");
                    }
                }
            }
        }
        SetVectorWidthLimit(old);
    }
    if (VectorWidthUsable(VM_EXP, 4) && VectorWidthUsable(VM_LOG, 4)) {
        EXPECT_TRUE(fellBack[1]) << "the rows near a sum of 1 never reached the scalar chain";
        EXPECT_TRUE(fellBack[0]) << "the columns near a sum of 1 never reached the scalar chain";
    }
    if (!notRun.empty())
        std::printf("vector widths of exp not run here:%s\n", notRun.c_str());
}

TEST(Softmax, ScratchComesFromTheInputsPoolAndGoesBack)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 4, 1 << 20);
    const std::vector<int> shape = {3, 40, 5};
    std::mt19937 gen(3);
    const std::vector<float> in = RandomValues(gen, UnitNum(shape), -3, 3);
    for (int dim : {1, 2}) {
        XTensor* x = NewTensor(3, shape.data(), X_FLOAT, 1.0F, -1, &pool);
        XTensor* y = NewTensor(3, shape.data(), X_FLOAT, 1.0F, -1, &pool);
        x->SetData(in.data(), (int)in.size());
        /* a first piece aligns the top of the buffer, which a release leaves aligned */
        pool.AllocBuf(-1, 4, 256);
        pool.ReleaseBuf(-1, 4, 256);
        const std::uint64_t before = pool.bufUsed;
        _Softmax(x, y, dim);
        EXPECT_EQ(before, pool.bufUsed);
        ExpectSameFloats(StepsReference(in, shape, dim, false), Values(*y), "softmax in a pool");
        _LogSoftmax(x, y, dim);
        EXPECT_EQ(before, pool.bufUsed);
        ExpectSameFloats(StepsReference(in, shape, dim, true), Values(*y), "log-softmax in a pool");
        DelTensor(y);
        DelTensor(x);
    }
}

TEST(Softmax, HandWorkedAndSpecialValues)
{
    Tensors t;
    XTensor* x = t.Add(Make({3}, {1, 2, 3}));
    XTensor* y = t.Add(Make({3}));
    _Softmax(x, y, -1);
    const std::vector<float> p = {0.0900F, 0.2447F, 0.6652F};
    const std::vector<float> lp = {-2.4076F, -1.4076F, -0.4076F};
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(p[i], Values(*y)[i], 1e-4);
    _LogSoftmax(x, y, -1);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(lp[i], Values(*y)[i], 1e-4);

    /* the -20 floor: log p of -100 against 0 is about -100 */
    XTensor* far = t.Add(Make({2}, {0, -100}));
    XTensor* out = t.Add(Make({2}));
    _LogSoftmax(far, out, 0);
    EXPECT_EQ(0.0F, Values(*out)[0]);
    EXPECT_EQ(-20.0F, Values(*out)[1]);
    _Softmax(far, out, 0);
    EXPECT_EQ(1.0F, Values(*out)[0]);
    EXPECT_GT(Values(*out)[1], 0.0F);

    /* a NaN or an infinity makes the sum NaN: log-softmax gives -20 everywhere, softmax NaN */
    for (const std::vector<float>& bad : {std::vector<float>{kNaN, 1}, std::vector<float>{kInf, 1}}) {
        XTensor* b = t.Add(Make({2}, bad));
        _LogSoftmax(b, out, 0);
        EXPECT_EQ((std::vector<float>{-20, -20}), Values(*out));
        _Softmax(b, out, 0);
        EXPECT_TRUE(std::isnan(Values(*out)[0]) && std::isnan(Values(*out)[1]));
    }
    /* a vector of -inf: every exponent is 0, the sum exactly 0, the output zeros */
    XTensor* none = t.Add(Make({2, 2}, {-kInf, -kInf, 1, -kInf}));
    XTensor* o4 = t.Add(Make({2, 2}, {kNaN, kNaN, kNaN, kNaN}));
    _Softmax(none, o4, 1);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0}), Values(*o4));
    _LogSoftmax(none, o4, 1);
    EXPECT_EQ((std::vector<float>{0, 0, 0, -20}), Values(*o4));

    /* a leading dimension of size 1: log-softmax zeros without looking at x, softmax ones */
    XTensor* one = t.Add(Make({3, 1}, {kNaN, 5, -kInf}));
    XTensor* o3 = t.Add(Make({3, 1}, {7, 7, 7}));
    _LogSoftmax(one, o3, 1);
    EXPECT_EQ((std::vector<float>{0, 0, 0}), Values(*o3));
    XTensor* fine = t.Add(Make({3, 1}, {2, 5, -3}));
    _Softmax(fine, o3, -1);
    EXPECT_EQ((std::vector<float>{1, 1, 1}), Values(*o3));
}

TEST(Softmax, TheCallersOutputOverloadRecordsTheLeadingDimensionAsGiven)
{
    Tensors t;
    XTensor* x = t.Add(Make({2, 3}, {0, 1, 2, 0.5F, 0.7F, 1.4F}));
    XTensor y;
    LogSoftmax(*x, y, -1);
    EXPECT_TRUE(XTensor::IsSameShaped(x, &y));
    EXPECT_FALSE(y.isTemporary);
    EXPECT_EQ(F_LOGSOFTMAX, y.income.typeID);
    ASSERT_EQ(1, y.income.tailNum);
    EXPECT_EQ(x, y.income.tails[0]);
    EXPECT_EQ(-1, y.income.GetParamInt(0));
    ExpectSameFloats(StepsReference(Values(*x), {2, 3}, 1, true), Values(y), "into the caller's y");
    /* a y of the right shape keeps its storage */
    void* data = y.data;
    LogSoftmax(*x, y, 0);
    EXPECT_EQ(data, y.data);
    EXPECT_EQ(0, y.income.GetParamInt(0));
    ExpectSameFloats(StepsReference(Values(*x), {2, 3}, 0, true), Values(y), "along dimension 0");
}

TEST(SoftmaxBackward, EveryFormOverRandomShapesAndEveryLeadingDimension)
{
    std::mt19937 gen(5);
    for (const std::vector<int>& shape : CaseShapes()) {
        for (int dim : Dims(shape)) {
            const int d = dim < 0 ? (int)shape.size() - 1 : dim;
            const std::string what = Describe(shape, dim);
            const int n = UnitNum(shape);
            Tensors t;
            XTensor* x = t.Add(Make(shape, RandomValues(gen, n, -4, 4)));
            XTensor* y = t.Add(Make(shape));
            XTensor* ly = t.Add(Make(shape));
            const std::vector<float> dedyValues = RandomValues(gen, n, -2, 2);
            XTensor* dedy = t.Add(Make(shape, dedyValues));
            XTensor* gold = t.Add(Make(shape, RandomValues(gen, n, 0, 1)));
            XTensor* dedx = t.Add(Make(shape));
            _Softmax(x, y, dim);
            _LogSoftmax(x, ly, dim);
            const std::vector<float> yv = Values(*y);
            const std::vector<float> lyv = Values(*ly);
            const std::vector<float> g = Values(*gold);

            /* no loss: dedx = y * (dedy - sum dedy * y), in double */
            _SoftmaxBackward(nullptr, y, x, dedy, dedx, nullptr, dim, NOLOSS);
            const Vectors vs(shape, d);
            std::vector<double> want((size_t)n);
            for (int v = 0; v < vs.Count(); v++) {
                double c = 0;
                for (int k = 0; k < vs.dimSize; k++)
                    c += (double)dedyValues[vs.At(v, k)] * yv[vs.At(v, k)];
                for (int k = 0; k < vs.dimSize; k++) {
                    const int i = vs.At(v, k);
                    want[i] = (double)yv[i] * (dedyValues[i] - c);
                }
            }
            ExpectNearAll(want, Values(*dedx), 1e-6, what + " no loss");
            EXPECT_EQ(dedyValues, Values(*dedy)) << what << ": dedy is only read";

            std::vector<float> diff((size_t)n), logDiff((size_t)n);
            for (int i = 0; i < n; i++) {
                diff[i] = (float)((double)yv[i] - g[i]);
                logDiff[i] = (float)((double)(float)std::exp((double)lyv[i]) - g[i]);
            }
            for (LOSS_FUNCTION_NAME loss : {CROSSENTROPYLOSS, SQUARELOSS}) {
                /* with a gold: y - gold, dedy not read */
                _SoftmaxBackward(gold, y, x, nullptr, dedx, nullptr, dim, loss);
                ExpectSameFloats(diff, Values(*dedx), what + " softmax with a gold");
                _LogSoftmaxBackward(gold, ly, x, nullptr, dedx, nullptr, dim, loss);
                ExpectSameFloats(logDiff, Values(*dedx), what + " log-softmax with a gold");
            }
        }
    }
}

/* Without a loss, along contiguous rows: the bytes of the float steps, c the sum of dedy * y in
   order and dedx = (dedy - c) * y, into a tensor of its own and in place of dedy or of y, on rows
   shorter and longer than the pieces the loops take. */
TEST(SoftmaxBackward, NoLossRowsGiveTheFloatStepsBytes)
{
    std::mt19937 gen(9);
    for (const std::vector<int>& shape :
         {std::vector<int>{3, 1}, std::vector<int>{5, 7}, std::vector<int>{2, 8}, std::vector<int>{4, 1000},
          std::vector<int>{2, 2500}}) {
        const int n = UnitNum(shape);
        const int len = shape[1];
        std::vector<float> yv = RandomValues(gen, n, 0, 1);
        std::vector<float> dv = RandomValues(gen, n, -2, 2);
        yv[0] = -0.0F;
        dv[(size_t)n - 1] = kInf;
        std::vector<float> want((size_t)n);
        for (int r = 0; r < n / len; r++) {
            float c = 0.0F;
            for (int k = 0; k < len; k++)
                c += dv[(size_t)(r * len + k)] * yv[(size_t)(r * len + k)];
            for (int k = 0; k < len; k++) {
                const size_t i = (size_t)(r * len + k);
                want[i] = (dv[i] - c) * yv[i];
            }
        }
        for (int into = 0; into < 3; into++) {
            const std::string what = std::to_string(shape[0]) + "x" + std::to_string(len) +
                                     (into == 0   ? ""
                                      : into == 1 ? " in place of dedy"
                                                  : " in place of y");
            Tensors t;
            XTensor* y = t.Add(Make(shape, yv));
            XTensor* dedy = t.Add(Make(shape, dv));
            XTensor* dedx = into == 0 ? t.Add(Make(shape)) : into == 1 ? dedy : y;
            _SoftmaxBackward(nullptr, y, y, dedy, dedx, nullptr, 1, NOLOSS);
            ExpectSameFloats(want, Values(*dedx), what);
        }
    }
}

/* E = sum w * softmax(x), E = -sum gold * log-softmax(x): the backward forms against central
   differences of the double-precision model, on inputs far from the -20 floor */
TEST(SoftmaxBackward, TrueDerivativesAgainstCentralDifferences)
{
    std::mt19937 gen(9);
    const double h = 1e-5;
    for (const std::vector<int>& shape :
         {std::vector<int>{2, 5}, std::vector<int>{3, 4, 2}, std::vector<int>{6}}) {
        for (int dim : Dims(shape)) {
            const int d = dim < 0 ? (int)shape.size() - 1 : dim;
            const int n = UnitNum(shape);
            const Vectors vs(shape, d);
            const std::vector<float> in = RandomValues(gen, n, -2, 2);
            const std::vector<float> w = RandomValues(gen, n, -1, 1);
            /* a gold that is a distribution in every vector, where -sum gold * log p has p - gold */
            std::vector<float> gold = RandomValues(gen, n, 0.1F, 1);
            for (int v = 0; v < vs.Count(); v++) {
                float s = 0;
                for (int k = 0; k < vs.dimSize; k++)
                    s += gold[vs.At(v, k)];
                for (int k = 0; k < vs.dimSize; k++)
                    gold[vs.At(v, k)] /= s;
            }
            Tensors t;
            XTensor* x = t.Add(Make(shape, in));
            XTensor* y = t.Add(Make(shape));
            XTensor* dedy = t.Add(Make(shape, w));
            XTensor* g = t.Add(Make(shape, gold));
            XTensor* dedx = t.Add(Make(shape));
            XTensor* logDedx = t.Add(Make(shape));
            _Softmax(x, y, dim);
            _SoftmaxBackward(nullptr, y, x, dedy, dedx, nullptr, dim, NOLOSS);
            _LogSoftmax(x, y, dim);
            _LogSoftmaxBackward(g, y, x, nullptr, logDedx, nullptr, dim, CROSSENTROPYLOSS);
            for (int i = 0; i < n; i++) {
                std::vector<double> plus = ToDouble(in), minus = ToDouble(in);
                plus[i] += h;
                minus[i] -= h;
                const std::vector<double> pp = MathReference(plus, shape, d, false);
                const std::vector<double> pm = MathReference(minus, shape, d, false);
                const std::vector<double> lp = MathReference(plus, shape, d, true);
                const std::vector<double> lm = MathReference(minus, shape, d, true);
                double e = 0, le = 0;
                for (int k = 0; k < n; k++) {
                    e += w[k] * (pp[k] - pm[k]);
                    le += -gold[k] * (lp[k] - lm[k]);
                }
                EXPECT_NEAR(e / (2 * h), Values(*dedx)[i], 1e-4)
                    << Describe(shape, dim) << " softmax at " << i;
                EXPECT_NEAR(le / (2 * h), Values(*logDedx)[i], 1e-4)
                    << Describe(shape, dim) << " log at " << i;
            }
        }
    }
}

TEST(SoftmaxBackward, HandWorkedValuesAndTheDeliberateGoldPath)
{
    Tensors t;
    /* no loss: c = 0.5, dedx = [0.25, -0.25] */
    XTensor* y = t.Add(Make({2}, {0.5F, 0.5F}));
    XTensor* dedy = t.Add(Make({2}, {1, 0}));
    XTensor* dedx = t.Add(Make({2}, {9, 9}));
    _SoftmaxBackward(nullptr, y, y, dedy, dedx, nullptr, 0, NOLOSS);
    EXPECT_EQ((std::vector<float>{0.25F, -0.25F}), Values(*dedx));

    /* a gold that is no distribution: the result is still y - gold, not y * sum(gold) - gold, and
       the log-softmax path gives exp(y) - gold under both losses */
    XTensor* x = t.Add(Make({1, 3}, {0, 1, 2}));
    XTensor* p = t.Add(Make({1, 3}));
    XTensor* lp = t.Add(Make({1, 3}));
    XTensor* gold = t.Add(Make({1, 3}, {0.5F, 0.8F, 1.5F}));
    XTensor* out = t.Add(Make({1, 3}));
    _Softmax(x, p, 1);
    _LogSoftmax(x, lp, 1);
    _SoftmaxBackward(gold, p, x, nullptr, out, nullptr, 1, CROSSENTROPYLOSS);
    const std::vector<float> pv = Values(*p);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pv[i] - Values(*gold)[i], Values(*out)[i]);
    const std::vector<float> logAnswer = {-0.41F, -0.5553F, -0.8348F};
    for (LOSS_FUNCTION_NAME loss : {CROSSENTROPYLOSS, SQUARELOSS}) {
        _LogSoftmaxBackward(gold, lp, x, nullptr, out, nullptr, 1, loss);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(logAnswer[i], Values(*out)[i], 1e-4) << "loss " << loss;
    }
    /* one-hot gold: y - gold with dedy NULL */
    XTensor* hot = t.Add(Make({1, 3}, {0, 0, 1}));
    _SoftmaxBackward(hot, p, x, nullptr, out, nullptr, -1, CROSSENTROPYLOSS);
    const std::vector<float> answer = {0.09F, 0.2447F, -0.3347F};
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(answer[i], Values(*out)[i], 1e-4);
}

TEST(SoftmaxBackward, SparseGoldTouchesTheFirstBlockOnly)
{
    Tensors t;
    XTensor* y = t.Add(Make({2, 3}, {0.1F, 0.2F, 0.7F, 0.3F, 0.3F, 0.4F}));
    XTensor* dedx = t.Add(Make({2, 3}, {9, 9, 9, 9, 9, 9}));
    /* key 4 lies outside the first block (3 elements) and is skipped */
    XTensor* gold = t.Add(MakeSparse({2, 3}, 0.5F, {{1, 1.0F}, {4, 0.5F}}));
    for (LOSS_FUNCTION_NAME loss : {CROSSENTROPYLOSS, SQUARELOSS}) {
        _SoftmaxBackward(gold, y, y, nullptr, dedx, nullptr, 1, loss);
        EXPECT_EQ((std::vector<float>{0.1F, 0.2F - 1.0F, 0.7F, 9, 9, 9}), Values(*dedx));
    }
}

TEST(LogSoftmaxBackward, SparseGoldTargetsAndColumnZeroing)
{
    Tensors t;
    const auto e = [](float v) { return (float)std::exp((double)v); };
    /* c == f: the key is the target; the columns no key names are zeroed in the gold's rows */
    {
        XTensor* y = t.Add(Make({1, 4}, {-1, -2, -0.5F, -3}));
        XTensor* dedx = t.Add(Make({1, 4}));
        XTensor* gold = t.Add(MakeSparse({1, 4}, 0.5F, {{2, 1.0F}}));
        _LogSoftmaxBackward(gold, y, y, nullptr, dedx, nullptr, 1, CROSSENTROPYLOSS);
        EXPECT_EQ((std::vector<float>{0, 0, e(-0.5F) - 1.0F, 0}), Values(*dedx));
    }
    /* c < f: key k goes to (k mod c) + f * (k div c); columns from c on are zeroed in every row */
    {
        XTensor* y = t.Add(Make({2, 4}, {-1, -2, -3, -4, -5, -6, -7, -8}));
        XTensor* dedx = t.Add(Make({2, 4}));
        XTensor* gold = t.Add(MakeSparse({2, 2}, 0.5F, {{0, 0.25F}, {3, 0.75F}}));
        _LogSoftmaxBackward(gold, y, y, nullptr, dedx, nullptr, 0, CROSSENTROPYLOSS);
        EXPECT_EQ((std::vector<float>{e(-1) - 0.25F, e(-2), 0, 0, e(-5), e(-6) - 0.75F, 0, 0}),
                  Values(*dedx));
    }
    /* one gold column equal to dedx's: no zeroing; the squared loss skips a key outside the block */
    {
        XTensor* y = t.Add(Make({3, 1}, {-1, -2, -3}));
        XTensor* dedx = t.Add(Make({3, 1}, {9, 9, 9}));
        XTensor* gold = t.Add(MakeSparse({3, 1}, 0.5F, {{1, 1.0F}, {7, 1.0F}}));
        _LogSoftmaxBackward(gold, y, y, nullptr, dedx, nullptr, 0, SQUARELOSS);
        EXPECT_EQ((std::vector<float>{e(-1), e(-2) - 1.0F, e(-3)}), Values(*dedx));
    }
}

TEST(SoftmaxDeathTest, EveryMessage)
{
    Tensors t;
    XTensor* x = t.Add(Make({2, 3}));
    XTensor* y = t.Add(Make({2, 3}));
    XTensor* other = t.Add(Make({3, 2}));
    XTensor* sparse = t.Add(MakeSparse({2, 3}, 0.5F, {}));
    XTensor* sparse3 = t.Add(MakeSparse({1, 2, 3}, 0.5F, {}));
    XTensor* ints = t.Add(NewTensor(2, x->dimSize, X_INT));
    XTensor* ints2 = t.Add(NewTensor(2, x->dimSize, X_INT));
    XTensor* small = t.Add(Make({1, 3}));
    const std::string file = "Softmax.cpp";
    errorlines::ExpectDeaths({
        {"sparse x", [&] { _Softmax(sparse, y, 1); }, FailError(file, "TODO!")},
        {"sparse y", [&] { _Softmax(x, sparse, 1); }, FailError(file, "TODO!")},
        {"types differ", [&] { _Softmax(x, ints, 1); }, FailError(file, "TODO!")},
        /* both int: the maximum's type check stops first */
        {"int", [&] { _Softmax(ints, ints2, 1); },
         CheckError("(input->dataType == DEFAULT_DTYPE)", "ReduceMax.cpp", "TODO!")},
        {"sparse dedx", [&] { _SoftmaxBackward(nullptr, y, x, y, sparse, nullptr, 1, NOLOSS); },
         CheckError("dedx->isSparse == false", file, "The gradient tensor must be dense!")},
        {"no gold", [&] { _SoftmaxBackward(nullptr, y, x, y, x, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("gold != NULL || lossName == NOLOSS", file,
                    "Gold standard is required for computing loss!")},
        {"int y", [&] { _SoftmaxBackward(nullptr, ints, x, y, x, nullptr, 1, NOLOSS); },
         FailError(file, "TODO!")},
        {"int x", [&] { _SoftmaxBackward(nullptr, y, ints, y, x, nullptr, 1, NOLOSS); },
         FailError(file, "TODO!")},
        {"no dedy", [&] { _SoftmaxBackward(x, y, x, nullptr, x, nullptr, 1, NOLOSS); },
         FailError(file, "TODO!")},
        {"gold shape", [&] { _SoftmaxBackward(other, y, x, nullptr, x, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("(XTensor::IsSameShaped(gold, y))", file, "The tensors must be of the same size!")},
        {"sparse gold order", [&] { _SoftmaxBackward(sparse3, y, x, nullptr, x, nullptr, 1, SQUARELOSS); },
         CheckError("(gold->order == 2)", file, "TODO!")},
        {"one-hot loss", [&] { _SoftmaxBackward(x, y, x, nullptr, x, nullptr, 1, ONEHOTLOSS); },
         FailError(file, "TODO!")},
        /* a smaller tensor would be read or written past its end */
        {"small y", [&] { _Softmax(x, small, 1); },
         CheckError("(x->unitNum == y->unitNum)", file, "The tensors must be of the same size!")},
        {"small dedy", [&] { _SoftmaxBackward(nullptr, y, x, small, x, nullptr, 1, NOLOSS); },
         CheckError("(dedy->unitNum == y->unitNum && dedx->unitNum == y->unitNum)", file,
                    "The tensors must be of the same size!")},
        {"small dedx", [&] { _SoftmaxBackward(nullptr, y, x, y, small, nullptr, 1, NOLOSS); },
         CheckError("(dedy->unitNum == y->unitNum && dedx->unitNum == y->unitNum)", file,
                    "The tensors must be of the same size!")},
        {"small dedx with a gold",
         [&] { _SoftmaxBackward(x, y, x, nullptr, small, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("(dedx->unitNum == y->unitNum)", file, "The tensors must be of the same size!")},
    });
}

TEST(LogSoftmaxDeathTest, EveryMessage)
{
    Tensors t;
    XTensor* x = t.Add(Make({2, 3}));
    XTensor* y = t.Add(Make({2, 3}));
    XTensor* other = t.Add(Make({3, 2}));
    XTensor* row = t.Add(Make({1, 6}));
    XTensor* sparse = t.Add(MakeSparse({2, 3}, 0.5F, {}));
    XTensor* sparse3 = t.Add(MakeSparse({1, 2, 3}, 0.5F, {}));
    XTensor* farKey = t.Add(MakeSparse({2, 3}, 0.5F, {{3, 1.0F}}));
    /* key 4 of a 3-column gold lands at 1 + 6 * 1 = 7, past the six elements of dedx */
    XTensor* farTarget = t.Add(MakeSparse({2, 3}, 0.5F, {{4, 1.0F}}));
    /* an unnamed column of a gold with two rows: offset 0 + 1 * 3 lies past the dimension's 3 */
    XTensor* twoRows = t.Add(MakeSparse({2, 3}, 0.5F, {{1, 1.0F}}));
    XTensor* ints = t.Add(NewTensor(2, x->dimSize, X_INT));
    XTensor* small = t.Add(Make({1, 3}));
    const std::string file = "LogSoftmax.cpp";
    errorlines::ExpectDeaths({
        {"sparse x", [&] { _LogSoftmax(sparse, y, 1); },
         CheckError("!x->isSparse && !y->isSparse", file, "TODO!")},
        {"sparse y", [&] { _LogSoftmax(x, sparse, 1); },
         CheckError("!x->isSparse && !y->isSparse", file, "TODO!")},
        {"int", [&] { _LogSoftmax(ints, y, 1); }, FailError(file, "TODO!")},
        {"sparse dedx", [&] { _LogSoftmaxBackward(x, y, x, nullptr, sparse, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("(!dedx->isSparse)", file, "The gradient matrix must be dense!")},
        {"no gold", [&] { _LogSoftmaxBackward(nullptr, y, x, y, x, nullptr, 1, NOLOSS); },
         CheckError("(gold != NULL)", file, "The gold standard cannot be empty!")},
        /* the raw report: five characters, no line end */
        {"int x", [&] { _LogSoftmaxBackward(x, y, ints, nullptr, x, nullptr, 1, CROSSENTROPYLOSS); },
         "^TODO!$"},
        {"int x, quiet",
         [&] {
             verboseLevel = -1;
             _LogSoftmaxBackward(x, ints, x, nullptr, x, nullptr, 1, CROSSENTROPYLOSS);
         },
         "^$"},
        {"gold shape", [&] { _LogSoftmaxBackward(other, y, x, nullptr, x, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("(XTensor::IsSameShaped(gold, y))", file, "The tensors must be of the same size!")},
        {"sparse gold order",
         [&] { _LogSoftmaxBackward(sparse3, y, x, nullptr, x, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("(gold->order == 2)", file, "TODO!")},
        {"no loss", [&] { _LogSoftmaxBackward(x, y, x, nullptr, x, nullptr, 1, NOLOSS); },
         FailError(file, "TODO!")},
        {"one-hot loss", [&] { _LogSoftmaxBackward(x, y, x, nullptr, x, nullptr, 1, ONEHOTLOSS); },
         FailError(file, "No loss function is found for (log) softmax!")},
        {"key outside the block",
         [&] { _LogSoftmaxBackward(farKey, y, x, nullptr, x, nullptr, 1, CROSSENTROPYLOSS); },
         FailError(file, "Something is wrong with the matrix!")},
        {"target outside dedx",
         [&] { _LogSoftmaxBackward(farTarget, row, row, nullptr, row, nullptr, 0, SQUARELOSS); },
         FailError(file, "Something is wrong with the matrix!")},
        {"zeroing offset",
         [&] { _LogSoftmaxBackward(twoRows, y, x, nullptr, x, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("offset >= 0 && offset < dimSize", file, "Illegal key in the index of softmax")},
        /* a smaller tensor would be read or written past its end */
        {"small y", [&] { _LogSoftmax(x, small, 1); },
         CheckError("(x->unitNum == y->unitNum)", file, "The tensors must be of the same size!")},
        {"small dedx", [&] { _LogSoftmaxBackward(x, y, x, nullptr, small, nullptr, 1, CROSSENTROPYLOSS); },
         CheckError("(dedx->unitNum == y->unitNum)", file, "The tensors must be of the same size!")},
    });
}
