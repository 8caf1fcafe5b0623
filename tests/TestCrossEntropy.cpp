/*
 * Checks the two forms of cross entropy, the tensor form and the loop form _CrossEntropyFast,
 * together with the derivative _CrossEntropyBackward. A layout helper maps each vector and class
 * to an element, and a double-precision loop over it supplies the reference losses and derivatives
 * for random inputs. The forms treat padding differently: the tensor form multiplies a vector's
 * loss by its padding, while the loop form and the derivative only drop vectors whose padding is
 * exactly 0. Further tests compare the derivative with central differences, work small cases by
 * hand, and reach each listed check through a call that ends the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ErrorLines.h"
#include "FunctionTestUtil.h"
#include "OpTestUtil.h"
#include "tensor/function/CrossEntropy.h"

using namespace vek;
using namespace optest;

namespace {

/* a shape and its class dimension, with the vectors' layout */
struct Layout {
    // One vector is the run of classNum elements along dimension n, with all other indices fixed.
    // For shape 2 x 3 x 4 and n = 1 there are 3 classes with stride 4, blocks of 12 elements, 2
    // blocks, and 8 vectors of shape 2 x 4.
    std::vector<int> shape;
    int n;
    int classNum, stride, blockSize, blockNum;
    std::vector<int> vectorShape;

    Layout(std::vector<int> s, int leadingDim) : shape(std::move(s))
    {
        // A negative leading dimension stands for the last one. The body reads the member shape,
        // because the parameter s has already been moved from.
        n = leadingDim < 0 ? (int)shape.size() - 1 : leadingDim;
        classNum = shape[n];
        stride = 1;
        int num = 1;
        for (int i = 0; i < (int)shape.size(); i++) {
            num *= shape[i];
            // Dimensions after n vary faster in memory, so their product is the distance between
            // neighbouring classes of one vector.
            if (i > n)
                stride *= shape[i];
            // Dropping dimension n and keeping the order of the rest makes v the row-major
            // position in the loss and padding tensors.
            if (i != n)
                vectorShape.push_back(shape[i]);
        }
        blockSize = classNum * stride;
        blockNum = num / blockSize;
    }
    int Vectors() const { return stride * blockNum; }
    // Vector v lies in block v / stride at offset v % stride. For shape 2 x 3 x 4 and n = 1,
    // vector 5 at class 2 is element 1 * 12 + 2 * 4 + 1 = 21.
    int At(int v, int k) const { return (v / stride) * blockSize + k * stride + v % stride; }
};

/* -sum_k t * log(y) * w[k] of vector v in double */
double RefVectorLoss(const Layout& l, const std::vector<float>& y, const std::vector<float>& t,
                     const std::vector<float>& w, int v)
{
    // An empty weight list counts as weight 1 for every class. Padding is left out, since the
    // forms apply it in different ways and the caller adds it.
    double sum = 0;
    for (int k = 0; k < l.classNum; k++)
        sum += -(double)t[l.At(v, k)] * std::log((double)y[l.At(v, k)]) * (w.empty() ? 1.0 : w[k]);
    return sum;
}

/* a heap tensor of the shape; an empty shape gives none */
XTensor* MaybeMake(const std::vector<int>& shape, const std::vector<float>& values)
{
    // The values decide, not the shape: an empty list gives a null pointer, which the loss
    // functions take as no weight or no padding.
    return values.empty() ? nullptr : Make(shape, values);
}

} // namespace

/* every form over random shapes, every leading dimension (and -1), with and without class
   weights and paddings (zeros, fractions, ones), against double-precision references */
