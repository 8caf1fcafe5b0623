/*
 * Multiplies small matrices through the plain, the parallel and the BLAS routine and compares the
 * results with a double-precision product and, for the first two, bit by bit with a plain loop.
 * Problem stores random operands in the layout that the transpose flags ask for and keeps the
 * original values, so the expected result can be computed after the output has been overwritten.
 * Every multiplication that reuses an output needs ResetC first, since beta mixes in the old
 * content. The BLAS tests share the global useBLAS switch and must load the library before they
 * use it. The death tests at the end fix the order of the argument checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "ProductReference.h"
#include "tensor/XPRunner.h"
#include "tensor/core/arithmetic/MatrixMul2D.h"
#include "tensor/core/arithmetic/MatrixMul2DParallel.h"
#include "tensor/core/arithmetic/MatrixMulKernel.h"
#include "tensor/core/arithmetic/XTensorBLAS.h"

using namespace vek;
using namespace optest;
using productref::Operand;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Looping over this array twice gives the four combinations of flags.
const MATRIX_TRANS_TYPE kFlags[] = {X_TRANSPOSED, X_NOT_TRANSPOSED};

std::string Name(MATRIX_TRANS_TYPE ta, MATRIX_TRANS_TYPE tb, float alpha, float beta)
{
    return "flags (" + std::to_string(ta) + ", " + std::to_string(tb) + ") alpha " + std::to_string(alpha) +
           " beta " + std::to_string(beta);
}

/* op(a) m x k and op(b) k x n stored as the flags say, filled with random values, and c m x n */
struct Problem {
    // The vectors are the untouched originals and the tensors are built from the same values. The
    // tensors are owned through raw pointers, so a copied Problem would delete them twice.
    MATRIX_TRANS_TYPE ta, tb;
    int m, n, k;
    std::vector<float> av, bv, cv;
    XTensor *a, *b, *c;

    // Uses three seeds in a row, seed to seed + 2. Callers that want fresh values for each problem
    // therefore advance their seed by 3.
    Problem(MATRIX_TRANS_TYPE transA, MATRIX_TRANS_TYPE transB, int m_, int n_, int k_, unsigned seed)
        : ta(transA), tb(transB), m(m_), n(n_), k(k_)
    {
        av = productref::RandomValues((size_t)m * k, seed);
        bv = productref::RandomValues((size_t)k * n, seed + 1);
        cv = productref::RandomValues((size_t)m * n, seed + 2);
        // m, n and k describe the operands after the flags are applied, so a transposed operand is
        // stored with its sizes swapped. For m = 2 and k = 3, a is stored as 3 x 2 when transposed
        // and as 2 x 3 otherwise.
        a = ta == X_TRANSPOSED ? Make({k, m}, av) : Make({m, k}, av);
        b = tb == X_TRANSPOSED ? Make({n, k}, bv) : Make({k, n}, bv);
        c = Make({m, n}, cv);
    }
    ~Problem()
    {
        DelTensor(a);
        DelTensor(b);
        DelTensor(c);
    }

    // The result points into av, so it must not outlive this Problem.
    Operand A() const { return {a->dimSize[0], a->dimSize[1], av.data(), ta == X_TRANSPOSED}; }
    Operand B() const { return {b->dimSize[0], b->dimSize[1], bv.data(), tb == X_TRANSPOSED}; }
    // Takes the old output from cv and not from c, so it gives the right answer even after the
    // multiplication has changed c.
    productref::Expected Expected(float alpha, float beta) const
    {
        return productref::Product(A(), B(), cv.data(), alpha, beta);
    }
    /* the plain loop of the kernel's reference on the original c */
    std::vector<float> PlainLoop(float alpha, float beta) const
    {
        // The loop updates its output in place and reads it for beta, so it works on a copy and cv
        // stays intact.
        std::vector<float> out = cv;
        // The row lengths passed are those of the stored matrices, dimSize[1], and not of the
        // operands after transposition.
        MatrixMulReference(ta, tb, m, n, k, av.data(), a->dimSize[1], bv.data(), b->dimSize[1], out.data(), n,
                           alpha, beta);
        return out;
    }
    // Puts the starting values back. Without it a second run would scale the result of the first
    // by beta, while the expected values start from cv.
    void ResetC() { c->SetData(cv.data(), (int)cv.size()); }
};

