/* The gradient rules of the shape and movement operations against finite differences,
 * with one consumer of the input and with two (the add path), and their error lines. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "GradCheck.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "support/Tensors.h"

using namespace vek;
using gradcheck::ExpectGradients;
using gradcheck::Node;
using gradcheck::Random;

namespace {

/* a's sizes with i and j exchanged */
std::vector<int> Exchanged(const XTensor& a, int i, int j)
{
    std::vector<int> sizes(a.dimSize, a.dimSize + a.order);
    std::swap(sizes[(size_t)i], sizes[(size_t)j]);
    return sizes;
}

/* a copy of a with the sizes given (the reshape of a graph) */
XTensor ReshapeTo(XTensor& a, std::vector<int> sizes)
{
    return Reshape(a, (int)sizes.size(), sizes.data());
}

/* an X_INT vector of the values */
XTensor* IntVector(std::vector<int> values)
{
    XTensor* t = NewTensor1D((int)values.size(), X_INT);
    t->SetData(values.data(), (int)values.size());
    return t;
}

} // namespace

/* every pair of dimensions of a 4-D tensor with distinct sizes, neighbours or not */
TEST(BackwardShape, TransposeEveryPairOfDimensions)
{
    support::TensorPtr x = support::Hold(Random({2, 3, 4, 5}, 1));
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            SCOPED_TRACE(testing::Message() << "dimensions " << i << ", " << j);
            ExpectGradients({x.get()}, [&] { return Transpose(*x, i, j); });
            /* a second consumer of x: a reshape to the transposed sizes, both joined (the
               reshape's rule runs after the transposition's, then before it) */
            ExpectGradients(
                {x.get()}, [&] { return Merge(Transpose(*x, i, j), ReshapeTo(*x, Exchanged(*x, i, j)), 0); });
            ExpectGradients(
                {x.get()}, [&] { return Merge(ReshapeTo(*x, Exchanged(*x, i, j)), Transpose(*x, i, j), 0); });
        }
    }
}

/* the gradient of a non-neighbour transposition lands element for element: x[a][b][c]
   went to the position of y[c][b][a] in the forward's own layout */
TEST(BackwardShape, TransposeOfDimensionsThatAreNotNeighboursMovesEachGradientBack)
{
    support::TensorPtr x = support::Hold(Random({4, 3, 2}, 2));
    x->SetVarFlag(true);
    XTensor y = Transpose(*x, 0, 2);
    XNoder::MakeGrad(&y);
    float* g = static_cast<float*>(y.grad->data);
    for (int k = 0; k < y.unitNum; k++)
        g[k] = (float)k;
    XNet net;
    net.Backward(y, y, SQUARELOSS);
    /* the forward's data is laid out (3, 2, 4): x[a][b][c] sits at (b * 2 + c) * 4 + a */
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 3; b++)
            for (int c = 0; c < 2; c++)
                EXPECT_EQ(x->grad->Get3D(a, b, c), (float)((b * 2 + c) * 4 + a)) << a << b << c;
}

struct MergeCase {
    std::vector<int> shape;
    int whereToMerge;
    int leadingDim;
};

TEST(BackwardShape, MergeOneAndTwoConsumers)
{
    const MergeCase cases[] = {{{2, 3, 4}, 1, 0}, {{2, 3, 4}, 2, 0}, {{2, 3, 4}, 2, 1}, {{2, 3, 4, 5}, 3, 1}};
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.whereToMerge << " " << c.leadingDim);
        support::TensorPtr x = support::Hold(Random(c.shape, 3));
        ExpectGradients({x.get()}, [&] { return Merge(*x, c.whereToMerge, c.leadingDim); });
        ExpectGradients({x.get()}, [&] {
            XTensor m = Merge(*x, c.whereToMerge, c.leadingDim);
            std::vector<int> sizes(m.dimSize, m.dimSize + m.order);
            return Merge(m, ReshapeTo(*x, sizes), 0);
        });
    }
}

