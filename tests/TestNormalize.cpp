/*
 * Checks normalisation with a given mean, variance, scale and shift through three calls: one
 * writes to a separate output, one overwrites its input, and one returns a new tensor that records
 * its inputs and parameters. Reference recomputes the formula with plain loops, and results are
 * compared with it bit for bit, while small inputs are also checked against values worked by hand.
 * The death test then gives the call one wrong argument, or one wrong matched pair, at a time and
 * expects exit code 1 with the message of the check concerned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace optest;

namespace {

/* (x - mean) * a / sqrt(var + epsilon) + b with explicit index arithmetic over an
 * (rows, cols) input normalised along dimension dim */
std::vector<float> Reference(const std::vector<float>& x, int rows, int cols, int dim,
                             const std::vector<float>& mean, const std::vector<float>& var,
                             const std::vector<float>& a, const std::vector<float>& b, float epsilon)
{
    std::vector<float> out(x.size());
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            /* mean and var drop dim; a and b are indexed by the position along dim and after it */
            const int m = dim == 0 ? c : r;
            // For 2 rows and 3 columns, entry (1, 2) takes mean[2] and a[5] along dimension 0, but
            // mean[1] and a[2] along dimension 1. So a and b need rows * cols values in the first
            // case and only cols in the second.
            const int s = dim == 0 ? r * cols + c : c;
            // The callers compare bits, so the order of the operations matters: scale before the
            // division, epsilon inside the root, shift last. An algebraically equal rearrangement
            // could round differently and fail the tests.
            out[r * cols + c] = (x[r * cols + c] - mean[m]) * a[s] / std::sqrt(var[m] + epsilon) + b[s];
        }
    return out;
}

} // namespace

// Epsilon is 0 in the first two calls, so the divisors are exactly 1, 1 and 2 and the answer can
// be written down. The last call uses 0.25F, whose roots are not exact, and therefore needs
// Reference.
TEST(Normalize, AlongTheFirstDimensionInEveryForm)
{
    const std::vector<float> x = {1, 2, 3, 1.5F, 2.5F, 3.5F};
    XTensor* input = Make({2, 3}, x);
    XTensor* output = Make({2, 3});
    // A second copy of x, because the in-place call destroys its input while input itself is read
    // again by the returning form below.
    XTensor* in = Make({2, 3}, x);
    XTensor* mean = Make({3}, {1, 1.5F, 2});
    XTensor* var = Make({3}, {1, 1, 4});
    XTensor* scale = Make({2, 3}, {1, 1, 1, 1, 1, 1});
    XTensor* shift = Make({2, 3});
    // Column 2 has mean 2 and divisor sqrt(4) = 2, so 3 becomes 0.5 and 3.5 becomes 0.75. These
    // values are exact in binary, which lets plain equality serve here.
    const std::vector<float> answer = {0, 0.5F, 0.5F, 0.5F, 1, 0.75F};

    _Normalize(input, output, 0, mean, var, scale, shift, 0);
    EXPECT_EQ(answer, Values(*output));
    _NormalizeMe(in, 0, mean, var, scale, shift, 0);
    EXPECT_EQ(answer, Values(*in));
    {
        // The inner block ends the life of r before the input tensors it is linked to are deleted.
        XTensor r = Normalize(*input, 0, *mean, *var, *scale, *shift, 0.25F);
        ExpectEdge(r, M_NORMALIZE, {input, mean, var, scale, shift}, 2);
        // Parameter 0 holds the dimension and parameter 1 the epsilon, so both the slots and their
        // types are fixed by these two lines.
        ExpectParamI(r, 0, 0);
        ExpectParamF(r, 1, 0.25F);
        EXPECT_EQ(
            Bits(Reference(x, 2, 3, 0, Values(*mean), Values(*var), Values(*scale), Values(*shift), 0.25F)),
            BitValues(r));
    }
    for (XTensor* t : {input, output, in, mean, var, scale, shift})
        DelTensor(t);
}

// Scale and shift hold 3 values for 6 entries, so each row reuses them, whereas mean and var hold
// one value per row. Distinct factors, one of them negative, would expose a wrong index.
TEST(Normalize, AlongTheLastDimensionScaleAndShiftRepeatPerRow)
{
    const std::vector<float> x = {1, 2, 3, 4, 5, 6};
    XTensor* input = Make({2, 3}, x);
    XTensor* output = Make({2, 3});
    XTensor* mean = Make({2}, {2, 5});
    XTensor* var = Make({2}, {0.5F, 3});
    XTensor* scale = Make({3}, {1, 2, -3});
    XTensor* shift = Make({3}, {0.5F, 0, 10});
    _Normalize(input, output, 1, mean, var, scale, shift, 0.5F);
    // This also covers row 1, where the divisor is sqrt(3 + 0.5) and no short decimal answer
    // exists.
    EXPECT_EQ(Bits(Reference(x, 2, 3, 1, Values(*mean), Values(*var), Values(*scale), Values(*shift), 0.5F)),
              BitValues(*output));
    /* hand-worked: row 0 has sqrt(0.5 + 0.5) = 1, so (x - 2) * a + b */
    const std::vector<float> out = Values(*output);
    // Entry by entry: (1 - 2) * 1 + 0.5 = -0.5, (2 - 2) * 2 + 0 = 0 and (3 - 2) * -3 + 10 = 7.
    EXPECT_EQ((std::vector<float>{-0.5F, 0, 7}), std::vector<float>(out.begin(), out.begin() + 3));
    for (XTensor* t : {input, output, mean, var, scale, shift})
        DelTensor(t);
}