struct Size3 {
    int m, n, k;
};

/* small, odd, single rows and columns, and inner sizes beyond the kernel's blocks */
const Size3 kSizes[] = {{5, 7, 9}, {1, 1, 1}, {17, 1, 64}, {1, 23, 5}, {37, 29, 300}};

} // namespace

TEST(MatrixMul2D, AllFlagPairsWithAlphaAndBetaAgainstADoubleReference)
{
    unsigned seed = 1;
    for (const Size3& s : kSizes) {
        for (MATRIX_TRANS_TYPE ta : kFlags) {
            for (MATRIX_TRANS_TYPE tb : kFlags) {
                Problem p(ta, tb, s.m, s.n, s.k, seed += 3);
                for (float alpha : {1.0F, 0.5F, -2.0F}) {
                    for (float beta : {0.0F, 1.0F, 0.3F}) {
                        const std::string what = Name(ta, tb, alpha, beta) + " size " + std::to_string(s.m) +
                                                 "x" + std::to_string(s.n) + "x" + std::to_string(s.k);
                        // The same c serves all nine pairs of alpha and beta, so it is reset
                        // before each.
                        p.ResetC();
                        _MatrixMul2D(p.a, ta, p.b, tb, p.c, alpha, beta);
                        // This comparison allows rounding and tells whether the product is right;
                        // the bit comparison after it is stricter and tells whether the order of
                        // the float operations has changed.
                        productref::ExpectNear(p.Expected(alpha, beta), static_cast<float*>(p.c->data), what);
                        /* the own loops are the plain loop, to the last bit */
                        EXPECT_EQ(Bits(p.PlainLoop(alpha, beta)), BitValues(*p.c)) << what;
                    }
                }
            }
        }
    }
}

TEST(MatrixMul2D, BetaZeroNeverReadsTheOutput)
{
    for (MATRIX_TRANS_TYPE ta : kFlags) {
        for (MATRIX_TRANS_TYPE tb : kFlags) {
            Problem p(ta, tb, 6, 5, 4, 7);
            // NaN times 0 is still NaN, so if the old output were multiplied by beta instead of
            // being overwritten, the NaN would survive in the result.
            p.c->SetData(std::vector<float>(30, kNaN).data(), 30);
            _MatrixMul2D(p.a, ta, p.b, tb, p.c, 0.5F, 0.0F);
            productref::ExpectNear(p.Expected(0.5F, 0), static_cast<float*>(p.c->data),
                                   Name(ta, tb, 0.5F, 0));
        }
    }
}

TEST(MatrixMul2D, AnEmptyInnerSizeScalesTheOutputByBeta)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 0}));
    XTensor* b = keep(Make({0, 3}));
    XTensor* c = keep(Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    // The sum over no inner elements is 0, so what remains is beta * c, for example 0.5 * 6 = 3.
    // Returning early for an inner size of 0 would leave c unscaled.
    _MatrixMul2D(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 2.0F, 0.5F);
    EXPECT_EQ((std::vector<float>{0.5F, 1, 1.5F, 2, 2.5F, 3}), Values(*c));
    _MatrixMul2D(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 2.0F, 0.0F);
    EXPECT_EQ(std::vector<float>(6, 0.0F), Values(*c));
}

/* a flag that is neither 0 nor 1 is used as stored by the size checks and computes nothing */
TEST(MatrixMul2D, AnotherFlagValuePassesTheChecksAndLeavesTheOutputAlone)
{
    const MATRIX_TRANS_TYPE two = static_cast<MATRIX_TRANS_TYPE>(2);
    // The operands are stored untransposed, so their sizes match when the odd flag is taken as no
    // transposition.
    Problem p(X_NOT_TRANSPOSED, X_NOT_TRANSPOSED, 3, 4, 5, 11);
    _MatrixMul2D(p.a, two, p.b, X_NOT_TRANSPOSED, p.c, 1.0F, 0.0F);
    _MatrixMul2D(p.a, X_NOT_TRANSPOSED, p.b, two, p.c, 1.0F, 0.0F);
    _MatrixMul2DParallel(p.a, two, p.b, two, p.c, 1.0F, 0.0F);
    // Beta is 0 in the three calls and the output still keeps its values: with such a flag even
    // the clearing step is skipped for a dense b.
    EXPECT_EQ(Bits(p.cv), BitValues(*p.c));
}

