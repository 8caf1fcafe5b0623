#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "tensor/core/arithmetic/MatrixMulKernel.h"

using namespace vek;

namespace {

using KernelFn = void (*)(int, int, int64_t, int64_t, int64_t, const float*, int64_t, const float*, int64_t,
                          float*, int64_t, float, float);

/* One product: the operands as stored, with row strides wider than their rows so that the kernels must
   honour the leading dimensions, and c with a few columns beyond n that must stay untouched. */
struct Case {
    int transA, transB;
    int64_t m, n, k;
    int64_t lda, ldb, ldc;
    std::vector<float> a, b, c;

    /* dense: row strides equal to the rows, as a tensor's matrices have them */
    Case(int ta, int tb, int64_t m_, int64_t n_, int64_t k_, std::mt19937& rng, bool dense = false)
        : transA(ta), transB(tb), m(m_), n(n_), k(k_)
    {
        const int64_t aRows = ta ? m : k, aCols = ta ? k : m;
        const int64_t bRows = tb ? k : n, bCols = tb ? n : k;
        lda = aCols + (dense ? 0 : 3);
        ldb = bCols + (dense ? 0 : 1);
        ldc = n + (dense ? 0 : 2);
        a = Random(aRows * lda, rng);
        b = Random(bRows * ldb, rng);
        c = Random(m * ldc, rng);
    }

    /* values of several magnitudes, so that any change in the order of the additions changes bits */
    static std::vector<float> Random(int64_t count, std::mt19937& rng)
    {
        std::uniform_real_distribution<float> value(-1.0F, 1.0F);
        std::uniform_int_distribution<int> exponent(-6, 6);
        std::vector<float> v(static_cast<size_t>(count));
        for (float& x : v)
            x = std::ldexp(value(rng), exponent(rng));
        return v;
    }

    float A(int64_t i, int64_t p) const { return transA ? a[i * lda + p] : a[p * lda + i]; }
    float B(int64_t p, int64_t j) const { return transB ? b[p * ldb + j] : b[j * ldb + p]; }

    std::vector<float> Run(KernelFn kernel, std::vector<float> out, float alpha, float beta) const
    {
        kernel(transA, transB, m, n, k, a.data(), lda, b.data(), ldb, out.data(), ldc, alpha, beta);
        return out;
    }
};

/* c prefilled as the kernels receive it: NaN everywhere when beta is 0 (memory never written), the
   case's values otherwise */
std::vector<float> StartC(const Case& t, float beta)
{
    if (beta != 0)
        return t.c;
    return std::vector<float>(t.c.size(), std::numeric_limits<float>::quiet_NaN());
}

bool SameBytes(const std::vector<float>& x, const std::vector<float>& y)
{
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
}

const int kFlagPairs[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};

} // namespace

/* The fast kernel against the plain loops, byte for byte, on random shapes (primes and the sizes around
   the kernel's register tile included), every flag pair, alpha in {1, 0.5, 0.7}, beta in {0, 1, 0.3}.
   An alpha of 0.5 scales exactly, so 0.7 is there to tell (a*b)*alpha from a*(b*alpha). */
TEST(MatrixMulKernel, FastEqualsReferenceBytes)
{
    std::mt19937 rng(20240611);
    const int64_t edgeSizes[] = {1, 2, 3, 5, 6, 7, 8, 11, 13, 15, 16, 17, 23, 31, 32, 33, 47, 53, 61, 64, 67};
    std::uniform_int_distribution<int> anySize(1, 67);
    std::uniform_int_distribution<int> anyEdge(0, sizeof(edgeSizes) / sizeof(edgeSizes[0]) - 1);
    auto draw = [&](int trial) { return trial % 2 ? edgeSizes[anyEdge(rng)] : int64_t{anySize(rng)}; };

    for (int trial = 0; trial < 60; trial++) {
        const int64_t m = draw(trial), n = draw(trial), k = draw(trial);
        for (const auto& flags : kFlagPairs) {
            const Case t(flags[0], flags[1], m, n, k, rng);
            for (float alpha : {1.0F, 0.5F, 0.7F}) {
                for (float beta : {0.0F, 1.0F, 0.3F}) {
                    const std::vector<float> want = t.Run(MatrixMulReference, StartC(t, beta), alpha, beta);
                    const std::vector<float> got = t.Run(MatrixMulFast, StartC(t, beta), alpha, beta);
                    ASSERT_TRUE(SameBytes(want, got))
                        << "flags " << flags[0] << flags[1] << " m " << m << " n " << n << " k " << k
                        << " alpha " << alpha << " beta " << beta;
                }
            }
        }
    }
}

