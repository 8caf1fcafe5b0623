/*
 * Multiplies stacks of matrices with the batched product and compares each block with a reference
 * product computed separately from the same input values. The Stacks fixture builds the operands
 * in the storage the transposition flags ask for, keeps the raw values beside the tensors and
 * checks a result block by block. The tests take it through the form that writes into c, the graph
 * form that returns a new tensor and records its inputs, the BLAS route and the list form. A last
 * test feeds in bad arguments and expects the error of the first check that fails.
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

const MATRIX_TRANS_TYPE kFlags[] = {X_TRANSPOSED, X_NOT_TRANSPOSED};

/* stacks of blockNum matrices: op(a_k) m x k, op(b_k) k x n, c_k m x n, stored as the flags say */
struct Stacks {
    MATRIX_TRANS_TYPE ta, tb;
    std::vector<int> lead;
    int m, n, k, blockNum;
    // The values the tensors are filled from. They stay unchanged when a product overwrites c, so
    // cv still supplies the old c for the beta term.
    std::vector<float> av, bv, cv;
    XTensor *a, *b, *c;

    Stacks(MATRIX_TRANS_TYPE transA, MATRIX_TRANS_TYPE transB, std::vector<int> leading, int m_, int n_,
           int k_)
        : ta(transA), tb(transB), lead(leading), m(m_), n(n_), k(k_), blockNum(1)
    {
        // With no leading sizes blockNum stays 1, a single matrix; {2, 3} gives 6 blocks.
        for (int s : lead)
            blockNum *= s;
        av = productref::RandomValues((size_t)blockNum * m * k, 21);
        bv = productref::RandomValues((size_t)blockNum * k * n, 22);
        cv = productref::RandomValues((size_t)blockNum * m * n, 23);
        // A transposed operand is stored with its sizes swapped so that op() restores them: with m
        // 2 and k 4, a is stored 4 x 2 under X_TRANSPOSED and 2 x 4 otherwise. The element count
        // is the same either way, so av needs no change.
        a = Make(Shape(ta == X_TRANSPOSED ? k : m, ta == X_TRANSPOSED ? m : k), av);
        b = Make(Shape(tb == X_TRANSPOSED ? n : k, tb == X_TRANSPOSED ? k : n), bv);
        c = Make(Shape(m, n), cv);
    }
    // Graph results in the tests are declared after their Stacks and so are destroyed before the
    // operands they refer to.
    ~Stacks()
    {
        DelTensor(a);
        DelTensor(b);
        DelTensor(c);
    }
    std::vector<int> Shape(int rows, int cols) const
    {
        std::vector<int> s = lead;
        s.push_back(rows);
        s.push_back(cols);
        return s;
    }
    /* c_k against alpha * op(a_k) * op(b_k) + beta * c_k for every block */
    void ExpectBlocks(const float* got, float alpha, float beta, const std::string& what) const
    {
        // The block offsets hold for both storages, since m * k and k * n do not depend on the
        // flags. dimSizeRDI counts from the last dimension, so [1] is the stored row count and [0]
        // the stored column count. The expected value uses cv, so c must have held cv when the
        // product was called, unless beta is 0.
        for (int q = 0; q < blockNum; q++) {
            const Operand oa = {a->dimSizeRDI[1], a->dimSizeRDI[0], av.data() + (size_t)q * m * k,
                                ta == X_TRANSPOSED};
            const Operand ob = {b->dimSizeRDI[1], b->dimSizeRDI[0], bv.data() + (size_t)q * k * n,
                                tb == X_TRANSPOSED};
            productref::ExpectNear(productref::Product(oa, ob, cv.data() + (size_t)q * m * n, alpha, beta),
                                   got + (size_t)q * m * n, what + " block " + std::to_string(q));
        }
    }
};

std::string Flags(MATRIX_TRANS_TYPE ta, MATRIX_TRANS_TYPE tb)
{
    return "flags (" + std::to_string(ta) + ", " + std::to_string(tb) + ")";
}

} // namespace

