/* A double-precision reference for the tests of the matrix products: the product of one pair of
 * row-major matrices, and the check of float results against it within the rounding a float sum of
 * the terms may carry. */
#ifndef PLOVIK_PRODUCTREFERENCE_H
#define PLOVIK_PRODUCTREFERENCE_H

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace productref {

/* one row-major matrix and how a product uses it (as stored, or transposed) */
struct Operand {
    int rows;
    int cols;
    const float* v;
    bool transposed;

    int UsedRows() const { return transposed ? cols : rows; }
    int UsedCols() const { return transposed ? rows : cols; }
    /* element (i, j) of the operand as used */
    double At(int i, int j) const { return transposed ? v[(size_t)j * cols + i] : v[(size_t)i * cols + j]; }
};

/* alpha * op(a) * op(b) + beta * c0 in double precision, with the bound of its float rounding:
 * (k + 3) float roundings of the sum of the magnitudes of the terms */
struct Expected {
    std::vector<double> value;
    std::vector<double> bound;
};

inline Expected Product(const Operand& a, const Operand& b, const float* c0, double alpha, double beta)
{
    const int m = a.UsedRows(), k = a.UsedCols(), n = b.UsedCols();
    EXPECT_EQ(k, b.UsedRows());
    Expected e;
    for (int i = 0; i < m; i++) {
        for (int j = 0; j < n; j++) {
            double sum = 0, magnitude = 0;
            for (int p = 0; p < k; p++) {
                const double term = alpha * a.At(i, p) * b.At(p, j);
                sum += term;
                magnitude += std::fabs(term);
            }
            if (beta != 0) {
                sum += beta * c0[(size_t)i * n + j];
                magnitude += std::fabs(beta * c0[(size_t)i * n + j]);
            }
            e.value.push_back(sum);
            e.bound.push_back((k + 3) * 0x1p-23 * magnitude + 1e-30);
        }
    }
    return e;
}

/* every float of got (from element offset on) lies within the bound of its expected value */
inline void ExpectNear(const Expected& e, const float* got, const std::string& what)
{
    for (size_t i = 0; i < e.value.size(); i++) {
        EXPECT_NEAR(e.value[i], got[i], e.bound[i]) << what << ", element " << i;
        if (std::fabs(e.value[i] - got[i]) > e.bound[i])
            return; /* one line per failing table row */
    }
}

/* values in [-1, 1) of several magnitudes */
inline std::vector<float> RandomValues(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0F, 1.0F);
    std::uniform_int_distribution<int> exponent(-3, 3);
    std::vector<float> v(count);
    for (float& x : v)
        x = std::ldexp(value(rng), exponent(rng));
    return v;
}

} // namespace productref

#endif
