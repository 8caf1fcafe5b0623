/*
 * Checks _MatrixMul and its graph form MatrixMul on operands of order two and higher, mostly by
 * comparing each block of the result with productref::Product run on the same inputs. The tests
 * build tensors from plain float vectors, so the vectors still hold the inputs and the starting c
 * after a call has overwritten the tensor. Stored converts shapes as used into shapes as kept in
 * memory, and the loops find a block by its offset in the contiguous data. The death test at the
 * end pins which check speaks first for each bad call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "ProductReference.h"

using namespace vek;
using namespace optest;
using productref::Operand;

namespace {

// Two nested loops over this array give the four flag pairs.
const MATRIX_TRANS_TYPE kFlags[] = {X_TRANSPOSED, X_NOT_TRANSPOSED};

/* the stored shape of an operand of order 2 or 3 whose matrices are rows x cols as used */
std::vector<int> Stored(std::vector<int> lead, int rows, int cols, MATRIX_TRANS_TYPE trans)
{
    // The last two sizes swap for a transposed operand: Stored({2}, 3, 4, X_TRANSPOSED) gives {2,
    // 4, 3}. With an empty lead the result is a single matrix, so Stored({}, 4, 5, X_TRANSPOSED)
    // gives {5, 4}.
    lead.push_back(trans == X_TRANSPOSED ? cols : rows);
    lead.push_back(trans == X_TRANSPOSED ? rows : cols);
    return lead;
}

int Count(const std::vector<int>& shape)
{
    int n = 1;
    for (int s : shape)
        n *= s;
    return n;
}

// Checks what the graph form leaves on its result. The parameters are read by position: 0 is the
// flag of a, 1 the flag of b and 2 is alpha, so a change of that order in the operator has to be
// matched here.
void ExpectEdgeFlags(const XTensor& r, int id, const XTensor* a, const XTensor* b, MATRIX_TRANS_TYPE ta,
                     MATRIX_TRANS_TYPE tb, float alpha)
{
    ExpectEdge(r, id, {a, b}, 3);
    EXPECT_EQ(ta, r.income.GetParamTrans(0));
    EXPECT_EQ(tb, r.income.GetParamTrans(1));
    ExpectParamF(r, 2, alpha);
}

} // namespace

/* a (2, 3, 4) times b (7, 4, 5) as used: c (2, 7, 3, 5), block (p, q) of c = a's block p times b's
 * block q */
TEST(MatrixMul, BlockPairsOfTwoOrderThreeOperandsAgainstADoubleReference)
{
    for (MATRIX_TRANS_TYPE ta : kFlags) {
        for (MATRIX_TRANS_TYPE tb : kFlags) {
            // A transposed a is stored as (2, 4, 3) and a transposed b as (7, 5, 4). The element
            // counts stay 24 and 140, so the block strides below hold for every flag pair.
            const std::vector<int> aShape = Stored({2}, 3, 4, ta), bShape = Stored({7}, 4, 5, tb);
            const std::vector<float> av = productref::RandomValues(Count(aShape), 1);
            const std::vector<float> bv = productref::RandomValues(Count(bShape), 2);
            const std::vector<float> cv = productref::RandomValues(2 * 7 * 3 * 5, 3);
            for (float alpha : {1.0F, -0.5F}) {
                for (float beta : {0.0F, 0.3F}) {
                    // The tensors are rebuilt for each alpha and beta, because the product
                    // overwrites c and beta 0.3 needs the starting values again.
                    support::TensorScope keep;
                    XTensor* a = keep(Make(aShape, av));
                    XTensor* b = keep(Make(bShape, bv));
                    XTensor* c = keep(Make({2, 7, 3, 5}, cv));
                    _MatrixMul(a, ta, b, tb, c, alpha, beta);
                    for (int p = 0; p < 2; p++) {
                        for (int q = 0; q < 7; q++) {
                            // Operand takes the stored rows and columns plus the flag, not the
                            // sizes as used. A block of a has 3 * 4 = 12 floats in either layout,
                            // and a block of b has 4 * 5 = 20.
                            const Operand oa = {aShape[1], aShape[2], av.data() + p * 12, ta == X_TRANSPOSED};
                            const Operand ob = {bShape[1], bShape[2], bv.data() + q * 20, tb == X_TRANSPOSED};
                            // The blocks of c run with p outermost and hold 3 * 5 = 15 floats
                            // each: p = 1, q = 2 starts at (7 + 2) * 15 = 135. The beta term of
                            // the reference comes from cv at that offset, since c->data already
                            // holds the result.
                            const int block = (p * 7 + q) * 15;
                            productref::ExpectNear(
                                productref::Product(oa, ob, cv.data() + block, alpha, beta),
                                static_cast<float*>(c->data) + block,
                                "flags " + std::to_string(ta) + std::to_string(tb) + " block " +
                                    std::to_string(p) + "," + std::to_string(q));
                        }
                    }
                }
            }
        }
    }
}