TEST(BackwardShape, MergeOfAListOneAndTwoConsumers)
{
    support::TensorPtr a = support::Hold(Random({2, 2}, 4));
    support::TensorPtr b = support::Hold(Random({2, 2}, 5));
    support::TensorPtr c = support::Hold(Random({2, 2}, 6));
    for (int dim = 0; dim < 2; dim++) {
        SCOPED_TRACE(dim);
        ExpectGradients({a.get(), b.get(), c.get()}, [&] {
            XList list;
            list.Add(a.get());
            list.Add(b.get());
            list.Add(c.get());
            return Merge(list, dim);
        });
        /* a listed twice and b consumed once more */
        ExpectGradients({a.get(), b.get(), c.get()}, [&] {
            XList list;
            list.Add(a.get());
            list.Add(b.get());
            list.Add(a.get());
            list.Add(c.get());
            XTensor bT = Transpose(*b, 0, 1);
            XList other;
            other.Add(&bT);
            other.Add(c.get());
            other.Add(b.get());
            other.Add(a.get());
            return Merge(Merge(list, dim), Merge(other, dim), 1 - dim);
        });
    }
}

/* each input of a list merge of three (2, 2) tensors gets its own slice of G */
TEST(BackwardShape, MergeOfAListGivesEachInputItsSlice)
{
    support::TensorPtr t[3] = {support::Hold(Random({2, 2}, 7)), support::Hold(Random({2, 2}, 8)),
                               support::Hold(Random({2, 2}, 9))};
    XList list;
    for (support::TensorPtr& x : t) {
        x->SetVarFlag(true);
        list.Add(x.get());
    }
    XTensor m = Merge(list, 0);
    XNoder::MakeGrad(&m);
    for (int k = 0; k < 12; k++)
        static_cast<float*>(m.grad->data)[k] = (float)k;
    XNet net;
    net.Backward(m, m, SQUARELOSS);
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(optest::Values(*t[p]->grad),
                  (std::vector<float>{4.0F * p, 4.0F * p + 1, 4.0F * p + 2, 4.0F * p + 3}));
}

TEST(BackwardShape, SplitOneAndTwoConsumers)
{
    support::TensorPtr x = support::Hold(Random({4, 6}, 10));
    ExpectGradients({x.get()}, [&] { return Split(*x, 1, 2); });
    ExpectGradients({x.get()}, [&] { return Split(*x, 0, 4); });
    ExpectGradients({x.get()}, [&] { return Merge(Split(*x, 1, 2), ReshapeTo(*x, {2, 4, 3}), 0); });
}

/* the pieces of a list split, all on the pass, some off it, with a further consumer of
   the split tensor; the split tensor a variable (a leaf) or an intermediate node */
TEST(BackwardShape, SplitIntoAListOneAndTwoConsumersAndPiecesOffThePass)
{
    support::TensorPtr big = support::Hold(Random({4, 6}, 11));
    /* the pieces live as long as the graphs: a piece off the pass stays a consumer of
       the split tensor, as a client's piece does */
    std::vector<XTensor> p(3);
    XList pieces;
    for (XTensor& piece : p) {
        InitTensor2D(&piece, 4, 2);
        pieces.Add(&piece);
    }
    /* the split, with the pieces' gradients of an earlier pass cleared (pieces keep
       theirs, as intermediate nodes outside the efficient mode do) */
    auto split = [&](const XTensor& s) {
        for (XTensor& piece : p) {
            delete piece.grad;
            piece.grad = nullptr;
        }
        Split(s, pieces, 1, 3);
    };
    const std::vector<std::pair<std::string, std::function<XTensor()>>> graphs = {
        {"all pieces, out of order",
         [&] {
             split(*big);
             XList list;
             list.Add(&p[2]);
             list.Add(&p[0]);
             list.Add(&p[1]);
             return Merge(list, 0);
         }},
        {"piece 1 off the pass",
         [&] {
             split(*big);
             return Merge(p[2], p[0], 1);
         }},
        {"a further consumer",
         [&] {
             split(*big);
             return Merge(Merge(pieces, 1), ReshapeTo(*big, {4, 6}), 0);
         }},
        {"the split tensor is an intermediate node",
         [&] {
             XTensor t = Transpose(*big, 0, 1);
             XTensor s = ReshapeTo(t, {4, 6});
             split(s);
             return Merge(p[1], p[2], 0);
         }},
    };
    for (const auto& g : graphs) {
        SCOPED_TRACE(g.first);
        ExpectGradients({big.get()}, g.second);
        ExpectGradients({big.get()}, g.second, {1e-2F, 1e-2F, false});
    }
}

/* with a second consumer the reshape adds its share: its rule runs after the other
   consumer's here, so an overwrite would lose that one's contribution */