TEST(CrossEntropy, EveryFormAgainstADoubleReference)
{
    functest::Tensors keep;
    std::mt19937 gen(3);
    const std::vector<std::vector<int>> shapes =
        functest::Shapes(3, {{5}, {3, 4}, {2, 3, 4}, {2, 1, 3, 2}}, 8);
    // Starting at -1 runs the last dimension twice, once through the default and once by its own
    // number.
    for (const std::vector<int>& shape : shapes)
        for (int leadingDim = -1; leadingDim < (int)shape.size(); leadingDim++) {
            const Layout l(shape, leadingDim);
            if (l.vectorShape.empty())
                continue; /* a single vector has no loss tensor */
            const int num = l.blockSize * l.blockNum;
            // The outputs stay away from 0 because both log(y) and 1 / y grow without bound there;
            // at 0.05 the logarithm is about -3 and the quotient 20.
            const std::vector<float> y = functest::RandomValues(gen, num, 0.05F, 1);
            const std::vector<float> t = functest::RandomValues(gen, num, 0, 1);
            for (int variant = 0; variant < 4; variant++) {
                // The two low bits of variant switch weights and padding on independently, so 0 to
                // 3 cover neither, weights only, padding only and both.
                const bool weighted = variant & 1, padded = variant & 2;
                const std::vector<float> w =
                    weighted ? functest::RandomValues(gen, l.classNum, 0, 3) : std::vector<float>{};
                std::vector<float> pad;
                if (padded) {
                    // 0.5 and 2 are what tell scaling from masking; with paddings of 0 and 1 alone
                    // both forms would give the same loss.
                    const float choices[] = {0, 0.5F, 1, 2};
                    for (int v = 0; v < l.Vectors(); v++)
                        pad.push_back(choices[gen() % 4]);
                }
                SCOPED_TRACE(testing::Message() << "order " << shape.size() << " leadingDim " << leadingDim
                                                << " weight " << weighted << " padding " << padded);
                XTensor* output = keep.Add(Make(shape, y));
                XTensor* gold = keep.Add(Make(shape, t));
                XTensor* weight = keep.Add(MaybeMake({l.classNum}, w));
                XTensor* padding = keep.Add(MaybeMake(l.vectorShape, pad));
                XTensor* loss = keep.Add(Make(l.vectorShape));
                XTensor* fastLoss = keep.Add(Make(l.vectorShape));
                XTensor* dedy = keep.Add(Make(shape));

                _CrossEntropy(output, gold, loss, weight, padding, leadingDim);
                _CrossEntropyFast(output, gold, fastLoss, weight, padding, leadingDim);
                _CrossEntropyBackward(dedy, output, gold, weight, padding, leadingDim);
                // Two sums are kept because the forms differ: scaledSum follows the tensor form
                // and maskedSum the loop form. Both means divide by nonZero when there is padding.
                double scaledSum = 0, maskedSum = 0;
                int nonZero = 0;
                for (int v = 0; v < l.Vectors(); v++) {
                    const double ref = RefVectorLoss(l, y, t, w, v);
                    const double p = padded ? pad[v] : 1.0;
                    /* the tensor form scales by the padding, the loop form masks exact zeros */
                    EXPECT_NEAR(ref * p, Values(*loss)[v], 1e-5 * (1 + std::fabs(ref * p)));
                    // With a reference loss of 2 and padding 0.5 the tensor form gives 1 and the
                    // loop form 2; with padding 0 both give 0.
                    EXPECT_NEAR(p == 0 ? 0 : ref, Values(*fastLoss)[v], 1e-5 * (1 + std::fabs(ref)));
                    scaledSum += ref * p;
                    if (p != 0) {
                        maskedSum += ref;
                        nonZero++;
                    }
                    for (int k = 0; k < l.classNum; k++) {
                        const int at = l.At(v, k);
                        // The derivative belongs to the loop form: padding of 0 clears it, and any
                        // other padding leaves -w * t / y unscaled.
                        const double d = p == 0 ? 0 : -(w.empty() ? 1.0 : w[k]) * t[at] / y[at];
                        EXPECT_NEAR(d, Values(*dedy)[at], 1e-5 * (1 + std::fabs(d)));
                    }
                }
                // The tolerance grows with the size of the sum, as the functions add up floats
                // while the reference is held in double.
                const double tol = 1e-5 * (1 + std::fabs(scaledSum));
                EXPECT_NEAR(scaledSum, _CrossEntropy(output, gold, LOSS_SUM, weight, padding, leadingDim),
                            tol);
                // If every vector is padded away the count is 0 and the mean has no finite
                // reference, so the comparison is skipped. Otherwise the divisor is the number of
                // non-zero paddings and not their total: 0.5, 0 and 2 divide by 2.
                if (!padded || nonZero > 0) {
                    EXPECT_NEAR(scaledSum / (padded ? nonZero : l.Vectors()),
                                _CrossEntropy(output, gold, LOSS_MEAN, weight, padding, leadingDim), tol);
                }
                // No absolute value is needed in the tolerance: t and w are not negative and y is
                // at most 1, so each loss is at least 0 up to rounding.
                EXPECT_NEAR(maskedSum, _CrossEntropyFast(output, gold, LOSS_SUM, weight, padding, leadingDim),
                            1e-5 * (1 + maskedSum));
                if (nonZero > 0) {
                    EXPECT_NEAR(maskedSum / nonZero,
                                _CrossEntropyFast(output, gold, LOSS_MEAN, weight, padding, leadingDim),
                                1e-5 * (1 + maskedSum));
                }
            }
        }
}