TEST(MatrixMulBatched, BlockByBlockInEveryFlagPairAgainstADoubleReference)
{
    // One leading size, two, and none: tensors of order 3, 4 and 2, with 3, 6 and 1 blocks.
    const std::vector<std::vector<int>> leads = {{3}, {2, 3}, {}};
    for (const std::vector<int>& lead : leads) {
        for (MATRIX_TRANS_TYPE ta : kFlags) {
            for (MATRIX_TRANS_TYPE tb : kFlags) {
                // m, n and k all differ, so a mix-up of rows, columns or inner size cannot pass as
                // a matching shape.
                Stacks s(ta, tb, lead, 2, 5, 4);
                for (float beta : {0.0F, 0.3F}) {
                    // The previous beta round left its result in c; without this reset the beta
                    // 0.3 round would add to that instead of to cv.
                    s.c->SetData(s.cv.data(), (int)s.cv.size());
                    _MatrixMulBatched(s.a, ta, s.b, tb, s.c, 0.5F, beta);
                    s.ExpectBlocks(static_cast<float*>(s.c->data), 0.5F, beta,
                                   Flags(ta, tb) + " order " + std::to_string(s.a->order));
                }
                /* the graph form: beta 0 into a fresh result, alpha and the flags recorded */
                XTensor r = MatrixMulBatched(*s.a, ta, *s.b, tb, 2.0F);
                // The leading sizes carry over to the result: {2, 3} in front of 2 x 5 gives (2,
                // 3, 2, 5).
                EXPECT_EQ(s.Shape(2, 5), std::vector<int>(r.dimSize, r.dimSize + r.order));
                s.ExpectBlocks(static_cast<float*>(r.data), 2.0F, 0, Flags(ta, tb) + " graph");
                // Three parameters are recorded on the edge: the flags of a and b at 0 and 1, then
                // alpha at 2.
                ExpectEdge(r, M_MATRIXMULBATCHED, {s.a, s.b}, 3);
                EXPECT_EQ(ta, r.income.GetParamTrans(0));
                EXPECT_EQ(tb, r.income.GetParamTrans(1));
                ExpectParamF(r, 2, 2.0F);
            }
        }
    }
}

TEST(MatrixMulBatched, TheTwoArgumentGraphFormUsesBothAsStored)
{
    Stacks s(X_NOT_TRANSPOSED, X_NOT_TRANSPOSED, {3}, 2, 5, 4);
    XTensor r = MatrixMulBatched(*s.a, *s.b);
    s.ExpectBlocks(static_cast<float*>(r.data), 1.0F, 0, "two arguments");
    EXPECT_EQ(X_NOT_TRANSPOSED, r.income.GetParamTrans(0));
    EXPECT_EQ(X_NOT_TRANSPOSED, r.income.GetParamTrans(1));
    ExpectParamF(r, 2, 1.0F);
}

TEST(MatrixMulBatched, ThroughTheBLASAgainstADoubleReference)
{
    LoadBLAS(NULL);
    for (MATRIX_TRANS_TYPE ta : kFlags) {
        for (MATRIX_TRANS_TYPE tb : kFlags) {
            Stacks s(ta, tb, {4}, 3, 6, 7);
            // The switch is a global, so it is on for this one call and off again before the
            // check, leaving later tests on their usual route. A new Stacks for each flag pair
            // means c still holds cv here, and the expected result is c - op(a) * op(b).
            useBLAS = true;
            _MatrixMulBatched(s.a, ta, s.b, tb, s.c, -1.0F, 1.0F);
            useBLAS = false;
            s.ExpectBlocks(static_cast<float*>(s.c->data), -1.0F, 1.0F, Flags(ta, tb));
        }
    }
}

TEST(MatrixMulBatched, ListFormComputesEveryItemAndNothingForEmptyLists)
{
    // Empty leading sizes give tensors of order 2, which the list form requires of its items.
    Stacks one(X_NOT_TRANSPOSED, X_TRANSPOSED, {}, 2, 3, 4);
    Stacks two(X_NOT_TRANSPOSED, X_TRANSPOSED, {}, 2, 3, 4);
    XList a, b, c;
    // The lists are still empty at this point, and the call has to return normally rather than
    // stop.
    _MatrixMulBatchedCPU(&a, X_NOT_TRANSPOSED, &b, X_TRANSPOSED, &c, 1.0F, 0.0F);
    // Items are matched by position, so the a, b and c of one Stacks must go in at the same index.
    for (Stacks* s : {&one, &two}) {
        a.Add(s->a);
        b.Add(s->b);
        c.Add(s->c);
    }
    _MatrixMulBatchedCPU(&a, X_NOT_TRANSPOSED, &b, X_TRANSPOSED, &c, 1.5F, 0.5F);
    one.ExpectBlocks(static_cast<float*>(one.c->data), 1.5F, 0.5F, "item 0");
    two.ExpectBlocks(static_cast<float*>(two.c->data), 1.5F, 0.5F, "item 1");
}