TEST(BackwardShape, ReshapeOneAndTwoConsumers)
{
    support::TensorPtr x = support::Hold(Random({2, 3, 4}, 12));
    ExpectGradients({x.get()}, [&] { return ReshapeTo(*x, {6, 4}); });
    ExpectGradients({x.get()}, [&] { return Merge(ReshapeTo(*x, {6, 4}), Merge(*x, 1, 0), 1); });
    ExpectGradients({x.get()}, [&] { return Merge(Merge(*x, 1, 0), ReshapeTo(*x, {6, 4}), 1); });
}

TEST(BackwardShape, UnsqueezeSumsTheCopies)
{
    support::TensorPtr x = support::Hold(Random({2, 3}, 13));
    for (int dim = 0; dim <= 2; dim++) {
        SCOPED_TRACE(dim);
        ExpectGradients({x.get()}, [&] { return Unsqueeze(*x, dim, 3); });
        ExpectGradients({x.get()}, [&] { return Merge(Unsqueeze(*x, dim, 2), Unsqueeze(*x, dim, 2), 0); });
    }
}

TEST(BackwardShape, GatherAddsIntoTheRowsPicked)
{
    support::TensorPtr s = support::Hold(Random({4, 3}, 14));
    support::TensorPtr index = support::Hold(IntVector({2, 0, 2}));
    ExpectGradients({s.get()}, [&] { return Gather(*s, *index); });
    support::TensorPtr index2 = support::Hold(NewTensor2D(2, 2, X_INT));
    const int values[4] = {3, 3, 1, 0};
    index2->SetData(values, 4);
    ExpectGradients({s.get()}, [&] { return Gather(*s, *index2); });
    ExpectGradients({s.get()}, [&] { return Merge(Gather(*s, *index), Gather(*s, *index), 0); });
}

TEST(BackwardShape, CopyIndexedWithIndexTensors)
{
    support::TensorPtr s = support::Hold(Random({3, 5}, 15));
    support::TensorPtr src = support::Hold(IntVector({0, 3}));
    support::TensorPtr tgt = support::Hold(IntVector({2, 0}));
    support::TensorPtr src2 = support::Hold(IntVector({1, 1}));
    support::TensorPtr tgt2 = support::Hold(IntVector({0, 2}));
    ExpectGradients({s.get()}, [&] { return CopyIndexed(*s, 1, *src, *tgt, 2); });
    ExpectGradients({s.get()}, [&] {
        return Merge(CopyIndexed(*s, 1, *src, *tgt, 2), CopyIndexed(*s, 1, *src2, *tgt2, 2), 0);
    });
}

/* ---- error lines ---------------------------------------------------------------- */

namespace {

std::string At(const std::string& message)
{
    return optest::ReportAt("XBackwardShape.cpp", message);
}

} // namespace

