#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "ProductReference.h"

using namespace vek;
using namespace optest;

namespace {

/* alpha * x * w + bias in double precision, x a stack of rows x k matrices and w k x n; bias(i, j) is the
 * value added to element (i, j) of each matrix */
productref::Expected Reference(const std::vector<float>& xv, int blocks, int rows, int k,
                               const std::vector<float>& wv, int n, float alpha, double (*bias)(int i, int j))
{
    productref::Expected e;
    for (int q = 0; q < blocks; q++) {
        const productref::Operand x = {rows, k, xv.data() + (size_t)q * rows * k, false};
        const productref::Expected block = productref::Product(x, {k, n, wv.data(), false}, NULL, alpha, 0);
        for (int i = 0; i < rows; i++) {
            for (int j = 0; j < n; j++) {
                const size_t at = (size_t)i * n + j;
                e.value.push_back(block.value[at] + bias(i, j));
                e.bound.push_back(block.bound[at] + 0x1p-23 * std::fabs(block.value[at] + bias(i, j)));
            }
        }
    }
    return e;
}

const float kBias[5] = {0.5F, -1, 2, 0.25F, -3};

void ExpectMulAndShiftEdge(const XTensor& r, const XTensor* x, const XTensor* w, const XTensor* b, int n)
{
    ExpectEdge(r, M_OPERATION, {x, w, b}, 4);
    ExpectParamI(r, 0, n);
    EXPECT_EQ(X_NOT_TRANSPOSED, r.income.GetParamTrans(1));
    EXPECT_EQ(X_NOT_TRANSPOSED, r.income.GetParamTrans(2));
}

} // namespace

/* x (4, 3) or a stack x (2, 4, 3) times w (3, 5) plus b[j] in column j of each product: the
 * bias runs along the last dimension, recorded as n = order - 1; alpha scales the product only */
TEST(MulAndShift, BiasAlongTheLastDimensionAgainstADoubleReference)
{
    const struct {
        int blocks;
        std::vector<int> xShape;
        std::vector<int> cShape;
        unsigned seed;
        int n;
    } cases[] = {
        {1, {4, 3}, {4, 5}, 31, 1},
        {2, {2, 4, 3}, {2, 4, 5}, 33, 2},
    };
    for (const auto& k : cases) {
        const std::vector<float> xv = productref::RandomValues(12 * k.blocks, k.seed);
        const std::vector<float> wv = productref::RandomValues(15, k.seed + 1);
        XTensor* x = Make(k.xShape, xv);
        XTensor* w = Make({3, 5}, wv);
        XTensor* b = Make({5}, std::vector<float>(kBias, kBias + 5));
        for (float alpha : {1.0F, 2.0F, 0.5F}) {
            const std::string what = std::to_string(k.blocks) + " blocks, alpha " + std::to_string(alpha);
            SCOPED_TRACE(what);
            XTensor c = MulAndShift(*x, *w, *b, alpha);
            EXPECT_EQ(k.cShape, std::vector<int>(c.dimSize, c.dimSize + c.order));
            productref::ExpectNear(
                Reference(xv, k.blocks, 4, 3, wv, 5, alpha, [](int, int j) { return (double)kBias[j]; }),
                static_cast<float*>(c.data), what);
            ExpectMulAndShiftEdge(c, x, w, b, k.n);
        }
        DelTensor(x);
        DelTensor(w);
        DelTensor(b);
    }
}

/* a bias shaped (4, 1) runs along the rows: b[i] is added to row i */
TEST(MulAndShift, BiasAlongTheRows)
{
    const std::vector<float> xv = productref::RandomValues(12, 35);
    const std::vector<float> wv = productref::RandomValues(15, 36);
    XTensor* x = Make({4, 3}, xv);
    XTensor* w = Make({3, 5}, wv);
    XTensor* b = Make({4, 1}, {1, -2, 3, -4});
    {
        XTensor c = MulAndShift(*x, *w, *b);
        productref::ExpectNear(Reference(xv, 1, 4, 3, wv, 5, 1.0F,
                                         [](int i, int) { return (double)(i % 2 ? -(i + 1) : i + 1); }),
                               static_cast<float*>(c.data), "rows");
        ExpectMulAndShiftEdge(c, x, w, b, 0);
    }
    DelTensor(x);
    DelTensor(w);
    DelTensor(b);
}

/* with x in a pool the result comes from the pool and the scratch product goes back to its buffer (the buffer
 * keeps the alignment padding of its first piece, so the level is taken after a first call) */
TEST(MulAndShift, InAPoolTheScratchProductIsReleased)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 16, 1, 1 << 12);
    const std::vector<float> xv = productref::RandomValues(12, 37);
    const std::vector<float> wv = productref::RandomValues(15, 38);
    const int xDims[2] = {4, 3};
    XTensor* x = NewTensor(2, xDims, X_FLOAT, 1.0F, -1, &pool);
    x->SetData(xv.data(), 12);
    XTensor* w = Make({3, 5}, wv);
    XTensor* b = Make({5}, std::vector<float>(kBias, kBias + 5));
    XTensor first = MulAndShift(*x, *w, *b);
    const uint64_t bufUsed = pool.bufUsed;
    {
        XTensor c = MulAndShift(*x, *w, *b);
        EXPECT_EQ(&pool, c.mem);
        EXPECT_EQ(bufUsed, pool.bufUsed);
        productref::ExpectNear(
            Reference(xv, 1, 4, 3, wv, 5, 1.0F, [](int, int j) { return (double)kBias[j]; }),
            static_cast<float*>(c.data), "pool");
    }
    DelTensor(x);
    DelTensor(w);
    DelTensor(b);
}

TEST(MulAndShiftDeathTest, ChecksInOrder)
{
    XTensor* x = Make({4, 3});
    XTensor* w = Make({3, 5});
    XTensor* flat = Make({5});
    XTensor* ints = NewTensor(2, w->dimSize, X_INT);
    XTensor* whole = Make({4, 5});
    XTensor* odd = Make({7});
    const std::string file = "MulAndShift.cpp";
    errorlines::ExpectDeaths({
        {"types", [&] { MulAndShift(*x, *ints, *flat); },
         CheckError("x.dataType == w.dataType", file, "Input tensors should have the same data type!")},
        {"order", [&] { MulAndShift(*x, *flat, *flat); },
         CheckError("x.order >= 2 && w.order >= 2", file, "Input tensors must have a order >= 2!")},
        {"sizes", [&] { MulAndShift(*w, *w, *flat); },
         CheckError("xm == wn", file, "Unmatched tensors in multiplication!")},
        {"b shaped like the product", [&] { MulAndShift(*x, *w, *whole); }, FailError(file, "TODO!")},
        {"b along no dimension", [&] { MulAndShift(*x, *w, *odd); }, FailError(file, "TODO!")},
    });
    for (XTensor* t : {x, w, flat, ints, whole, odd})
        DelTensor(t);
}