TEST(MatrixMulBatchedDeathTest, ChecksInOrder)
{
    // a, b and c fit together as 3 blocks of 2 x 4 times 4 x 5. The tensors below each depart from
    // them in some way, such as 2 blocks instead of 3 in a2 and b2.
    XTensor* a = Make({3, 2, 4});
    XTensor* b = Make({3, 4, 5});
    XTensor* c = Make({3, 2, 5});
    XTensor* b2 = Make({2, 4, 5});
    XTensor* a2 = Make({2, 2, 4});
    XTensor* m = Make({2, 4});
    // Has c's shape, so in the call that passes it as the output the element type is what fails.
    XTensor* ints = NewTensor(3, c->dimSize, X_INT);
    XTensor* flat = Make({6});
    // Has a's shape, so the size and block checks pass and the sparse check is reached.
    XTensor* sparse = MakeSparse({3, 2, 4}, 0.5F, {});
    const std::string file = "MatrixMulBatched.cpp";
    const auto N = X_NOT_TRANSPOSED, T = X_TRANSPOSED;
    XList one, two, empty;
    one.Add(m);
    two.Add(m);
    two.Add(m);
    XList bad;
    // A list of one item, to get past the count check, whose tensor has order 3.
    bad.Add(a);
    // Some calls break several rules at once, which pins the order of the checks: a with ints also
    // has unmatched inner sizes (4 against 2), yet the type error must come first. The casts of
    // NULL choose between the tensor and the list overload. A NULL list is an error, unlike a list
    // without items.
    errorlines::ExpectDeaths({
        {"empty", [&] { _MatrixMulBatched(a, N, NULL, N, c); },
         CheckError("(a && b && c)", file, "Empty input tensors!")},
        {"types", [&] { _MatrixMulBatched(a, N, b, N, ints); },
         CheckError("(a->dataType == b->dataType && a->dataType == c->dataType)", file,
                    "Input tensors should have the same data type!")},
        {"order", [&] { _MatrixMulBatched(flat, N, b, N, c); },
         CheckError("(a->order >= 2 && b->order >= 2 && c->order >= 2)", file,
                    "Input tensors must have a order >= 2!")},
        {"orders", [&] { _MatrixMulBatched(m, N, b, N, c); },
         CheckError("(a->order == b->order && a->order == c->order)", file,
                    "Input tensor and output tensor must have same order!")},
        {"sizes", [&] { _MatrixMulBatched(a, T, b, N, c); },
         CheckError("am == bn && an == cn && bm == cm", file, "Unmatched tensors in multiplication!")},
        {"a's blocks", [&] { _MatrixMulBatched(a2, N, b, N, c); },
         CheckError("(a->dimSizeRDI[i] == c->dimSizeRDI[i])", file, "Incorrect tensor sizes!")},
        {"b's blocks", [&] { _MatrixMulBatched(a, N, b2, N, c); },
         CheckError("(b->dimSizeRDI[i] == c->dimSizeRDI[i])", file, "Incorrect tensor sizes!")},
        {"sparse stack", [&] { _MatrixMulBatched(sparse, N, b, N, c); },
         CheckError("(a->order == 2 || (!a->isSparse && !b->isSparse && !c->isSparse))", file, "TODO!")},
        {"cpu empty", [&] { _MatrixMulBatchedCPU(a, N, b, N, (XTensor*)NULL); },
         CheckError("(a && b && c)", file, "Empty input tensors!")},
        {"cpu orders", [&] { _MatrixMulBatchedCPU(m, N, b, N, c); },
         CheckError("a->order == b->order && a->order == c->order", file,
                    "Input tensor and output tensor must have same order!")},
        {"lists empty", [&] { _MatrixMulBatchedCPU(&one, N, (XList*)NULL, N, &one); },
         CheckError("a && b && c", file, "Empty input lists!")},
        {"list counts", [&] { _MatrixMulBatchedCPU(&one, N, &two, N, &one); },
         CheckError("a->count == b->count && a->count == c->count", file,
                    "Input lists must be of the same size!")},
        {"list item order", [&] { _MatrixMulBatchedCPU(&bad, N, &one, N, &one); },
         CheckError("(ai->order == 2)", file, "2d tensor (i.e., matrix) is required!")},
        {"graph types", [&] { MatrixMulBatched(*a, *ints); },
         CheckError("a.dataType == b.dataType", file, "Input tensors should have the same data type!")},
        {"graph order", [&] { MatrixMulBatched(*flat, *b); },
         CheckError("a.order >= 2 && b.order >= 2", file, "Input tensors must have a order >= 2!")},
        {"graph orders", [&] { MatrixMulBatched(*m, *b); },
         CheckError("a.order == b.order", file, "Input tensor and output tensor must have same order!")},
        {"graph sizes", [&] { MatrixMulBatched(*a, *a); },
         CheckError("am == bn", file, "Unmatched tensors in multiplication!")},
        /* b's leading sizes are checked by the product itself */
        {"graph blocks", [&] { MatrixMulBatched(*a, *b2); },
         CheckError("(b->dimSizeRDI[i] == c->dimSizeRDI[i])", file, "Incorrect tensor sizes!")},
    });
    // The lambdas use these tensors, so they are deleted after the calls. m was added to the lists
    // three times and a once, but deleting through this array frees each tensor a single time.
    for (XTensor* t : {a, b, c, b2, a2, m, ints, flat, sparse})
        DelTensor(t);
}
