/* The backward network: traversal ids and order, efficient mode, the seeding of the
 * roots, the walk back, the dumps and the error lines. */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ErrorLines.h"
#include "GradCheck.h"
#include "GraphTestOps.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "network/XBackwardFunc.h"
#include "network/XBackwardMath.h"
#include "network/XBackwardShape.h"
#include "support/Files.h"
#include "support/Tensors.h"
#include "tensor/XName.h"

using namespace vek;
namespace g = graphops;

namespace {

std::vector<XTensor*> Items(const XList& list)
{
    std::vector<XTensor*> items;
    for (int i = 0; i < list.count; i++)
        items.push_back(static_cast<XTensor*>(list.GetItem(i)));
    return items;
}

XTensor* Vector(std::vector<float> values)
{
    return optest::Make({(int)values.size()}, values);
}

/* a node made by hand: the id and the tails recorded without a kernel or a contract */
XTensor* Node(std::vector<int> shape, int id, std::vector<XTensor*> tails)
{
    XTensor* node = NewTensor((int)shape.size(), shape.data());
    XList list;
    for (XTensor* t : tails)
        list.Add(t);
    XLink::MakeLink(&list, node, id);
    return node;
}

/* the traversal id counter at 0 for the scope of a test, as in a fresh process */
class FreshNetIDs {
  public:
    FreshNetIDs() : saved(netIDGlobal) { netIDGlobal = 0; }
    ~FreshNetIDs() { netIDGlobal = saved; }

  private:
    int saved;
};

} // namespace

TEST(NetID, TheFirstIdIsThreeAndEveryNextOneThreeMore)
{
    FreshNetIDs fresh;
    EXPECT_EQ(MakeNetID(), 3);
    EXPECT_EQ(MakeNetID(), 6);
    XNetClearAll();
    EXPECT_EQ(MakeNetID(), 9);
}

/* The counter's mutex is ready before the first id: a thread that draws the first id
   while another holds the mutex waits for it, instead of setting the mutex up anew
   under the holder's hands. */