namespace {

/* one path of the fast kernel, at every size (the plain loops are not taken for tiny products) */
template <MatrixMulPath Path>
void OnPath(int transA, int transB, int64_t m, int64_t n, int64_t k, const float* a, int64_t lda,
            const float* b, int64_t ldb, float* c, int64_t ldc, float alpha, float beta)
{
    MatrixMulOnPath(Path, transA, transB, m, n, k, a, lda, b, ldb, c, ldc, alpha, beta);
}

/* the kernel against the plain loops, byte for byte: random shapes from 1 x 1 x 1 up (around both
   register tiles), and shapes of several cache blocks with ragged edges */
void CheckAgainstReference(KernelFn kernel)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> anySize(1, 70);
    for (int trial = 0; trial < 30; trial++) {
        const int64_t m = anySize(rng), n = anySize(rng), k = trial < 10 ? trial + 1 : anySize(rng);
        for (const auto& flags : kFlagPairs) {
            const Case t(flags[0], flags[1], m, n, k, rng);
            for (const auto& ab : {std::pair{1.0F, 0.0F}, std::pair{0.7F, 0.3F}, std::pair{1.0F, 1.0F}}) {
                const std::vector<float> want =
                    t.Run(MatrixMulReference, StartC(t, ab.second), ab.first, ab.second);
                const std::vector<float> got = t.Run(kernel, StartC(t, ab.second), ab.first, ab.second);
                ASSERT_TRUE(SameBytes(want, got))
                    << "flags " << flags[0] << flags[1] << " m " << m << " n " << n << " k " << k << " alpha "
                    << ab.first << " beta " << ab.second;
            }
        }
    }
    /* operands one tile strip wide, which are read in place: b as stored with 16 and 32 columns, a stored
       transposed with up to 8 rows; dense and with wider row strides, over several blocks of k */
    const int64_t strips[][2] = {{37, 16}, {37, 32}, {6, 45}, {8, 40}, {5, 16}, {3, 32}, {1, 70}};
    for (const auto& s : strips) {
        for (bool dense : {true, false}) {
            for (const auto& flags : kFlagPairs) {
                const Case t(flags[0], flags[1], s[0], s[1], 300, rng, dense);
                for (const auto& ab : {std::pair{1.0F, 0.0F}, std::pair{0.7F, 0.3F}}) {
                    const std::vector<float> want =
                        t.Run(MatrixMulReference, StartC(t, ab.second), ab.first, ab.second);
                    const std::vector<float> got = t.Run(kernel, StartC(t, ab.second), ab.first, ab.second);
                    ASSERT_TRUE(SameBytes(want, got))
                        << "one strip, dense " << dense << ", flags " << flags[0] << flags[1] << " m " << s[0]
                        << " n " << s[1];
                }
            }
        }
    }
    /* several blocks of k and of the rows with ragged edges: the partial sums kept in c (beta 0, the
       narrow last column strip through its staged copy) and in a buffer (beta not 0) */
    const int64_t shapes[][3] = {{101, 530, 601}, {13, 1045, 263}, {50, 41, 777}};
    for (const auto& s : shapes) {
        for (const auto& flags : kFlagPairs) {
            const Case t(flags[0], flags[1], s[0], s[1], s[2], rng);
            for (const auto& ab : {std::pair{0.7F, 0.0F}, std::pair{1.0F, 0.0F}, std::pair{0.7F, 0.3F}}) {
                const std::vector<float> want =
                    t.Run(MatrixMulReference, StartC(t, ab.second), ab.first, ab.second);
                const std::vector<float> got = t.Run(kernel, StartC(t, ab.second), ab.first, ab.second);
                ASSERT_TRUE(SameBytes(want, got)) << "flags " << flags[0] << flags[1] << " m " << s[0]
                                                  << " alpha " << ab.first << " beta " << ab.second;
            }
        }
    }
}

} // namespace