TEST(BackwardShapeDeath, EveryMessage)
{
    support::TensorPtr a = support::Hold(Random({2, 3}, 20));
    support::TensorPtr b = support::Hold(Random({2, 3}, 21));
    support::TensorPtr c = support::Hold(Random({3, 2}, 22));
    support::TensorPtr a3 = support::Hold(Random({2, 3, 1}, 23));
    auto rule = [](XTensor* node) { XShapeGrad::MakeGrad(node, true); };
    auto post = [](XTensor* node) { XShapeGrad::PostProcessing(node, S_SPLIT_LIST, true); };
    errorlines::ExpectDeaths({
        {"no gradient",
         [&] {
             rule(Node({3, 2}, S_TRANSPOSE, {a.get()}, {0, 1}, false));
         },
         At("No gradient found!")},
        {"an id without a rule",
         [&] {
             rule(Node({2, 3}, S_SQUEEZE, {a.get()}, {}));
         },
         At("TODO!")},
        {"an id without a rule and no gradient: the gradient is checked first",
         [&] {
             rule(Node({2, 3}, S_SQUEEZE, {a.get()}, {}, false));
         },
         At("No gradient found!")},
        {"merge: two inputs",
         [&] {
             rule(Node({6}, S_MERGE, {a.get(), b.get()}, {1, 0}));
         },
         At("Wrong input tensor number for MERGE!")},
        {"merge: orders",
         [&] {
             rule(Node({2, 3}, S_MERGE, {a.get()}, {1, 0}));
         },
         At("Wrong tensor orders!")},
        {"list merge: no input",
         [&] {
             rule(Node({2, 3}, S_MERGE_LIST, {}, {0}));
         },
         At("Wrong input tensor number for MERGE!")},
        {"list merge: shapes",
         [&] {
             rule(Node({5, 3}, S_MERGE_LIST, {a.get(), c.get()}, {0}));
         },
         At("Input tensors must be of the same size!")},
        {"split: two inputs",
         [&] {
             rule(Node({2, 2, 3}, S_SPLIT, {a.get(), b.get()}, {0, 2}));
         },
         At("Wrong input tensor number for SPLIT!")},
        {"split: orders",
         [&] {
             rule(Node({2, 3}, S_SPLIT, {a.get()}, {0, 2}));
         },
         At("Wrong tensor orders!")},
        {"split: number",
         [&] {
             rule(Node({2, 1, 3}, S_SPLIT, {a.get()}, {0, 3}));
         },
         At("Wrong split number!")},
        {"list split: two inputs",
         [&] {
             rule(Node({1, 3}, S_SPLIT_LIST, {a.get(), b.get()}, {0, 0}));
         },
         At("Wrong input tensor number for SPLIT!")},
        {"list split: dimensions",
         [&] {
             Node({1, 3}, S_SPLIT_LIST, {a.get()}, {0, 0});
             Node({2, 1}, S_SPLIT_LIST, {a.get()}, {1, 1});
             post(a.get());
         },
         At("Wrong dimension for spliting")},
        {"list split: a piece of two inputs",
         [&] {
             Node({1, 3}, S_SPLIT_LIST, {a.get(), b.get()}, {0, 0});
             post(a.get());
         },
         At("Something wrong with outgoing edge!")},
        {"list split: numbering",
         [&] {
             Node({1, 3}, S_SPLIT_LIST, {a.get()}, {0, 1});
             Node({1, 3}, S_SPLIT_LIST, {a.get()}, {0, 0});
             post(a.get());
         },
         At("Wrong split id!")},
        {"reshape: two inputs",
         [&] {
             rule(Node({6}, S_RESHAPE, {a.get(), b.get()}, {}));
         },
         At("Wrong input tensor number for MERGE!")},
        {"transpose: two inputs",
         [&] {
             rule(Node({3, 2}, S_TRANSPOSE, {a.get(), b.get()}, {0, 1}));
         },
         At("Wrong input tensor number for TRANSPOSE!")},
        {"transpose: i",
         [&] {
             rule(Node({3, 2}, S_TRANSPOSE, {a.get()}, {2, 1}));
         },
         At("index of dimension is out of scope!")},
        {"transpose: j",
         [&] {
             rule(Node({3, 2}, S_TRANSPOSE, {a.get()}, {0, -1}));
         },
         At("index of dimension is out of scope!")},
        {"unsqueeze: two inputs",
         [&] {
             rule(Node({2, 2, 3}, S_UNSQUEEZE, {a.get(), b.get()}, {1, 2}));
         },
         At("Wrong input tensor number for UNSQUEEZE!")},
        {"unsqueeze: size",
         [&] {
             rule(Node({2, 2, 3}, S_UNSQUEEZE, {a.get()}, {1, 3}));
         },
         At("Wrong dim size for UNSQUEEZE!")},
        {"unsqueeze: elements",
         [&] {
             rule(Node({2, 2, 4}, S_UNSQUEEZE, {a.get()}, {1, 2}));
         },
         At("Wrong tensor size!")},
        {"gather: no input",
         [&] {
             rule(Node({2, 3}, M_GATHER, {}, {}));
         },
         At("Wrong input tensor number for CopyIndexed!")},
        {"indexed copy: no input",
         [&] {
             rule(Node({2, 3}, M_COPYINDEXED, {}, {1, 1}));
         },
         At("Wrong input tensor number for CopyIndexed!")},
    });
}

/* the indexed copy with int arrays records the source alone, and a pass through it stops
   instead of reading index tensors that are not there */
TEST(BackwardShapeDeath, CopyIndexedWithIntArraysHasNoGradient)
{
    support::TensorPtr s = support::Hold(Random({3, 5}, 30));
    s->SetVarFlag(true);
    int src[2] = {0, 3};
    int tgt[2] = {1, 0};
    EXPECT_EXIT(
        {
            XTensor y = CopyIndexed(*s, 1, src, 2, tgt, 2);
            XNet net;
            net.Backward(y);
        },
        ::testing::ExitedWithCode(1),
        optest::CheckError("income.tailNum == 3", "XBackwardShape.cpp",
                           "Wrong input tensor number for CopyIndexed!"));
}