/* central differences of the summed loop-form loss agree with the derivative */
TEST(CrossEntropy, BackwardIsTheDerivativeOfTheLoss)
{
    functest::Tensors keep;
    std::mt19937 gen(9);
    // Outputs from 0.3 upwards stay positive after a step of 0.01 and keep the curvature of the
    // logarithm small enough for the differences below.
    const std::vector<float> y = functest::RandomValues(gen, 12, 0.3F, 1);
    const std::vector<float> t = functest::RandomValues(gen, 12, 0, 1);
    XTensor* output = keep.Add(Make({3, 4}, y));
    XTensor* gold = keep.Add(Make({3, 4}, t));
    // Leading dimension 0 makes the three rows the classes and the four columns the vectors, so
    // there are 3 weights and 4 paddings.
    XTensor* weight = keep.Add(Make({3}, {0.5F, 2, 1}));
    XTensor* padding = keep.Add(Make({4}, {1, 0, 1, 1}));
    XTensor* dedy = keep.Add(Make({3, 4}));
    _CrossEntropyBackward(dedy, output, gold, weight, padding, 0);
    // The derivative is taken at the unchanged y and copied out before the loop starts to
    // overwrite the output tensor.
    const std::vector<float> grad = Values(*dedy);
    for (int i = 0; i < 12; i++) {
        // Fresh copies in each round keep the step to a single element; steps left over from
        // earlier rounds would shift the point at which the difference is taken.
        std::vector<float> up = y, down = y;
        up[i] += 1e-2F;
        down[i] -= 1e-2F;
        output->SetData(up.data(), 12);
        const double eUp = _CrossEntropyFast(output, gold, LOSS_SUM, weight, padding, 0);
        output->SetData(down.data(), 12);
        const double eDown = _CrossEntropyFast(output, gold, LOSS_SUM, weight, padding, 0);
        // Adding and subtracting 0.01 rounds in float, so the divisor is the distance between the
        // two stored values and not an assumed 0.02.
        const double fd = (eUp - eDown) / ((double)up[i] - (double)down[i]);
        // For log(y) the central difference is off by a relative h * h / (3 * y * y), about 4e-4
        // at y = 0.3 and h = 0.01; the rest of the tolerance is left for float rounding in the
        // losses. Elements 1, 5 and 9 belong to the padded column, where both sides are 0.
        EXPECT_NEAR(fd, grad[i], 3e-3 * (1 + std::fabs(fd))) << "element " << i;
    }
}

