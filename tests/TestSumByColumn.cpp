/* The column sums _SumByColumnTV (a matrix plus a column vector) and _SumByColumnVT (a column
 * vector plus a matrix's row sums) against reference loops, and their checks. */
#include <gtest/gtest.h>

#include <vector>

#include "OpTestUtil.h"
#include "tensor/core/arithmetic/SumByColumnTV.h"
#include "tensor/core/arithmetic/SumByColumnVT.h"

using namespace vek;
using namespace optest;

namespace {

// Repeatable test values without a random generator. As 5 and 11 share no factor, the middle term
// takes each of -5 to 5 once in every 11 entries. With scale 0.7 and shift 0.3, entry 4 is 0.3 +
// 0.7 * (20 % 11 - 5) + 0.1 * 1, about 3.2.
std::vector<float> Pattern(int num, float scale, float shift)
{
    std::vector<float> v(num);
    for (int i = 0; i < num; i++)
        v[i] = shift + scale * (float)((i * 5) % 11 - 5) + 0.1F * (float)(i % 3);
    return v;
}

} // namespace

/* every block of a (2, 3, 4): row r of each matrix plus beta * b[r]; also in place */
TEST(SumByColumnTV, AddsTheScaledVectorToEveryRowOfEveryBlock)
{
    const std::vector<float> av = Pattern(24, 0.7F, 0.3F);
    const std::vector<float> bv = {1.25F, -3, 0.1F};
    for (float beta : {1.0F, 0.0F, -0.3F}) {
        std::vector<float> expected(24);
        // A block holds 3 * 4 = 12 floats and both blocks use the same vector. Element 20 is block
        // 1, row 2, column 0, so it becomes av[20] + beta * bv[2].
        for (int k = 0; k < 2; k++)
            for (int r = 0; r < 3; r++)
                for (int j = 0; j < 4; j++)
                    expected[k * 12 + r * 4 + j] = av[k * 12 + r * 4 + j] + beta * bv[r];
        support::TensorScope keep;
        XTensor* a = keep(Make({2, 3, 4}, av));
        XTensor* b = keep(Make({3, 1}, bv));
        XTensor* c = keep(Make({2, 3, 4}));
        _SumByColumnTV(a, b, c, beta);
        EXPECT_EQ(Bits(expected), BitValues(*c)) << "beta " << beta;
        // The in-place call comes second because it overwrites a, which the call before it still
        // needs unchanged.
        _SumByColumnTV(a, b, a, beta);
        EXPECT_EQ(Bits(expected), BitValues(*a));
    }
}

/* c[r] = a[r] + beta * (b[r][0] + ... + b[r][last]), the row added from its first column */
TEST(SumByColumnVT, AddsTheScaledRowSums)
{
    const std::vector<float> av = {0.5F, -1, 1e-3F};
    // Values in the thousands with small fractions make the row sums round, so the comparison of
    // bits depends on the order in which a row is added.
    const std::vector<float> bv = Pattern(15, 1e3F, 0.37F);
    for (float beta : {1.0F, 0.25F, -2.0F}) {
        std::vector<float> expected(3);
        for (int r = 0; r < 3; r++) {
            // The row is summed from zero, then scaled, then added to av[r]. Adding the products
            // to av[r] one by one could round differently and break the bitwise comparison.
            float sum = 0;
            for (int j = 0; j < 5; j++)
                sum += bv[r * 5 + j];
            expected[r] = av[r] + beta * sum;
        }
        support::TensorScope keep;
        XTensor* a = keep(Make({3, 1}, av));
        XTensor* b = keep(Make({3, 5}, bv));
        XTensor* c = keep(Make({3, 1}));
        _SumByColumnVT(a, b, c, beta);
        EXPECT_EQ(Bits(expected), BitValues(*c)) << "beta " << beta;
        // Writes over a, so it has to follow the call that stores into c.
        _SumByColumnVT(a, b, a, beta);
        EXPECT_EQ(Bits(expected), BitValues(*a));
    }
}

/* a tensor on a device is left alone, after the shape checks */
TEST(SumByColumn, DeviceTensorsReturnWithoutComputing)
{
    XTensor* matrix = Make({2, 3}, {1, 2, 3, 4, 5, 6});
    XTensor* column = Make({2, 1}, {1, 1});
    // The 9s show whether anything was written: on the host the first sum would give 2 to 7 and
    // the second 7 and 16.
    XTensor* out = Make({2, 3}, {9, 9, 9, 9, 9, 9});
    XTensor* vout = Make({2, 1}, {9, 9});
    // Only the column is marked as being on a device. It is the second operand of the first call
    // and the first operand of the second, so one device operand in either place is enough.
    column->devID = 0;
    _SumByColumnTV(matrix, column, out, 1);
    _SumByColumnVT(column, matrix, vout, 1);
    // Set back before the tensor is deleted, so that DelTensor meets a host tensor again.
    column->devID = -1;
    EXPECT_EQ(std::vector<float>(6, 9), Values(*out));
    EXPECT_EQ(std::vector<float>(2, 9), Values(*vout));
    for (XTensor* t : {matrix, column, out, vout})
        DelTensor(t);
}