/* b holds b(0, 1) = 2, b(1, 0) = -1.5, b(2, 2) = 0.25, b(2, 3) = 4 of a 3 x 4 matrix */
TEST(MatrixMul2D, SparseBAllFlagPairsAgainstADoubleReference)
{
    // A key is row * 4 + column, so key 10 is row 2, column 2 and key 11 is row 2, column 3.
    const std::vector<std::pair<int, float>> items = {{1, 2.0F}, {4, -1.5F}, {10, 0.25F}, {11, 4.0F}};
    // A dense copy of the same matrix, from which the reference product is computed.
    std::vector<float> dense(12, 0.0F);
    for (const auto& item : items)
        dense[item.first] = item.second;
    for (MATRIX_TRANS_TYPE ta : kFlags) {
        for (MATRIX_TRANS_TYPE tb : kFlags) {
            /* op(b) is 3 x 4 as stored and 4 x 3 transposed; op(a) has 2 rows */
            const int k = tb == X_NOT_TRANSPOSED ? 3 : 4;
            // Only the flag changes between the cases: b itself stays stored as 3 x 4, and the
            // sizes of a and c follow from it.
            const int n = tb == X_NOT_TRANSPOSED ? 4 : 3;
            const std::vector<float> av = productref::RandomValues((size_t)2 * k, 5);
            const std::vector<float> cv = productref::RandomValues((size_t)2 * n, 6);
            for (float alpha : {1.0F, 0.5F}) {
                // A sparse b is accepted only with beta 0 or 1, so no other value is tried here.
                for (float beta : {0.0F, 1.0F}) {
                    support::TensorScope keep;
                    XTensor* a = keep(ta == X_TRANSPOSED ? Make({k, 2}, av) : Make({2, k}, av));
                    XTensor* b = keep(MakeSparse({3, 4}, 0.5F, items));
                    XTensor* c = keep(Make({2, n}, cv));
                    _MatrixMul2D(a, ta, b, tb, c, alpha, beta);
                    const Operand oa = {a->dimSize[0], a->dimSize[1], av.data(), ta == X_TRANSPOSED};
                    const Operand ob = {3, 4, dense.data(), tb == X_TRANSPOSED};
                    productref::ExpectNear(productref::Product(oa, ob, cv.data(), alpha, beta),
                                           static_cast<float*>(c->data), Name(ta, tb, alpha, beta));
                }
            }
        }
    }
}

TEST(MatrixMul2D, SparseBWithAnotherFlagOnlyZeroesForBetaZero)
{
    const MATRIX_TRANS_TYPE two = static_cast<MATRIX_TRANS_TYPE>(2);
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    XTensor* b = keep(MakeSparse({3, 2}, 0.5F, {{0, 1.0F}, {5, 2.0F}}));
    XTensor* c = keep(Make({2, 2}, {1, 2, 3, 4}));
    _MatrixMul2D(a, two, b, X_NOT_TRANSPOSED, c, 1.0F, 1.0F);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), Values(*c));
    // Unlike with a dense b, beta 0 does clear the output here, although the product is not
    // computed. The call before it with beta 1 shows that nothing else is written.
    _MatrixMul2D(a, two, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F);
    EXPECT_EQ(std::vector<float>(4, 0.0F), Values(*c));
}