TEST(CrossEntropy, HandWorkedValues)
{
    functest::Tensors keep;
    /* a uniform output against a one-hot gold: -log(0.25), and -1 / 0.25 at the hot class */
    XTensor* output = keep.Add(Make({1, 4}, {0.25F, 0.25F, 0.25F, 0.25F}));
    XTensor* gold = keep.Add(Make({1, 4}, {0, 0, 1, 0}));
    XTensor* loss = keep.Add(Make({1}));
    XTensor* dedy = keep.Add(Make({1, 4}));
    _CrossEntropyFast(output, gold, loss, nullptr, nullptr, -1);
    EXPECT_NEAR(1.3862944, loss->Get1D(0), 1e-6);
    _CrossEntropy(output, gold, loss, nullptr, nullptr, -1);
    EXPECT_NEAR(1.3862944, loss->Get1D(0), 1e-6);
    _CrossEntropyBackward(dedy, output, gold, nullptr, nullptr, -1);
    // -1 / 0.25 is exact in float, so equality is fair here. The comparison is by value, which
    // lets a negative zero pass as 0.
    EXPECT_EQ((std::vector<float>{0, 0, -4, 0}), Values(*dedy));

    /* two vectors, the second padded away: the mean divides by 1 */
    XTensor* out2 = keep.Add(Make({2, 4}, {0.25F, 0.25F, 0.25F, 0.25F, 0.5F, 0.5F, 0.5F, 0.5F}));
    XTensor* gold2 = keep.Add(Make({2, 4}, {1, 0, 0, 0, 0, 1, 0, 0}));
    XTensor* pad = keep.Add(Make({2}, {1, 0}));
    // Keeps the second vector at full weight, so only the first one can show the difference
    // between scaling and counting in full.
    XTensor* half = keep.Add(Make({2}, {0.5F, 1}));
    XTensor* loss2 = keep.Add(Make({2}));
    const float l0 = (float)-std::log(0.25);
    _CrossEntropyFast(out2, gold2, loss2, nullptr, pad, -1);
    EXPECT_NEAR(l0, Values(*loss2)[0], 1e-6);
    // A masked vector gets an exact 0; unmasked, its loss would be -log(0.5), about 0.69.
    EXPECT_EQ(0.0F, Values(*loss2)[1]);
    // The sum is l0 + 0 and one padding is not 0, so the mean is l0 in both forms; dividing by
    // both vectors would give half of it.
    EXPECT_NEAR(l0, _CrossEntropyFast(out2, gold2, LOSS_MEAN, nullptr, pad, -1), 1e-6);
    EXPECT_NEAR(l0, _CrossEntropy(out2, gold2, LOSS_MEAN, nullptr, pad, -1), 1e-6);
    /* a padding of 0.5 halves the tensor form's loss; the loop form counts the vector in full */
    _CrossEntropy(out2, gold2, loss2, nullptr, half, -1);
    EXPECT_NEAR(0.5F * l0, Values(*loss2)[0], 1e-6);
    _CrossEntropyFast(out2, gold2, loss2, nullptr, half, -1);
    EXPECT_NEAR(l0, Values(*loss2)[0], 1e-6);
    /* -1 and the last dimension are the same */
    EXPECT_EQ(Bits(_CrossEntropyFast(out2, gold2, LOSS_SUM, nullptr, nullptr, -1)),
              Bits(_CrossEntropyFast(out2, gold2, LOSS_SUM, nullptr, nullptr, 1)));
    EXPECT_EQ(Bits(_CrossEntropy(out2, gold2, LOSS_SUM, nullptr, nullptr, -1)),
              Bits(_CrossEntropy(out2, gold2, LOSS_SUM, nullptr, nullptr, 1)));
    /* every vector masked: the loop form's mean is 0 / 0 */
    XTensor* none = keep.Add(Make({2}, {0, 0}));
    // This pins the result for a fully masked input as NaN, neither 0 nor a stop, so a caller that
    // takes the mean has to expect it.
    EXPECT_TRUE(std::isnan(_CrossEntropyFast(out2, gold2, LOSS_MEAN, nullptr, none, -1)));
    /* the derivative masks the padded vector and gives -t / y elsewhere */
    XTensor* dedy2 = keep.Add(Make({2, 4}, std::vector<float>(8, 5.0F)));
    // The tensor starts filled with 5, so the zeros of the masked row must be written and not
    // merely left alone. Without the mask, element 5 would be -1 / 0.5 = -2.
    _CrossEntropyBackward(dedy2, out2, gold2, nullptr, pad, -1);
    EXPECT_EQ((std::vector<float>{-4, 0, 0, 0, 0, 0, 0, 0}), Values(*dedy2));
}