TEST(SumByColumnDeathTest, ChecksInOrder)
{
    XTensor* a = Make({2, 3});
    XTensor* col = Make({2, 1});
    XTensor* c = Make({2, 3});
    XTensor* wrongCol = Make({3, 1});
    XTensor* flatCol = Make({2});
    XTensor* line = Make({3});
    XTensor* cube = Make({2, 2, 3});
    XTensor* sparse = MakeSparse({2, 3}, 0.5F, {});
    XTensor* sparse2 = MakeSparse({2, 3}, 0.5F, {});
    XTensor* sparseCol = MakeSparse({2, 1}, 0.5F, {});
    XTensor* intA = NewTensor2D(2, 3, X_INT);
    XTensor* intC = NewTensor2D(2, 3, X_INT);
    XTensor* intCol = NewTensor2D(2, 1, X_INT);
    const auto exits = ::testing::ExitedWithCode(1);
    const std::string tv = "SumByColumnTV.cpp";
    const std::string vt = "SumByColumnVT.cpp";

    EXPECT_EXIT(_SumByColumnTV(a, NULL, c, 1), exits,
                CheckError("(a && b && c)", tv, "Empty input tensors!"));
    // The vector serves as the result too, so (2, 3) meets (2, 1) and the shape check fails.
    EXPECT_EXIT(_SumByColumnTV(a, col, col, 1), exits,
                CheckError("(XTensor::IsSameShaped(a, c))", tv, "Unmatched tensors in addition!"));
    // The same tensor is operand and result, which satisfies the shape check and leaves its order
    // of 1 as the failure.
    EXPECT_EXIT(_SumByColumnTV(line, col, line, 1), exits,
                CheckError("(a->order >= 2)", tv, "Illegal input vector size!"));
    // dimSizeRDI counts from the last dimension, so entry 0 is the column count and entry 1 the
    // row count. The three break one condition each: 3 rows instead of 2, order 1 instead of 2,
    // and 3 columns instead of 1.
    for (XTensor* b : {wrongCol, flatCol, a})
        EXPECT_EXIT(
            _SumByColumnTV(a, b, c, 1), exits,
            CheckError("(b->order == 2 && b->dimSizeRDI[0] == 1 && b->dimSizeRDI[1] == a->dimSizeRDI[1])", tv,
                       "Illegal input vector size!"));
    EXPECT_EXIT(_SumByColumnTV(sparse, col, sparse2, 1), exits, FailError(tv, "TODO!"));
    EXPECT_EXIT(_SumByColumnTV(a, sparseCol, c, 1), exits, FailError(tv, "TODO!"));
    EXPECT_EXIT(_SumByColumnTV(intA, intCol, intC, 1), exits, FailError(tv, "TODO!"));
    // The first operand and the result are float here, so the type of the vector alone has to be
    // noticed.
    EXPECT_EXIT(_SumByColumnTV(a, intCol, c, 1), exits, FailError(tv, "TODO!"));

    EXPECT_EXIT(_SumByColumnVT(NULL, a, col, 1), exits,
                CheckError("(a && b && c)", vt, "Empty input tensors!"));
    // For this function the vector comes first and the result has its shape, so a (2, 3) result is
    // refused.
    EXPECT_EXIT(_SumByColumnVT(col, a, c, 1), exits,
                CheckError("(XTensor::IsSameShaped(a, c))", vt, "Unmatched tensors in addition!"));
    EXPECT_EXIT(_SumByColumnVT(col, cube, col, 1), exits,
                CheckError("(b->order == 2)", vt, "Illegal input vector size!"));
    EXPECT_EXIT(_SumByColumnVT(a, a, c, 1), exits,
                CheckError("(a->order == 2 && a->dimSizeRDI[0] == 1 && b->dimSizeRDI[1] == a->dimSizeRDI[1])",
                           vt, "Illegal input vector size!"));
    // The operand is a proper column and matches its result, but its 3 rows do not fit the
    // matrix's 2.
    EXPECT_EXIT(_SumByColumnVT(wrongCol, a, wrongCol, 1), exits,
                CheckError("(a->order == 2 && a->dimSizeRDI[0] == 1 && b->dimSizeRDI[1] == a->dimSizeRDI[1])",
                           vt, "Illegal input vector size!"));
    EXPECT_EXIT(_SumByColumnVT(col, sparse, col, 1), exits, FailError(vt, "TODO!"));
    EXPECT_EXIT(_SumByColumnVT(intCol, intA, intCol, 1), exits, FailError(vt, "TODO!"));

    for (XTensor* t :
         {a, col, c, wrongCol, flatCol, line, cube, sparse, sparse2, sparseCol, intA, intC, intCol})
        DelTensor(t);
}