/* a stack used as stored times one matrix: one product of a (6, 4) view; a transposed stack goes
 * block by block; both against the reference of every block */
TEST(MatrixMul, AStackTimesOneMatrixInEveryFlagPair)
{
    for (MATRIX_TRANS_TYPE ta : kFlags) {
        for (MATRIX_TRANS_TYPE tb : kFlags) {
            const std::vector<int> aShape = Stored({2}, 3, 4, ta), bShape = Stored({}, 4, 5, tb);
            const std::vector<float> av = productref::RandomValues(24, 4);
            const std::vector<float> bv = productref::RandomValues(20, 5);
            const std::vector<float> cv = productref::RandomValues(30, 6);
            support::TensorScope keep;
            XTensor* a = keep(Make(aShape, av));
            XTensor* b = keep(Make(bShape, bv));
            XTensor* c = keep(Make({2, 3, 5}, cv));
            // Neither factor is neutral here, so dropping alpha or beta on any of the paths
            // changes the result.
            _MatrixMul(a, ta, b, tb, c, 2.0F, 0.5F);
            for (int p = 0; p < 2; p++) {
                const Operand oa = {aShape[1], aShape[2], av.data() + p * 12, ta == X_TRANSPOSED};
                // b has order 2, so its sizes sit at index 0 and 1, and its data gets no offset:
                // both blocks of a meet the same matrix.
                const Operand ob = {bShape[0], bShape[1], bv.data(), tb == X_TRANSPOSED};
                productref::ExpectNear(productref::Product(oa, ob, cv.data() + p * 15, 2.0, 0.5),
                                       static_cast<float*>(c->data) + p * 15,
                                       "flags " + std::to_string(ta) + std::to_string(tb));
            }
        }
    }
}

/* one matrix a times a stack b (4, 2) x (3, 2, 5): c (3, 4, 5) */
TEST(MatrixMul, OneMatrixTimesAStack)
{
    const std::vector<float> av = productref::RandomValues(8, 7);
    const std::vector<float> bv = productref::RandomValues(30, 8);
    support::TensorScope keep;
    XTensor* a = keep(Make({4, 2}, av));
    XTensor* b = keep(Make({3, 2, 5}, bv));
    XTensor* c = keep(Make({3, 4, 5}));
    _MatrixMul(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F);
    // A block of b has 2 * 5 = 10 floats and a block of c has 4 * 5 = 20, so q = 2 reads b from 20
    // and checks c from 40. The reference needs no starting c because beta is 0.
    for (int q = 0; q < 3; q++)
        productref::ExpectNear(
            productref::Product({4, 2, av.data(), false}, {2, 5, bv.data() + q * 10, false}, NULL, 1, 0),
            static_cast<float*>(c->data) + q * 20, "block " + std::to_string(q));
}