/* each path of the fast kernel that this processor has */
TEST(MatrixMulKernel, AVX2PathEqualsReferenceBytes)
{
    if (!MatrixMulHasPath(MatrixMulPath::AVX2))
        GTEST_SKIP() << "this processor has no AVX2: the AVX2 tile is not run";
    CheckAgainstReference(OnPath<MatrixMulPath::AVX2>);
}

TEST(MatrixMulKernel, AVX512PathEqualsReferenceBytes)
{
    if (!MatrixMulHasPath(MatrixMulPath::AVX512))
        GTEST_SKIP() << "this processor has no AVX-512: the AVX-512 tile is not run";
    CheckAgainstReference(OnPath<MatrixMulPath::AVX512>);
}

/* Shapes past the kernel's cache blocks: several blocks of the inner size (partial sums carried between
   them) and of the rows, with ragged edges everywhere. */
TEST(MatrixMulKernel, FastEqualsReferenceBytesAcrossBlocks)
{
    std::mt19937 rng(7);
    const int64_t shapes[][3] = {{101, 530, 601}, {197, 37, 1031}, {13, 1045, 263}};
    for (const auto& s : shapes) {
        for (const auto& flags : kFlagPairs) {
            const Case t(flags[0], flags[1], s[0], s[1], s[2], rng);
            for (const auto& ab : {std::pair{1.0F, 0.0F}, std::pair{0.7F, 0.3F}, std::pair{1.0F, 1.0F}}) {
                const float alpha = ab.first, beta = ab.second;
                const std::vector<float> want = t.Run(MatrixMulReference, StartC(t, beta), alpha, beta);
                const std::vector<float> got = t.Run(MatrixMulFast, StartC(t, beta), alpha, beta);
                ASSERT_TRUE(SameBytes(want, got)) << "flags " << flags[0] << flags[1] << " m " << s[0]
                                                  << " alpha " << alpha << " beta " << beta;
            }
        }
    }
}

/* An output with more partial sums than the kernel keeps at once, so that it works through the rows in
   bands (the first ends at row 2016 with the present blocking), and wider than one column panel. The
   plain loops compute each row on its own, so the rows around the band's end and at both edges are
   checked against the plain loops run on just those rows. */
TEST(MatrixMulKernel, FastEqualsReferenceBytesInRowBands)
{
    std::mt19937 rng(5);
    for (const auto& flags : {std::pair{1, 0}, std::pair{0, 1}}) {
        const Case t(flags.first, flags.second, 2100, 2100, 300, rng);
        const std::vector<float> got = t.Run(MatrixMulFast, t.c, 0.7F, 0.3F);
        const int64_t pieces[][2] = {{0, 6}, {1990, 40}, {2094, 6}}; /* first row, rows */
        for (const auto& piece : pieces) {
            const int64_t first = piece[0], rows = piece[1];
            std::vector<float> want = t.c;
            const float* a = t.a.data() + (t.transA ? first * t.lda : first);
            MatrixMulReference(t.transA, t.transB, rows, t.n, t.k, a, t.lda, t.b.data(), t.ldb,
                               want.data() + first * t.ldc, t.ldc, 0.7F, 0.3F);
            EXPECT_EQ(0, std::memcmp(got.data() + first * t.ldc, want.data() + first * t.ldc,
                                     size_t(rows * t.ldc) * sizeof(float)))
                << "flags " << flags.first << flags.second << " rows from " << first;
        }
    }
}

/* Both kernels against a double-precision product computed here, for every flag pair and a few alpha and
   beta values; the columns beyond n keep their bytes, and beta 0 never reads the NaN in c. */