TEST(MatrixMul2DParallel, FourThreadRunnerGivesTheBytesOfTheRunWithoutOne)
{
    XPRunner runner;
    runner.Init(4);
    XPRunner eager;
    eager.Init(4);
    // With this value even the 13 x 11 = 143 outputs below can be split, so the borders between
    // jobs are tested without large matrices.
    eager.minimumJobSize = 16; /* several jobs already for small outputs */
    struct Run {
        XPRunner* runner;
        Size3 size;
    };
    /* 130 x 150 outputs give 4 jobs at the default job size */
    const Run runs[] = {{&runner, {130, 150, 70}},
                        {&runner, {3, 5, 7}},
                        {&eager, {13, 11, 5}},
                        {&eager, {1, 64, 3}},
                        {&eager, {40, 2, 9}}};
    unsigned seed = 100;
    for (const Run& r : runs) {
        for (MATRIX_TRANS_TYPE ta : kFlags) {
            for (MATRIX_TRANS_TYPE tb : kFlags) {
                // Each problem takes three seeds, so a step of 3 gives every one its own values.
                Problem p(ta, tb, r.size.m, r.size.n, r.size.k, seed += 3);
                for (float alpha : {1.0F, 0.7F}) {
                    for (float beta : {0.0F, 0.5F}) {
                        const std::string what = Name(ta, tb, alpha, beta) + " m " + std::to_string(p.m);
                        p.ResetC();
                        _MatrixMul2DParallel(p.a, ta, p.b, tb, p.c, alpha, beta, NULL);
                        // The bits have to be copied out before the reset, because the second run
                        // writes into the same tensor.
                        const std::vector<uint32_t> alone = BitValues(*p.c);
                        p.ResetC();
                        _MatrixMul2DParallel(p.a, ta, p.b, tb, p.c, alpha, beta, r.runner);
                        // Exact equality means that splitting the work must not change the order
                        // of the operations behind an element, since float sums depend on that
                        // order.
                        EXPECT_EQ(alone, BitValues(*p.c)) << what;
                        // Ties both runs to the plain loop, so they cannot pass by sharing the
                        // same deviation.
                        EXPECT_EQ(Bits(p.PlainLoop(alpha, beta)), alone) << what;
                    }
                }
            }
        }
    }
}

TEST(MatrixMULCPU, AllFlagPairsThroughTheBLASAgainstADoubleReference)
{
    // The BLAS function pointer has to be set before the first multiplication; without it the call
    // ends in the message that the last death test expects.
    LoadBLAS(NULL);
    for (const Size3& s : kSizes) {
        for (MATRIX_TRANS_TYPE ta : kFlags) {
            for (MATRIX_TRANS_TYPE tb : kFlags) {
                Problem p(ta, tb, s.m, s.n, s.k, 40);
                for (float beta : {0.0F, 0.3F}) {
                    p.ResetC();
                    _MatrixMULCPU(p.a, ta, p.b, tb, p.c, 0.5F, beta);
                    // There is no bit comparison with the plain loop here, because a BLAS may add
                    // the products in another order.
                    productref::ExpectNear(p.Expected(0.5F, beta), static_cast<float*>(p.c->data),
                                           Name(ta, tb, 0.5F, beta));
                    /* _MatrixMul2D takes the same road while useBLAS is on */
                    std::vector<float> blas = Values(*p.c);
                    p.ResetC();
                    // The switch is global, so it is on for this one call and off again at once.
                    // Left on, it would send later _MatrixMul2D tests through the BLAS and break
                    // their bit comparison with the plain loop.
                    useBLAS = true;
                    _MatrixMul2D(p.a, ta, p.b, tb, p.c, 0.5F, beta);
                    useBLAS = false;
                    EXPECT_EQ(Bits(blas), BitValues(*p.c));
                }
            }
        }
    }
}