TEST(MatrixMul, GraphFormShapesTheResultAndRecordsFlagsAndAlpha)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({4, 3}, productref::RandomValues(12, 9)));
    XTensor* b = keep(Make({4, 5}, productref::RandomValues(20, 10)));
    XTensor* s = keep(Make({2, 3, 4}, productref::RandomValues(24, 11)));
    XTensor* t = keep(Make({7, 4, 5}, productref::RandomValues(140, 12)));
    {
        // The results live in this inner block so that they are destroyed before the outer scope
        // gives up the operands their edges refer to.
        XTensor r = MatrixMul(*a, X_TRANSPOSED, *b, X_NOT_TRANSPOSED, 0.5F);
        ASSERT_EQ(2, r.order);
        EXPECT_EQ(3, r.dimSize[0]);
        EXPECT_EQ(5, r.dimSize[1]);
        ExpectEdgeFlags(r, M_MATRIXMUL, a, b, X_TRANSPOSED, X_NOT_TRANSPOSED, 0.5F);
        // Hides the outer scope for the rest of the block. It is declared before w, so w is
        // destroyed before bt, which is one of its operands.
        support::TensorScope keep;
        XTensor* c = keep(Make({3, 5}));
        _MatrixMul(a, X_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 0.5F, 0.0F);
        // The graph form has to give the same bits as the direct call with beta 0, so no tolerance
        // is used.
        EXPECT_EQ(BitValues(*c), BitValues(r));

        // Without flags and alpha the operands are used as stored and alpha is 1, as the recorded
        // parameters show. The order is 3 + 3 - 2 = 4.
        XTensor u = MatrixMul(*s, *t);
        ASSERT_EQ(4, u.order);
        EXPECT_EQ((std::vector<int>{2, 7, 3, 5}), std::vector<int>(u.dimSize, u.dimSize + 4));
        ExpectEdgeFlags(u, M_MATRIXMUL, s, t, X_NOT_TRANSPOSED, X_NOT_TRANSPOSED, 1.0F);
        XTensor* d = keep(Make({2, 7, 3, 5}));
        _MatrixMul(s, X_NOT_TRANSPOSED, t, X_NOT_TRANSPOSED, d, 1.0F, 0.0F);
        EXPECT_EQ(BitValues(*d), BitValues(u));

        XTensor* bt = keep(Make({5, 4}));
        XTensor w = MatrixMul(*s, X_NOT_TRANSPOSED, *bt, X_TRANSPOSED, 1.0F);
        EXPECT_EQ((std::vector<int>{2, 3, 5}), std::vector<int>(w.dimSize, w.dimSize + 3));
    }
}

/* a sparse b of order 2 goes through the 2-D sparse product; a sparse a stops there */
TEST(MatrixMul, SparseOperandsOfOrderTwo)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    // Each item is a row by row index and a value: in a 3 x 2 matrix index 3 is row 1, column 1.
    XTensor* b = keep(MakeSparse({3, 2}, 0.5F, {{0, 2.0F}, {3, -1.0F}, {4, 0.5F}}));
    XTensor* c = keep(Make({2, 2}, {9, 9, 9, 9}));
    // Row 0 gives 1 * 2 + 3 * 0.5 = 3.5 and 2 * -1 = -2. The nines in c must vanish because beta
    // is 0.
    _MatrixMul(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F);
    /* b = [[2, 0], [0, -1], [0.5, 0]] */
    EXPECT_EQ((std::vector<float>{3.5F, -2, 11, -5}), Values(*c));
}

TEST(MatrixMul, EmptyStacksAndAnEmptyInnerSize)
{
    /* inner size 0: c = beta * c in every block */
    XTensor* a = Make({2, 3, 0});
    XTensor* b = Make({2, 0, 2});
    XTensor* c = Make({2, 2, 3, 2}, std::vector<float>(24, 2.0F));
    // Every element is an empty sum plus 0.5 * 2, hence 1 in all 24 places.
    _MatrixMul(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 1.0F, 0.5F);
    EXPECT_EQ(std::vector<float>(24, 1.0F), Values(*c));
    /* no blocks at all */
    XTensor* none = Make({0, 3, 4});
    XTensor* m = Make({4, 2});
    XTensor* out = Make({0, 3, 2});
    _MatrixMul(none, X_NOT_TRANSPOSED, m, X_NOT_TRANSPOSED, out, 1.0F, 0.0F);
    // Transposed, the blocks of none are 4 x 3, so this call needs a b with 3 rows and a result
    // with 4.
    XTensor* m2 = Make({3, 2});
    XTensor* out2 = Make({0, 4, 2});
    _MatrixMul(none, X_TRANSPOSED, m2, X_NOT_TRANSPOSED, out2, 1.0F, 0.0F);
    for (XTensor* t : {a, b, c, none, m, out, m2, out2})
        DelTensor(t);
}