TEST(MatrixMulKernel, MatchesDoublePrecisionProduct)
{
    std::mt19937 rng(11);
    const int64_t shapes[][3] = {{1, 1, 1}, {2, 3, 4}, {3, 5, 2}, {7, 17, 9}, {19, 6, 33}};
    const float scalars[][2] = {{1.0F, 0.0F}, {0.5F, 1.0F}, {-2.0F, 0.3F}, {1.0F, -1.5F}};
    for (KernelFn kernel : {MatrixMulReference, MatrixMulFast}) {
        for (const auto& s : shapes) {
            for (const auto& flags : kFlagPairs) {
                const Case t(flags[0], flags[1], s[0], s[1], s[2], rng);
                for (const auto& ab : scalars) {
                    const float alpha = ab[0], beta = ab[1];
                    const std::vector<float> start = StartC(t, beta);
                    const std::vector<float> got = t.Run(kernel, start, alpha, beta);
                    for (int64_t i = 0; i < t.m; i++) {
                        for (int64_t j = 0; j < t.ldc; j++) {
                            const float g = got[i * t.ldc + j];
                            if (j >= t.n) {
                                EXPECT_EQ(0, std::memcmp(&g, &start[i * t.ldc + j], sizeof(float)));
                                continue;
                            }
                            /* the float sum of k terms is off by at most about k * 2^-24 of the
                               sum of the terms' magnitudes */
                            double sum = 0, magnitude = 0;
                            for (int64_t p = 0; p < t.k; p++) {
                                sum += double(t.A(i, p)) * double(t.B(p, j));
                                magnitude += std::fabs(double(t.A(i, p)) * double(t.B(p, j)));
                            }
                            double want = double(alpha) * sum;
                            magnitude *= std::fabs(alpha);
                            if (beta != 0) {
                                want += double(beta) * double(start[i * t.ldc + j]);
                                magnitude += std::fabs(double(beta) * double(start[i * t.ldc + j]));
                            }
                            EXPECT_NEAR(g, want, 1.2e-7 * double(t.k + 2) * magnitude)
                                << "flags " << flags[0] << flags[1] << " at (" << i << ", " << j << ")";
                        }
                    }
                }
            }
        }
    }
}

/* A hand-worked product: a (2 x 3) as stored, b (3 x 2) as stored, and the same operands stored
   transposed; an empty inner size leaves beta * c; flag values other than 0 and 1 compute nothing. */
TEST(MatrixMulKernel, HandWorkedValuesAndDegenerateCalls)
{
    const float a[6] = {1, 2, 3, 4, 5, 6};     /* [[1 2 3] [4 5 6]] */
    const float aT[6] = {1, 4, 2, 5, 3, 6};    /* the same matrix stored transposed (3 x 2) */
    const float b[6] = {7, 8, 9, 10, 11, 12};  /* [[7 8] [9 10] [11 12]] */
    const float bT[6] = {7, 9, 11, 8, 10, 12}; /* stored transposed (2 x 3) */
    const float want[4] = {58, 64, 139, 154};
    for (KernelFn kernel : {MatrixMulReference, MatrixMulFast}) {
        for (const auto& flags : kFlagPairs) {
            float c[4] = {100, 100, 100, 100};
            kernel(flags[0], flags[1], 2, 2, 3, flags[0] ? a : aT, flags[0] ? 3 : 2, flags[1] ? b : bT,
                   flags[1] ? 2 : 3, c, 2, 2.0F, 0.5F);
            for (int e = 0; e < 4; e++)
                EXPECT_EQ(c[e], 2 * want[e] + 50) << "flags " << flags[0] << flags[1];
        }

        float c[4] = {1, 2, 3, 4};
        kernel(1, 0, 2, 2, 0, a, 3, b, 2, c, 2, 1.0F, 3.0F);
        EXPECT_EQ(c[3], 12.0F);
        float zeroed[2] = {std::numeric_limits<float>::quiet_NaN(), 5};
        kernel(0, 0, 1, 2, 0, a, 1, b, 1, zeroed, 2, 1.0F, 0.0F);
        EXPECT_EQ(zeroed[0], 0.0F);
        EXPECT_EQ(zeroed[1], 0.0F);

        float kept[4] = {1, 2, 3, 4};
        kernel(2, 1, 2, 2, 3, a, 3, b, 2, kept, 2, 1.0F, 0.0F);
        kernel(1, 2, 2, 2, 3, a, 3, b, 2, kept, 2, 1.0F, 0.0F);
        EXPECT_EQ(kept[0], 1.0F);
        EXPECT_EQ(kept[3], 4.0F);
    }
}