/* every message of cross entropy, each check reached with the ones before it passing */
TEST(CrossEntropyDeathTest, EveryMessage)
{
    functest::Tensors keep;
    const std::string f = "CrossEntropy.cpp";
    XTensor* y = keep.Add(Make({2, 3}, {0.5F, 0.25F, 0.25F, 0.5F, 0.25F, 0.25F}));
    XTensor* g = keep.Add(Make({2, 3}, {1, 0, 0, 0, 1, 0}));
    // It holds 6 elements like y but as 3 x 2, so only a comparison of the shapes themselves can
    // reject it.
    XTensor* other = keep.Add(Make({3, 2}));
    XTensor* loss = keep.Add(Make({2}));
    // Three entries with the right order pass the order check and fail only where sizes are
    // compared: 3 against the 2 rows of y.
    XTensor* loss3 = keep.Add(Make({3}));
    // Two elements suit the two vectors of y, but the order is 2 where a loss must have one
    // dimension less than the output.
    XTensor* deep = keep.Add(Make({2, 1}));
    // The classes lie along the last dimension of y and number 3, so 2 weights do not fit.
    XTensor* w2 = keep.Add(Make({2}));
    XTensor* pad = keep.Add(Make({2}));
    XTensor* pad3 = keep.Add(Make({3}));
    XTensor* padDeep = keep.Add(Make({2, 1}));
    XTensor* dedy = keep.Add(Make({2, 3}));
    // Passed as output and gold together, it satisfies the shape check and so reaches the type
    // check behind it.
    XTensor* ints = keep.Add(NewTensor(2, std::vector<int>{2, 3}.data(), X_INT));
    // This and the two tensors after it have the element counts their roles require, so only their
    // type can be refused.
    XTensor* intLoss = keep.Add(NewTensor(1, std::vector<int>{2}.data(), X_INT8));
    XTensor* intW = keep.Add(NewTensor(1, std::vector<int>{3}.data(), X_INT8));
    XTensor* intPad = keep.Add(NewTensor(1, std::vector<int>{2}.data(), X_INT8));
    // The sparse pair has the shape of y and passes the checks on shape and type, which leaves the
    // later check for dense tensors to stop the call.
    XTensor* sparseY = keep.Add(MakeSparse({2, 3}, 0.5F, {{0, 1.0F}}));
    XTensor* sparseG = keep.Add(MakeSparse({2, 3}, 0.5F, {{0, 1.0F}}));
    const std::string shape = "The output tensor and gold tensor must be of the same size!";
    const std::string padShape = "The loss tensor and padding tensor must be same shape!";
    // A value that the functions handle neither as sum nor as mean, so the choice between the two
    // falls through to its failure.
    const LOSS_COMPUTE_WAY other_way = (LOSS_COMPUTE_WAY)2;
    // Each entry holds a label, a call and the message expected from it, and the arguments are
    // valid up to the check in question. The size checks depend on n: with n = 1 the row count 2
    // of y meets the 3 of loss3, while with n = 0 its column count 3 meets the 2 of loss. The
    // summed tensor form checks only the order of the padding itself, so pad3 passes there and is
    // refused by the comparison with the loss.
    errorlines::ExpectDeaths({
        /* the tensor form */
        {"tensor: leading dimension", [&] { _CrossEntropy(y, g, loss, nullptr, nullptr, 2); },
         CheckError("n >= 0 && n < output->order", f, "Wrong leadingDim!")},
        {"tensor: shapes", [&] { _CrossEntropy(y, other, loss, nullptr, nullptr, -1); },
         CheckError("XTensor::IsSameShaped(output, gold)", f, shape)},
        {"tensor: weight", [&] { _CrossEntropy(y, g, loss, w2, nullptr, -1); },
         CheckError("weight == NULL || weight->unitNum == unitNum", f, "Wrong weight tensor!")},
        {"tensor: padding", [&] { _CrossEntropy(y, g, loss, nullptr, pad3, -1); },
         CheckError("padding == NULL || XTensor::IsSameShaped(padding, loss)", f, padShape)},
        {"tensor: loss order", [&] { _CrossEntropy(y, g, deep, nullptr, nullptr, -1); },
         CheckError("loss->order == output->order - 1", f, "Wrong loss dimension!")},
        {"tensor: type", [&] { _CrossEntropy(ints, ints, loss, nullptr, nullptr, -1); },
         CheckError("gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE", f, "TODO!")},
        /* the number of the tensor form */
        {"sum: leading dimension", [&] { _CrossEntropy(y, g, LOSS_SUM, nullptr, nullptr, 2); },
         CheckError("n >= 0 && n < output->order", f, "Wrong leadingDim!")},
        {"sum: shapes", [&] { _CrossEntropy(y, other, LOSS_SUM, nullptr, nullptr, -1); },
         CheckError("XTensor::IsSameShaped(output, gold)", f, shape)},
        {"sum: weight", [&] { _CrossEntropy(y, g, LOSS_SUM, w2, nullptr, -1); },
         CheckError("weight == NULL || weight->unitNum == unitNum", f, "Wrong weight tensor!")},
        {"sum: padding order", [&] { _CrossEntropy(y, g, LOSS_SUM, nullptr, padDeep, -1); },
         CheckError("padding == NULL || padding->order == output->order - 1", f, padShape)},
        {"sum: padding sizes, found by the tensor form",
         [&] { _CrossEntropy(y, g, LOSS_SUM, nullptr, pad3, -1); },
         CheckError("padding == NULL || XTensor::IsSameShaped(padding, loss)", f, padShape)},
        {"sum: type", [&] { _CrossEntropy(ints, ints, LOSS_SUM, nullptr, nullptr, -1); },
         CheckError("gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE", f, "TODO!")},
        {"sum: way", [&] { _CrossEntropy(y, g, other_way, nullptr, nullptr, -1); }, FailError(f, "TODO")},
        /* the loop form */
        {"fast: leading dimension", [&] { _CrossEntropyFast(y, g, loss, nullptr, nullptr, 2); },
         CheckError("n >= 0 && n < output->order", f, "Wrong leading dimension!")},
        {"fast: shapes", [&] { _CrossEntropyFast(y, other, loss, nullptr, nullptr, -1); },
         CheckError("XTensor::IsSameShaped(output, gold)", f, shape)},
        {"fast: weight", [&] { _CrossEntropyFast(y, g, loss, w2, nullptr, -1); },
         CheckError("weight == NULL || weight->unitNum == leadingDimSize", f, "Wrong weight tensor!")},
        {"fast: padding", [&] { _CrossEntropyFast(y, g, loss, nullptr, pad3, -1); },
         CheckError("padding == NULL || XTensor::IsSameShaped(padding, loss)", f, padShape)},
        {"fast: loss order", [&] { _CrossEntropyFast(y, g, deep, nullptr, nullptr, -1); },
         CheckError("loss->order == output->order - 1", f, "Wrong loss dimension!")},
        {"fast: type", [&] { _CrossEntropyFast(ints, ints, loss, nullptr, nullptr, -1); },
         CheckError("gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE", f, "TODO!")},
        {"fast: loss sizes before n", [&] { _CrossEntropyFast(y, g, loss3, nullptr, nullptr, 1); },
         CheckError("(output->GetDim(i) == loss->GetDim(i))", f, "Unmatched tensors!")},
        {"fast: loss sizes after n", [&] { _CrossEntropyFast(y, g, loss, nullptr, nullptr, 0); },
         CheckError("(output->GetDim(i) == loss->GetDim(i - 1))", f, "Unmatched tensors!")},
        {"fast: sparse tensors", [&] { _CrossEntropyFast(sparseY, sparseG, loss, nullptr, nullptr, -1); },
         CheckError("(output == NULL || (output->dataType == DEFAULT_DTYPE && !output->isSparse))", f,
                    "TODO!")},
        {"fast: weight of another type", [&] { _CrossEntropyFast(y, g, loss, intW, nullptr, -1); },
         CheckError("(weight == NULL || (weight->dataType == DEFAULT_DTYPE && !weight->isSparse))", f,
                    "TODO!")},
        {"fast: loss of another type", [&] { _CrossEntropyFast(y, g, intLoss, nullptr, nullptr, -1); },
         CheckError("(loss == NULL || (loss->dataType == DEFAULT_DTYPE && !loss->isSparse))", f, "TODO!")},
        /* the number of the loop form */
        {"fast sum: leading dimension", [&] { _CrossEntropyFast(y, g, LOSS_SUM, nullptr, nullptr, 2); },
         CheckError("n >= 0 && n < output->order", f, "Wrong leadingDim!")},
        {"fast sum: shapes", [&] { _CrossEntropyFast(y, other, LOSS_SUM, nullptr, nullptr, -1); },
         CheckError("XTensor::IsSameShaped(output, gold)", f, shape)},
        {"fast sum: weight", [&] { _CrossEntropyFast(y, g, LOSS_SUM, w2, nullptr, -1); },
         CheckError("weight == NULL || weight->unitNum == leadingDimSize", f, "Wrong weight tensor!")},
        {"fast sum: padding order", [&] { _CrossEntropyFast(y, g, LOSS_SUM, nullptr, padDeep, -1); },
         CheckError("padding == NULL || padding->order == output->order - 1", f, "Wrong padding tensor!")},
        {"fast sum: type", [&] { _CrossEntropyFast(ints, ints, LOSS_SUM, nullptr, nullptr, -1); },
         CheckError("gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE", f, "TODO!")},
        {"fast sum: padding sizes before n", [&] { _CrossEntropyFast(y, g, LOSS_SUM, nullptr, pad3, 1); },
         CheckError("(output->GetDim(i) == padding->GetDim(i))", f, "Unmatched tensors!")},
        {"fast sum: padding sizes after n", [&] { _CrossEntropyFast(y, g, LOSS_SUM, nullptr, pad, 0); },
         CheckError("(output->GetDim(i) == padding->dimSize[i - 1])", f, "Unmatched tensors!")},
        {"fast sum: padding of another type", [&] { _CrossEntropyFast(y, g, LOSS_SUM, nullptr, intPad, -1); },
         CheckError("(padding == NULL || (padding->dataType == DEFAULT_DTYPE && !padding->isSparse))", f,
                    "TODO!")},
        {"fast sum: way", [&] { _CrossEntropyFast(y, g, other_way, nullptr, nullptr, -1); },
         FailError(f, "TODO")},
        /* the derivative */
        {"backward: leading dimension", [&] { _CrossEntropyBackward(dedy, y, g, nullptr, nullptr, 2); },
         CheckError("n >= 0 && n < output->order", f, "Wrong leading dimension!")},
        {"backward: shapes", [&] { _CrossEntropyBackward(dedy, y, other, nullptr, nullptr, -1); },
         CheckError("XTensor::IsSameShaped(dedy, output, gold)", f, shape)},
        {"backward: dedy shape", [&] { _CrossEntropyBackward(other, y, g, nullptr, nullptr, -1); },
         CheckError("XTensor::IsSameShaped(dedy, output, gold)", f, shape)},
        {"backward: weight", [&] { _CrossEntropyBackward(dedy, y, g, w2, nullptr, -1); },
         CheckError("weight == NULL || weight->unitNum == leadingDimSize", f, "Wrong weight tensor!")},
        {"backward: padding order", [&] { _CrossEntropyBackward(dedy, y, g, nullptr, padDeep, -1); },
         CheckError("padding == NULL || padding->order == output->order - 1", f, "Wrong padding tensor!")},
        {"backward: type", [&] { _CrossEntropyBackward(ints, ints, ints, nullptr, nullptr, -1); },
         CheckError("gold->dataType == DEFAULT_DTYPE && output->dataType == DEFAULT_DTYPE", f, "TODO!")},
        {"backward: padding sizes", [&] { _CrossEntropyBackward(dedy, y, g, nullptr, pad3, -1); },
         CheckError("(output->GetDim(i) == padding->GetDim(i))", f, "Unmatched tensors!")},
        {"backward: sparse tensors",
         [&] { _CrossEntropyBackward(sparseY, sparseY, sparseG, nullptr, nullptr, -1); },
         CheckError("(output == NULL || (output->dataType == DEFAULT_DTYPE && !output->isSparse))", f,
                    "TODO!")},
    });
}