TEST(NetID, TheFirstDrawWaitsForAHolderOfTheMutex)
{
    FreshNetIDs fresh;
    pthread_mutex_lock(&netMutex);
    std::atomic<bool> drawn(false);
    std::thread drawer([&] {
        MakeNetID();
        drawn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(drawn.load());
    pthread_mutex_unlock(&netMutex);
    drawer.join();
    EXPECT_TRUE(drawn.load());
    EXPECT_EQ(netIDGlobal, 3);
}

TEST(NetID, ThreadsDrawDistinctIds)
{
    std::vector<std::vector<int>> ids(4);
    std::vector<std::thread> threads;
    for (auto& list : ids)
        threads.emplace_back([&list] {
            for (int i = 0; i < 1000; i++)
                list.push_back(MakeNetID());
        });
    for (auto& t : threads)
        t.join();
    std::vector<int> all;
    for (auto& list : ids)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (size_t i = 1; i < all.size(); i++)
        EXPECT_EQ(all[i] - all[i - 1], 3);
}

/* a shared subgraph and two roots: each node after its inputs, reached once, the
   roots in the order given; a root reachable from an earlier root is ordered where it
   is first reached */
TEST(NetTraverse, PostOrderWithSharedNodesAndSeveralRoots)
{
    support::TensorPtr a = support::Hold(Vector({1, 2}));
    support::TensorPtr b = support::Hold(Vector({3, 4}));
    support::TensorPtr c = support::Hold(Vector({5, 6}));
    a->SetVarFlag(true);
    XTensor s, m, r1, r2;
    s = g::Sum(*a, *b);
    m = g::Mul(s, *c);
    r1 = g::Sum(m, s);
    r2 = g::Mul(s, *a);

    XNet net;
    XList roots;
    roots.Add(&r2);
    roots.Add(&r1);
    net.Traverse(roots);
    EXPECT_EQ(Items(net.orderedNodes), (std::vector<XTensor*>{a.get(), b.get(), &s, &r2, c.get(), &m, &r1}));
    EXPECT_EQ(Items(net.rootNodes), (std::vector<XTensor*>{&r2, &r1}));
    EXPECT_EQ(Items(net.leafNodes), (std::vector<XTensor*>{a.get(), b.get(), c.get()}));
    EXPECT_EQ(Items(net.needGradNodes), (std::vector<XTensor*>{a.get()}));
    EXPECT_EQ(r1.traverseMark, net.traverseID + 2);

    /* m is an input of r1: listed as a root after r1 it is already ordered */
    XList roots2;
    roots2.Add(&r1);
    roots2.Add(&m);
    const int before = net.traverseID;
    net.Traverse(roots2);
    EXPECT_EQ(net.traverseID, before + 3);
    EXPECT_EQ(Items(net.orderedNodes), (std::vector<XTensor*>{a.get(), b.get(), &s, c.get(), &m, &r1}));
    EXPECT_EQ(Items(net.rootNodes), (std::vector<XTensor*>{&r1}));

    net.MakeEfficientNet();
    EXPECT_TRUE(s.isGrad && m.isGrad && r1.isGrad);
    EXPECT_FALSE(b->isGrad || c->isGrad);
}

namespace {

/* runs the function on a thread with a stack of the size given */
void OnSmallStack(size_t stackBytes, void (*function)(void*), void* argument)
{
    struct Call {
        void (*function)(void*);
        void* argument;
    } call{function, argument};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      Call* c = static_cast<Call*>(p);
                      c->function(c->argument);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

/* a chain of 100,000 steps is ordered and passed back on a stack of 256 KB */
TEST(NetTraverse, DeepChainDoesNotGrowTheStack)
{
    const int length = 100000;
    std::vector<XTensor*> chain;
    chain.push_back(NewTensor1D(1));
    for (int i = 1; i <= length; i++) {
        chain.push_back(NewTensor1D(1));
        XLink::MakeLink(chain[(size_t)i - 1], nullptr, chain.back(), S_RESHAPE);
    }
    struct Run {
        XNet net;
        XTensor* root;
    } run;
    run.root = chain.back();
    OnSmallStack(
        256 * 1024,
        [](void* p) {
            Run* r = static_cast<Run*>(p);
            r->net.Traverse(*r->root);
        },
        &run);
    ASSERT_EQ(run.net.orderedNodes.count, length + 1);
    for (int i = 0; i <= length; i++)
        if (run.net.orderedNodes.GetItem(i) != chain[(size_t)i])
            FAIL() << "node " << i << " out of order";

    /* the pass back along the whole chain, on the same stack */
    chain[0]->SetVarFlag(true);
    OnSmallStack(
        256 * 1024,
        [](void* p) {
            Run* r = static_cast<Run*>(p);
            r->net.Backward(*r->root);
        },
        &run);
    ASSERT_NE(chain[0]->grad, nullptr);
    EXPECT_EQ(chain[0]->grad->Get1D(0), 1.0F);
    EXPECT_EQ(chain[(size_t)length / 2]->grad, nullptr);
    for (size_t i = chain.size(); i-- > 0;)
        delete chain[i];
}

/* with a gold: a root that is not a function node and the squared loss keeps (or gets
   a zero) gradient; without a gold it is all ones */
TEST(NetBackward, RootSeeding)
{
    support::TensorPtr x = support::Hold(Vector({1, 2, 3}));
    x->SetVarFlag(true);
    support::TensorPtr gold = support::Hold(Vector({0, 0, 0}));
    {
        XTensor y = Unsqueeze(*x, 0, 2);
        XNet net;
        net.Backward(y);
        EXPECT_EQ(optest::Values(*x->grad), (std::vector<float>{2, 2, 2}));
    }
    delete x->grad;
    x->grad = nullptr;
    {
        XTensor y = Unsqueeze(*x, 0, 2);
        XNet net;
        net.SetGradEfficientFlag(false);
        net.Backward(y, *gold, SQUARELOSS);
        EXPECT_EQ(optest::Values(*y.grad), (std::vector<float>(6, 0.0F)));
        EXPECT_EQ(optest::Values(*x->grad), (std::vector<float>{0, 0, 0}));
    }
}

/* with a gold and the cross-entropy loss a root that is not a function node is seeded
   with -gold / y */
TEST(NetBackward, CrossEntropySeeding)
{
    support::TensorPtr x = support::Hold(optest::Make({2, 2}, {0.5F, 0.25F, 2.0F, 4.0F}));
    support::TensorPtr gold = support::Hold(optest::Make({2, 2}, {1.0F, 0.0F, 0.0F, 2.0F}));
    x->SetVarFlag(true);
    XTensor y = Transpose(*x, 1, 1);
    XNet net;
    net.Backward(y, *gold, CROSSENTROPYLOSS);
    EXPECT_EQ(optest::Values(*x->grad), (std::vector<float>{-2.0F, 0.0F, 0.0F, -0.5F}));
}

/* an input that is no variable gets no gradient in efficient mode, and its gradient
   without it */
TEST(NetBackward, EfficientAgainstNonEfficientMode)
{
    support::TensorPtr x = support::Hold(Vector({1, 2}));
    support::TensorPtr d = support::Hold(Vector({3, 4}));
    x->SetVarFlag(true);
    for (bool efficient : {true, false}) {
        SCOPED_TRACE(efficient);
        delete x->grad;
        x->grad = nullptr;
        XTensor t = Transpose(*d, 0, 0);
        XTensor y = Merge(*x, t, 0);
        XNet net;
        net.SetGradEfficientFlag(efficient);
        net.Backward(y);
        EXPECT_EQ(optest::Values(*x->grad), (std::vector<float>{1, 1}));
        if (efficient) {
            EXPECT_EQ(d->grad, nullptr);
            EXPECT_EQ(t.grad, nullptr);
            EXPECT_EQ(y.grad, nullptr);
        }
        else {
            ASSERT_NE(d->grad, nullptr);
            EXPECT_EQ(optest::Values(*d->grad), (std::vector<float>{1, 1}));
            ASSERT_NE(y.grad, nullptr);
        }
        delete d->grad;
        d->grad = nullptr;
    }
}

/* gradients accumulate: a second pass over the same graph without clearing doubles a
   variable's gradient in efficient mode; without it the root and the intermediate node
   keep their gradients, and the root's second seed adds to its first: y 1 + 1, t 1 + 2,
   x 1 + 3 */
TEST(NetBackward, TwoPassesWithoutClearing)
{
    support::TensorPtr x = support::Hold(Vector({1, 2}));
    x->SetVarFlag(true);
    for (bool efficient : {true, false}) {
        SCOPED_TRACE(efficient);
        delete x->grad;
        x->grad = nullptr;
        XTensor t = Transpose(*x, 0, 0);
        XTensor y = Transpose(t, 0, 0);
        XNet net;
        net.SetGradEfficientFlag(efficient);
        net.Backward(y);
        EXPECT_EQ(optest::Values(*x->grad), (std::vector<float>{1, 1}));
        net.Backward(y);
        EXPECT_EQ(optest::Values(*x->grad),
                  efficient ? (std::vector<float>{2, 2}) : (std::vector<float>{4, 4}));
    }
}

namespace {

/* a small network whose intermediate results are locals of the function, so that the
   graph owns them once it returns: products, a softmax (its rule reads its own output),
   a division, element-wise and dimension-wise sums */
XTensor ReleaseNet(const XTensor& x, const XTensor& w, const XTensor& b)
{
    XTensor h = MatrixMul(x, w);
    XTensor hb = SumDim(h, b, 1);
    XTensor s = Softmax(hb, 1);
    XTensor q = Div(s, hb);
    XTensor r = Sum(q, h);
    return MatrixMul(r, X_NOT_TRANSPOSED, w, X_TRANSPOSED);
}

} // namespace

/* mode 0: the plain efficient pass; 1: the releasing pass; 2: the data no rule reads
   released first (the products' results h and q, read by no rule of theirs or of their
   consumers; hb is read by the division, s by its own softmax rule, r by the last
   product), then the releasing pass. All give the plain pass's gradients bit for bit;
   the releasing pass frees the data of every node the graph owns and keeps the
   variables', the inputs' and the root's. */
TEST(NetBackward, ReleasingTheGraphsOwnData)
{
    std::vector<std::vector<uint32_t>> grads[3];
    for (int mode = 0; mode < 3; mode++) {
        SCOPED_TRACE(mode);
        support::TensorScope keep;
        XTensor* x =
            keep(optest::Make({3, 4}, {0.5F, -1, 2, 0.25F, 1, 1.5F, -0.5F, 3, -2, 0.75F, 1, -1.25F}));
        XTensor* w = keep(optest::Make({4, 5}));
        XTensor* b = keep(optest::Make({5}, {0.1F, -0.2F, 0.3F, 0.4F, -0.5F}));
        for (int i = 0; i < w->unitNum; i++)
            static_cast<float*>(w->data)[i] = 0.1F * (float)(i % 7) - 0.3F;
        w->SetVarFlag(true);
        b->SetVarFlag(true);
        XTensor y = ReleaseNet(*x, *w, *b);
        if (mode == 2) {
            XNet::ReleaseUnreadData(y);
            std::vector<int> released;
            XNet traversal;
            traversal.Traverse(y);
            for (XTensor* node : Items(traversal.orderedNodes)) {
                if (node->data == nullptr)
                    released.push_back(node->income.typeID);
            }
            EXPECT_EQ(released, (std::vector<int>{M_MATRIXMUL, M_DIV}));
        }
        XNet net;
        net.SetDataReleaseFlag(mode > 0);
        net.Backward(y);
        ASSERT_NE(w->grad, nullptr);
        ASSERT_NE(b->grad, nullptr);
        grads[mode] = {support::Bits(optest::Values(*w->grad)), support::Bits(optest::Values(*b->grad))};
        EXPECT_NE(x->data, nullptr);
        EXPECT_NE(w->data, nullptr);
        EXPECT_NE(y.data, nullptr);
        int owned = 0;
        for (XTensor* node : Items(net.orderedNodes)) {
            if (!node->isGraphOwned)
                continue;
            owned++;
            EXPECT_EQ(node->data == nullptr, mode > 0) << node->income.typeID;
        }
        EXPECT_EQ(owned, 5);
    }
    EXPECT_EQ(grads[0], grads[1]);
    EXPECT_EQ(grads[0], grads[2]);
}

/* after an efficient pass only the variables hold gradients, and the dump says so */
TEST(NetBackward, DumpAfterAnEfficientPass)
{
    support::TensorPtr x = support::Hold(Vector({1, 2}));
    x->SetVarFlag(true);
    XTensor y = Unsqueeze(*x, 0, 2);
    XNet net;
    net.Backward(y);
    EXPECT_EQ(y.grad, nullptr);
    const std::string expected = "node 0: " + std::to_string(x->id) +
                                 "\n"
                                 "tensor:  order=1 dimsize=2 dtype=X_FLOAT dense=1.000000\n"
                                 "1.000000e+00 2.000000e+00\n"
                                 "grad:  order=1 dimsize=2 dtype=X_FLOAT dense=1.000000\n"
                                 "2.000000e+00 2.000000e+00\n"
                                 "\n"
                                 "node 1: " +
                                 std::to_string(y.id) +
                                 "\n"
                                 "tensor:  order=2 dimsize=2,2 dtype=X_FLOAT dense=1.000000\n"
                                 "1.000000e+00 2.000000e+00 1.000000e+00 2.000000e+00\n"
                                 "no gradient!\n"
                                 "\n";
    EXPECT_EQ(support::WrittenBy([&](FILE* f) { net.Dump(f); }), expected);
}

/* an efficient pass frees every intermediate gradient: afterwards only the variable
   holds one, however the nodes share inputs */
TEST(NetBackward, OnlyVariablesKeepGradientsAfterAnEfficientPass)
{
    support::TensorPtr x = support::Hold(gradcheck::Random({2, 4}, 50));
    support::TensorPtr d = support::Hold(gradcheck::Random({2, 4}, 51));
    x->SetVarFlag(true);
    XTensor y;
    y = Sum(*x, *d);
    for (int layer = 0; layer < 3; layer++) {
        XTensor t = Transpose(y, 0, 1);
        int sizes[2] = {2, 4};
        XTensor r = Reshape(t, 2, sizes);
        XTensor m = Merge(Split(r, 1, 2), 2, 0);
        y = Sum(ScaleAndShift(m, 0.5F, 0.1F), y);
    }
    XNet net;
    net.Backward(y);
    ASSERT_GT(net.orderedNodes.count, 20);
    for (XTensor* node : Items(net.orderedNodes))
        EXPECT_EQ(node->grad != nullptr, node == x.get()) << "node " << node->id;
}

TEST(NetShowNetwork, PrintsTheNodeAndThenEveryNodeFromTheLast)
{
    support::TensorPtr x = support::Hold(Vector({1, 2}));
    XNet net;
    const std::string leaf = "node " + std::to_string(x->id) + " - income[0]: null , outgo[0]: null \n";
    EXPECT_EQ(support::WrittenBy([&](FILE* f) { net.ShowNetwork(f, x.get()); }), leaf + leaf);

    XTensor y = Transpose(*x, 0, 0);
    const std::string xLine =
        "node " + std::to_string(x->id) + " - income[0]: null , outgo[1]: " + std::to_string(y.id) + " \n";
    const std::string yLine = "node " + std::to_string(y.id) +
                              " - income[1, S_TRANSPOSE]: " + std::to_string(x->id) + " , outgo[0]: null \n";
    EXPECT_EQ(support::WrittenBy([&](FILE* f) { net.ShowNetwork(f, &y); }), yLine + yLine + xLine);
}

/* Efficient mode: a node without isGrad runs no rule and counts as done, so that the
   gradients of its consumers are freed with the rest (the indexed copy's own rule would
   leave it unfinished and its consumers' gradients alive) */
TEST(NetBackward, ANodeWithoutIsGradRunsNoRule)
{
    support::TensorPtr data = support::Hold(optest::Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    support::TensorPtr w = support::Hold(optest::Make({2, 2}, {1, 1, 1, 1}));
    w->SetVarFlag(true);
    support::TensorPtr src = support::Hold(NewTensor1D(1, X_INT));
    support::TensorPtr tgt = support::Hold(NewTensor1D(1, X_INT));
    const int zero = 0;
    src->SetData(&zero, 1);
    tgt->SetData(&zero, 1);
    XTensor c = CopyIndexed(*data, 1, *src, *tgt, 2);
    XTensor y = Merge(c, *w, 0);
    XNet net;
    net.Backward(y);
    EXPECT_EQ(optest::Values(*w->grad), (std::vector<float>(4, 1.0F)));
    EXPECT_EQ(y.grad, nullptr);
    EXPECT_EQ(c.grad, nullptr);
    EXPECT_EQ(data->grad, nullptr);
    EXPECT_FALSE(c.isGrad);
}

/* Efficient mode: the sum's rule gives no gradient to an input without isGrad, and the
   pass does not stop at that input's own rule (runs once the sum's rule has landed) */
TEST(NetBackward, AnInputSkippedByTheSumRuleIsNotVisited)
{
    if (!HasGradRule(M_SUM))
        GTEST_SKIP() << "the sum has no gradient rule yet";
    support::TensorPtr data = support::Hold(optest::Make({2, 2}, {1, 2, 3, 4}));
    support::TensorPtr w = support::Hold(optest::Make({2, 2}, {1, 1, 1, 1}));
    w->SetVarFlag(true);
    XTensor t = Transpose(*data, 0, 1);
    XTensor y = Sum(t, *w);
    XNet net;
    net.Backward(y);
    EXPECT_EQ(optest::Values(*w->grad), (std::vector<float>(4, 1.0F)));
    EXPECT_EQ(t.grad, nullptr);
}

/* The rule column of the operation table is the one place that says which ids have a
   gradient rule: every id, whether the table has a row for it or not, has a rule in the
   dispatcher of the family the pass hands it to (math, then function, then shape, by the
   first family bit it carries) exactly when the column says true, and in no other */
TEST(NetRules, TheRuleColumnAgreesWithTheDispatchers)
{
    struct Family {
        const char* name;
        int bit;
        bool (*hasRule)(int);
    };
    const Family families[] = {{"XMathGrad", MATH_BASE, XMathGrad::HasRule},
                               {"XFuncGrad", FUNCTION_BASE, XFuncGrad::HasRule},
                               {"XShapeGrad", DATA_BASE, XShapeGrad::HasRule}};
    int rules = 0;
    for (int id = 0; id < 2 * FUNCTION_BASE; id++) {
        const Family* dispatcher = nullptr;
        for (const Family& f : families) {
            if ((id & f.bit) != 0) {
                dispatcher = &f;
                break;
            }
        }
        char hex[16];
        std::snprintf(hex, sizeof(hex), "0x%04X", id);
        const std::string op = std::string(GetOPName(id)) + " (" + hex + ")";
        for (const Family& f : families) {
            const bool has = f.hasRule(id);
            rules += has ? 1 : 0;
            if (has && !HasGradRule(id))
                ADD_FAILURE()
                    << f.name << " has a rule for " << op
                    << ", whose rule column in source/tensor/XName.h says false (or which has no row)";
            else if (has && &f != dispatcher)
                ADD_FAILURE() << f.name << " has a rule for " << op << ", which the pass hands to "
                              << (dispatcher != nullptr ? dispatcher->name : "no family");
            else if (!has && &f == dispatcher && HasGradRule(id))
                ADD_FAILURE() << op << " is marked in the rule column of source/tensor/XName.h as having a "
                              << "gradient rule, but " << f.name << " has none";
        }
    }
    int marked = 0;
#define VEK_COUNT_RULE(name, id, rule, contract) marked += (rule) ? 1 : 0;
    VEK_OPERATIONS(VEK_COUNT_RULE)
#undef VEK_COUNT_RULE
    EXPECT_EQ(rules, marked);
}

/* ---- error lines ------------------------------------------------------------------ */

namespace {

std::string At(const std::string& message)
{
    return optest::ReportAt("XNet.cpp", message);
}

} // namespace

/* the messages of the network and of the loss seeding, one table */
TEST(NetDeath, EveryMessage)
{
    support::TensorPtr yHeld = support::Hold(NewTensor1D(2));
    XTensor* y = yHeld.get();
    support::TensorPtr xHeld = support::Hold(NewTensor1D(2));
    XTensor* x = xHeld.get();
    support::TensorPtr goldHeld = support::Hold(NewTensor1D(2));
    XTensor* gold = goldHeld.get();
    support::TensorPtr dedxHeld = support::Hold(NewTensor1D(2));
    XTensor* dedx = dedxHeld.get();
    const int leadDim = 0;
    auto fused = [&](XTensor* g, XTensor* yy, XTensor* xx, XTensor* dx, int id) {
        XLossGrad().Compute(g, yy, xx, nullptr, dx, nullptr, id, (void*)&leadDim, CROSSENTROPYLOSS);
    };
    errorlines::ExpectDeaths({
        {"a circle",
         [] {
             XTensor* a = NewTensor1D(1);
             XTensor* b = NewTensor1D(1);
             XLink::MakeLink(a, nullptr, b, S_RESHAPE);
             XLink::MakeLink(b, nullptr, a, S_RESHAPE);
             XNet net;
             net.Traverse(*b);
         },
         optest::FailError("XNet.cpp", "There is a circle in the network\n")},
        {"a scratch piece outstanding in a node's pool",
         [] {
             XMem* pool = new XMem(-1, MEM_POOL_LINEAR, 1 << 16, 1, 1 << 12);
             XTensor* x = NewTensor1D(4, X_FLOAT, -1, pool);
             x->SetZeroAll();
             x->SetVarFlag(true);
             XTensor y = Transpose(*x, 0, 0);
             NewTensorBuf(x, -1, pool);
             XNet net;
             net.Backward(y);
         },
         optest::CheckError("node->mem->bufUsed < BUF_PITCH", "XNet.cpp", "Illegal access of buffer!")},
        {"an id of no family",
         [] {
             XTensor* x = NewTensor1D(2);
             x->SetVarFlag(true);
             XTensor* y = Node({2}, S_RESHAPE, {x});
             y->income.typeID = 0x8001;
             XNet net;
             net.Backward(*y);
         },
         At("Wrong node type!")},
        {"a math id without a rule",
         [] {
             XTensor* x = NewTensor1D(2);
             x->SetVarFlag(true);
             XNet net;
             net.Backward(*Node({2}, M_CEIL, {x}));
         },
         optest::FailError("XBackwardMath.cpp", "TODO!")},
        {"a shape id without a rule",
         [] {
             XTensor* x = NewTensor1D(2);
             x->SetVarFlag(true);
             XNet net;
             net.Backward(*Node({2}, S_SQUEEZE, {x}));
         },
         optest::FailError("XBackwardShape.cpp", "TODO!")},
        {"a function id without a rule",
         [] {
             XTensor* x = NewTensor1D(2);
             x->SetVarFlag(true);
             XNet net;
             net.Backward(*Node({2}, F_DROPOUT, {x}));
         },
         optest::FailError("XBackwardFunc.cpp", "Wrong activation function type!")},
        {"fewer golds than roots",
         [] {
             XTensor* x = NewTensor1D(2);
             XList roots;
             roots.Add(x);
             XList golds;
             XNet net;
             net.Backward(roots, golds, NOLOSS);
         },
         optest::ReportAt("XList.cpp", "Index of a list item is out of scope!")},
        {"seeding a half-precision root",
         [] {
             const int size = 2;
             XTensor* h = NewTensor(1, &size, X_FLOAT16);
             XLossGrad().Compute(nullptr, h, h, nullptr, NOLOSS);
         },
         optest::FailError("XBackwardLoss.cpp", "TODO")},
        {"no gold", [&] { fused(nullptr, y, x, dedx, F_SIGMOID); },
         optest::CheckError("gold && y && x", "XBackwardLoss.cpp", "Empty input tensors!")},
        {"no input", [&] { fused(gold, y, nullptr, dedx, F_SIGMOID); },
         optest::CheckError("gold && y && x", "XBackwardLoss.cpp", "Empty input tensors!")},
        {"no gradient", [&] { fused(gold, y, x, nullptr, F_SIGMOID); },
         optest::CheckError("dedx", "XBackwardLoss.cpp", "Empty gradient tensors!")},
        {"not a function", [&] { fused(gold, y, x, dedx, S_MERGE); },
         optest::CheckError("(funcID & FUNCTION_BASE) != 0", "XBackwardLoss.cpp", "Illegal function id")},
        {"dropout", [&] { fused(gold, y, x, dedx, F_DROPOUT); },
         optest::FailError("XBackwardLoss.cpp", "wrong function found when call the backward process!")},
    });
}