TEST(MatrixMulDeathTest, ChecksInOrder)
{
    XTensor* a = Make({2, 3});
    XTensor* b = Make({3, 4});
    XTensor* c = Make({2, 4});
    XTensor* flat = Make({6});
    XTensor* ints = NewTensor(2, c->dimSize, X_INT);
    XTensor* s = Make({2, 2, 3});
    XTensor* t = Make({5, 3, 4});
    XTensor* c4 = Make({2, 5, 2, 4});
    // wrongA and wrongB each differ from c4 in one leading size, 3 for 2 and 6 for 5, so just one
    // of the two block checks can fail.
    XTensor* wrongA = Make({3, 5, 2, 4});
    XTensor* wrongB = Make({2, 6, 2, 4});
    XTensor* sparseA = MakeSparse({2, 3}, 0.5F, {});
    // Sparse operands are refused here for order 3 only. sparseA has order 2, gets past this check
    // and fails inside the 2-D product, so its message names another source file.
    XTensor* sparseS = MakeSparse({2, 2, 3}, 0.5F, {});
    XTensor* c3 = Make({2, 2, 4});
    // Its last two sizes are 2 x 2, so the inner sizes agree and the call gets as far as the
    // result order, 6 + 6 - 2 = 10.
    XTensor* six = Make({2, 3, 1, 1, 2, 2});
    // With a, b and c all of type X_INT the check for equal types passes and the later check for
    // the default type is reached.
    XTensor* intsB = NewTensor(2, b->dimSize, X_INT);
    XTensor* intsA = NewTensor(2, a->dimSize, X_INT);
    const std::string file = "MatrixMul.cpp";
    const auto N = X_NOT_TRANSPOSED, T = X_TRANSPOSED;
    errorlines::ExpectDeaths({
        {"empty", [&] { _MatrixMul(a, N, b, N, NULL); },
         CheckError("a && b && c", file, "Empty input tensors!")},
        {"types", [&] { _MatrixMul(a, N, b, N, ints); },
         CheckError("a->dataType == b->dataType && a->dataType == c->dataType", file,
                    "Input tensors should have the same data type!")},
        {"order", [&] { _MatrixMul(flat, N, b, N, c); },
         CheckError("a->order >= 2 && b->order >= 2 && c->order >= 2", file,
                    "Input tensors must have a order >= 2!")},
        {"c order", [&] { _MatrixMul(s, N, t, N, c); },
         CheckError("c->order == a->order + b->order - 2", file, "wrong tensor order")},
        {"sizes", [&] { _MatrixMul(s, T, t, N, c4); },
         CheckError("(am == bn && an == cn && bm == cm)", file, "Unmatched tensors in multiplication!")},
        {"a's blocks", [&] { _MatrixMul(s, N, t, N, wrongA); },
         CheckError("a->dimSizeRDI[i] == c->dimSizeRDI[i - 2 + b->order]", file, "Incorrect tensor sizes!")},
        {"b's blocks", [&] { _MatrixMul(s, N, t, N, wrongB); },
         CheckError("b->dimSizeRDI[i] == c->dimSizeRDI[i]", file, "Incorrect tensor sizes!")},
        {"sparse stack", [&] { _MatrixMul(sparseS, N, b, N, c3); },
         CheckError("(a->order == 2 && b->order == 2)", file, "TODO!")},
        {"ints", [&] { _MatrixMul(intsA, N, intsB, N, ints); },
         CheckError("(a->dataType == DEFAULT_DTYPE)", file, "TODO!")},
        {"sparse a", [&] { _MatrixMul(sparseA, N, b, N, c); }, FailError("MatrixMul2D.cpp", "TODO!")},
        {"graph types", [&] { MatrixMul(*a, *ints); },
         CheckError("a.dataType == b.dataType", file, "Input tensors should have the same data type!")},
        {"graph order", [&] { MatrixMul(*flat, *b); },
         CheckError("a.order >= 2 && b.order >= 2", file, "Input tensors must have a order >= 2!")},
        {"graph sizes", [&] { MatrixMul(*a, *a); },
         CheckError("am == bn", file, "Unmatched tensors in multiplication!")},
        /* a result of more than eight dimensions is refused before anything is written */
        {"graph result order", [&] { MatrixMul(*six, *six, 1.0F); }, "Illegal tensor order!"},
    });
    for (XTensor* x :
         {a, b, c, flat, ints, s, t, c4, wrongA, wrongB, sparseA, sparseS, c3, six, intsA, intsB})
        DelTensor(x);
}