// EXPECT_EXIT runs its statement in a child process, so the tensors survive each expected exit and
// can be shared by all the cases.
TEST(NormalizeDeathTest, ChecksInOrder)
{
    XTensor* input = Make({2, 3});
    XTensor* output = Make({2, 3});
    XTensor* mean = Make({3});
    XTensor* var = Make({3});
    XTensor* ab = Make({2, 3});
    // Holds 6 values like input and ab, so only a comparison of the shapes, not of the element
    // counts, can reject it.
    XTensor* other = Make({3, 2});
    XTensor* shortMean = Make({2});
    XTensor* deep = Make({1, 3});
    XTensor* rowA = Make({3});
    // Shares the shape of input, so that the type is the only thing wrong with it.
    XTensor* ints = NewTensor(2, input->dimSize, X_INT);
    XTensor* sparse = MakeSparse({2, 3}, 0.5F, {});
    XTensor* intMean = NewTensor(1, mean->dimSize, X_INT8);
    const std::string file = "Normalize.cpp";

    EXPECT_EXIT(_Normalize(input, other, 0, mean, var, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(XTensor::IsSameShaped(input, output))", file, "Unmatched input tensors!"));
    EXPECT_EXIT(_Normalize(input, output, 0, mean, var, ab, other, 0), ::testing::ExitedWithCode(1),
                CheckError("(XTensor::IsSameShaped(a, b))", file, "Unmatched input tensors"));
    EXPECT_EXIT(_Normalize(input, output, 0, mean, shortMean, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(XTensor::IsSameShaped(mean, var))", file, "Unmatched input tensors"));
    // 2 is the first dimension past the end of an order-2 input; the next case shows that -1 is
    // refused too and does not mean the last dimension.
    EXPECT_EXIT(_Normalize(input, output, 2, mean, var, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(dimRDI >= 0 && dimRDI < input->order)", file, "Incorrect reduction dimension!"));
    EXPECT_EXIT(_Normalize(input, output, -1, mean, var, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(dimRDI >= 0 && dimRDI < input->order)", file, "Incorrect reduction dimension!"));
    // The mean must have one order less than the input; here both have order 2. Passing deep twice
    // keeps mean and var equal in shape.
    EXPECT_EXIT(_Normalize(input, output, 0, deep, deep, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(input->order == mean->order + 1)", file, "Incorrect reduction dimension!"));
    /* along dimension 1 the mean must have the 2 rows; along 0 the 3 columns */
    EXPECT_EXIT(_Normalize(input, output, 1, mean, var, rowA, rowA, 0), ::testing::ExitedWithCode(1),
                CheckError("(input->dimSizeRDI[i] == mean->dimSizeRDI[i - 1])", file, "Wrong size!"));
    EXPECT_EXIT(_Normalize(input, output, 0, shortMean, shortMean, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(input->dimSizeRDI[i] == mean->dimSizeRDI[i])", file, "Wrong size!"));
    /* a and b must hold one value per position along dim and trailing offset */
    EXPECT_EXIT(_Normalize(input, output, 0, mean, var, rowA, rowA, 0), ::testing::ExitedWithCode(1),
                CheckError("(a->unitNum == blockSize)", file, "Wrong size!"));
    // The device id changes only in the child process, so input keeps its own devID for the cases
    // below.
    EXPECT_EXIT(
        {
            input->devID = 0;
            _Normalize(input, output, 0, mean, var, ab, ab, 0);
        },
        ::testing::ExitedWithCode(1), FailError(file, "Please specify USE_CUDA and recompile the code!"));
    // The integer tensor is both input and output, so the shape comparison between them still
    // holds; the sparse case below does the same.
    EXPECT_EXIT(_Normalize(ints, ints, 0, mean, var, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(input->dataType == DEFAULT_DTYPE)", file, "TODO!"));
    EXPECT_EXIT(
        _Normalize(input, output, 0, intMean, intMean, ab, ab, 0), ::testing::ExitedWithCode(1),
        CheckError("(mean->dataType == DEFAULT_DTYPE && a->dataType == DEFAULT_DTYPE)", file, "TODO!"));
    EXPECT_EXIT(_Normalize(sparse, sparse, 0, mean, var, ab, ab, 0), ::testing::ExitedWithCode(1),
                CheckError("(!input->isSparse && !mean->isSparse && !a->isSparse)", file, "TODO!"));
    for (XTensor* t : {input, output, mean, var, ab, other, shortMean, deep, rowA, ints, sparse, intMean})
        DelTensor(t);
}