TEST(MatrixMULCPU, EmptyOperandsAndBetaZeroOverNaN)
{
    LoadBLAS(NULL);
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 0}));
    XTensor* b = keep(Make({0, 3}));
    XTensor* c = keep(Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    _MatrixMULCPU(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 2.0F, 0.5F);
    EXPECT_EQ((std::vector<float>{0.5F, 1, 1.5F, 2, 2.5F, 3}), Values(*c));
    /* no rows: nothing to compute, and no complaint from the BLAS */
    XTensor* none = keep(Make({0, 2}));
    XTensor* b2 = keep(Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    XTensor* empty = keep(Make({0, 3}));
    // Nothing is compared because the output has no elements; the test is that the call returns.
    _MatrixMULCPU(none, X_NOT_TRANSPOSED, b2, X_NOT_TRANSPOSED, empty, 1.0F, 0.0F);

    Problem p(X_TRANSPOSED, X_NOT_TRANSPOSED, 4, 3, 5, 9);
    // The output has 4 * 3 = 12 elements. Finite results show that beta 0 keeps the old content
    // out on the BLAS path too.
    p.c->SetData(std::vector<float>(12, kNaN).data(), 12);
    _MatrixMULCPU(p.a, X_TRANSPOSED, p.b, X_NOT_TRANSPOSED, p.c, 1.0F, 0.0F);
    productref::ExpectNear(p.Expected(1, 0), static_cast<float*>(p.c->data), "beta 0 over NaN");
}

TEST(MatrixMul2DDeathTest, ChecksInOrder)
{
    XTensor* a = Make({2, 3});
    XTensor* b = Make({3, 4});
    XTensor* c = Make({2, 4});
    XTensor* flat = Make({6});
    // Borrows the sizes of c, so the size check passes and the type of the output is what fails.
    XTensor* ints = NewTensor(2, c->dimSize, X_INT);
    XTensor* sparseA = MakeSparse({2, 3}, 0.5F, {});
    XTensor* sparseB = MakeSparse({3, 4}, 0.5F, {});
    XTensor* sparseC = MakeSparse({2, 4}, 0.5F, {});
    // Both operands have integer twins because the first type check only asks that a and b agree.
    // Using the two together gets past it and reaches the later failure.
    XTensor* intsA = NewTensor(2, a->dimSize, X_INT);
    XTensor* intsB = NewTensor(2, b->dimSize, X_INT);
    const std::string file = "MatrixMul2D.cpp";
    const auto N = X_NOT_TRANSPOSED;
    // The cases follow the order of the checks, and each passes the ones before its own. In the
    // sizes case the transposed a has an inner size of 2 against the 3 rows of b.
    errorlines::ExpectDeaths({
        {"empty", [&] { _MatrixMul2D(a, N, NULL, N, c); },
         CheckError("(a && b && c)", file, "Empty input tensors!")},
        {"types", [&] { _MatrixMul2D(a, N, intsB, N, c); },
         CheckError("(a->dataType == b->dataType)", file,
                    "Input tensors should                have the same data type!")},
        {"order", [&] { _MatrixMul2D(a, N, b, N, flat); },
         CheckError("(a->order == 2 && b->order == 2 && c->order == 2)", file,
                    "Input tensors must have a order = 2!")},
        {"sizes", [&] { _MatrixMul2D(a, X_TRANSPOSED, b, N, c); },
         CheckError("(am2 == bn2 && an2 == cn2 && bm2 == cm2)", file,
                    "Unmatched tensors in multiplication!")},
        {"sparse a", [&] { _MatrixMul2D(sparseA, N, b, N, c); }, FailError(file, "TODO!")},
        {"sparse c", [&] { _MatrixMul2D(a, N, b, N, sparseC); },
         CheckError("(!c->isSparse)", file, "Illegal use of sparse matrix in multiplication!")},
        {"int c", [&] { _MatrixMul2D(a, N, b, N, ints); }, FailError(file, "TODO!")},
        {"int a", [&] { _MatrixMul2D(intsA, N, intsB, N, c); }, FailError(file, "TODO!")},
        {"sparse b, beta 2", [&] { _MatrixMul2D(a, N, sparseB, N, c, 1.0F, 2.0F); },
         CheckError("(beta == 0 || beta == 1.0)", file, "beta must be 0 or 1.")},
    });
    // The cases refer to these tensors by reference, so they are deleted only after all of them
    // have run.
    for (XTensor* t : {a, b, c, flat, ints, sparseA, sparseB, sparseC, intsA, intsB})
        DelTensor(t);
}

TEST(MatrixMul2DParallelDeathTest, ChecksInOrder)
{
    XTensor* a = Make({2, 3});
    XTensor* b = Make({3, 4});
    XTensor* c = Make({2, 4});
    XTensor* flat = Make({6});
    XTensor* ints = NewTensor(2, c->dimSize, X_INT);
    XTensor* sparseB = MakeSparse({3, 4}, 0.5F, {});
    const std::string file = "MatrixMul2DParallel.cpp";
    const auto N = X_NOT_TRANSPOSED;
    // One condition covers both type and sparseness, so the integer output and the sparse b below
    // expect the same text.
    const std::string dense =
        "(a->dataType == DEFAULT_DTYPE && b->dataType == DEFAULT_DTYPE && c->dataType == "
        "DEFAULT_DTYPE && !a->isSparse && !b->isSparse && !c->isSparse)";
    errorlines::ExpectDeaths({
        {"empty", [&] { _MatrixMul2DParallel(NULL, N, b, N, c); },
         CheckError("(a && b && c)", file, "Empty input tensors!")},
        {"order", [&] { _MatrixMul2DParallel(flat, N, b, N, c); },
         CheckError("(a->order == 2 && b->order == 2 && c->order == 2)", file,
                    "Input tensors must have a order = 2!")},
        {"sizes", [&] { _MatrixMul2DParallel(a, N, b, X_TRANSPOSED, c); },
         CheckError("(am == bn && an == cn && bm == cm)", file, "Unmatched tensors in multiplication!")},
        {"int c", [&] { _MatrixMul2DParallel(a, N, b, N, ints); }, CheckError(dense, file, "TODO!")},
        {"sparse b", [&] { _MatrixMul2DParallel(a, N, sparseB, N, c); }, CheckError(dense, file, "TODO!")},
    });
    for (XTensor* t : {a, b, c, flat, ints, sparseB})
        DelTensor(t);
}

TEST(MatrixMULCPUDeathTest, ChecksInOrder)
{
    XTensor* a = Make({2, 3});
    XTensor* b = Make({3, 4});
    XTensor* c = Make({2, 4});
    XTensor* flat = Make({6});
    XTensor* intsA = NewTensor(2, a->dimSize, X_INT);
    XTensor* intsB = NewTensor(2, b->dimSize, X_INT);
    XTensor* intsC = NewTensor(2, c->dimSize, X_INT);
    XTensor* sparseB = MakeSparse({3, 4}, 0.5F, {});
    const std::string file = "XTensorBLAS.cpp";
    const auto N = X_NOT_TRANSPOSED;
    // Here the type of each operand is checked by itself and before the sizes, unlike in
    // _MatrixMul2D, so one integer operand at a time is enough.
    errorlines::ExpectDeaths({
        {"empty", [&] { _MatrixMULCPU(a, N, b, N, NULL); },
         CheckError("(a && b && c)", file, "Empty input tensors!")},
        {"order", [&] { _MatrixMULCPU(a, N, flat, N, c); },
         CheckError("(a->order == 2 && b->order == 2 && c->order == 2)", file,
                    "Input tensors must have a order = 2!")},
        {"type a", [&] { _MatrixMULCPU(intsA, N, b, N, c); },
         CheckError("(a->dataType == DEFAULT_DTYPE)", file, "TODO!")},
        {"type b", [&] { _MatrixMULCPU(a, N, intsB, N, c); },
         CheckError("(b->dataType == DEFAULT_DTYPE)", file, "TODO!")},
        {"type c", [&] { _MatrixMULCPU(a, N, b, N, intsC); },
         CheckError("(c->dataType == DEFAULT_DTYPE)", file, "TODO!")},
        {"sizes", [&] { _MatrixMULCPU(a, X_TRANSPOSED, b, N, c); },
         CheckError("(am == bn && an == cn && bm == cm)", file, "Unmatched tensors in multiplication!")},
        {"sparse b", [&] { _MatrixMULCPU(a, N, sparseB, N, c); },
         CheckError("(!a->isSparse && !b->isSparse && !c->isSparse)", file, "TODO!")},
        /* useBLAS switched on without LoadBLAS: a message instead of a call through NULL */
        {"not loaded",
         [&] {
             // The case needs XBLAS_SGEMM to be still NULL. In the threadsafe style set in
             // TestMain.cpp the child starts the program afresh for this test alone, so a LoadBLAS
             // made by an earlier test is not carried over, as it would be into a plain fork. The
             // switch stays on only in that child.
             useBLAS = true;
             _MatrixMul2D(a, N, b, N, c);
         },
         CheckError("(XBLAS_SGEMM != NULL)", file,
                    "The BLAS is not loaded: call LoadBLAS before switching useBLAS on!")},
    });
    for (XTensor* t : {a, b, c, flat, intsA, intsB, intsC, sparseB})
        DelTensor(t);
}
