/* The broadcast sum and product (_SumBroadcast, _MultiplyBroadcast and their graph forms)
 * against references computed from multi-indices, with b on the heap and in a pool whose
 * scratch buffer must be back at its start afterwards, and their checks. */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "tensor/core/arithmetic/Broadcast.h"

using namespace vek;
using namespace optest;

namespace {

std::vector<float> Pattern(int num, float scale, float shift)
{
    std::vector<float> v(num);
    for (int i = 0; i < num; i++)
        v[i] = shift + scale * (float)((i * 7) % 17 - 8) + 0.1F * (float)(i % 3);
    return v;
}

int Count(const std::vector<int>& shape)
{
    int num = 1;
    for (int s : shape)
        num *= s;
    return num;
}

/* b's element for element e of a: the same index where b has a's size, index 0 where it has 1 */
int BroadcastIndex(const std::vector<int>& aShape, const std::vector<int>& bShape, int e)
{
    int index = 0;
    int step = 1;
    for (int d = (int)aShape.size() - 1; d >= 0; d--) {
        const int i = e % aShape[d];
        e /= aShape[d];
        if (bShape[d] != 1)
            index += i * step;
        step *= bShape[d];
    }
    return index;
}

struct Case {
    std::vector<int> a;
    std::vector<int> b;
};

/* one run, a run of two dimensions, two runs, three runs, a run over every dimension (the
 * source of its expansion has order 0), no run */
const Case kCases[] = {
    {{2, 3, 4}, {1, 1, 4}},
    {{2, 3, 4}, {2, 1, 4}},
    {{2, 3, 4, 5}, {2, 1, 4, 1}},
    {{2, 3, 4, 5, 6}, {1, 3, 1, 5, 1}},
    {{2, 3}, {1, 1}},
    {{2, 3, 4}, {1, 3, 1}},
    {{2, 3, 4}, {2, 3, 4}},
    {{4, 1, 3}, {1, 1, 3}},
};

/* the scratch top of a pool moved to a multiple of 256, so that pieces of pitch 256 taken and
 * released newest first bring it back exactly */
std::uint64_t AlignedTop(XMem& pool)
{
    pool.AllocBuf(-1, 0, 256);
    pool.ReleaseBuf(-1, 0, 256);
    return pool.bufUsed;
}

enum class Op { SUM, MULTIPLY };

void CheckBroadcast(Op op, const Case& k, float scalar, XMem* pool)
{
    const std::string shown = std::string(op == Op::SUM ? "sum" : "product") + " b order " +
                              std::to_string(k.b.size()) + " of " + std::to_string(Count(k.b)) +
                              (pool ? " in a pool" : " on the heap") + " scalar " + std::to_string(scalar);
    SCOPED_TRACE(shown);
    const int num = Count(k.a);
    const std::vector<float> av = Pattern(num, 0.37F, 0.05F);
    const std::vector<float> bv = Pattern(Count(k.b), -1.1F, 0.4F);
    const std::vector<float> cv = Pattern(num, 0.6F, -0.2F);
    std::vector<float> expected(num);
    for (int e = 0; e < num; e++) {
        const float x = bv[BroadcastIndex(k.a, k.b, e)];
        if (op == Op::SUM)
            expected[e] = scalar == 0 ? av[e] : av[e] + x * scalar;
        else
            expected[e] = scalar == 0 ? av[e] * x : av[e] * x + scalar * cv[e];
    }

    support::TensorScope keep;
    XTensor* a = keep(Make(k.a, av));
    XTensor* b = keep(NewTensor((int)k.b.size(), k.b.data(), X_FLOAT, 1.0F, -1, pool));
    b->SetData(bv.data(), (int)bv.size());
    XTensor* c = keep(Make(k.a, cv));
    const std::uint64_t start = pool ? AlignedTop(*pool) : 0;
    if (op == Op::SUM)
        _SumBroadcast(a, b, c, scalar);
    else
        _MultiplyBroadcast(a, b, c, scalar);
    EXPECT_EQ(Bits(expected), BitValues(*c));
    if (pool) {
        EXPECT_EQ(start, pool->bufUsed);
    }
}

} // namespace

TEST(Broadcast, SumAgainstTheReferenceOnTheHeapAndInAPool)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 4, 1 << 20);
    for (const Case& k : kCases)
        for (float beta : {1.0F, 0.5F, -2.25F, 0.0F})
            for (XMem* mem : {(XMem*)NULL, &pool})
                CheckBroadcast(Op::SUM, k, beta, mem);
}

TEST(Broadcast, ProductAgainstTheReferenceOnTheHeapAndInAPool)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 4, 1 << 20);
    for (const Case& k : kCases)
        for (float beta : {0.0F, 1.0F, 1.5F})
            for (XMem* mem : {(XMem*)NULL, &pool})
                CheckBroadcast(Op::MULTIPLY, k, beta, mem);
}

/* the scratch pieces are held until the final operation: a piece taken meanwhile lies above
 * all of them, and after the operation the top is back where it was */
TEST(Broadcast, ScratchPiecesOfSeveralRunsStayHeldUntilTheEnd)
{
    XMem pool(-1, MEM_POOL_LINEAR, 1 << 20, 4, 1 << 20);
    const std::vector<int> aShape = {2, 3, 4, 5, 6};
    const std::vector<int> bShape = {1, 3, 1, 5, 1};
    support::TensorScope keep;
    XTensor* b = keep(NewTensor(5, bShape.data(), X_FLOAT, 1.0F, -1, &pool));
    b->SetData(Pattern(15, 1, 0).data(), 15);
    XTensor* a = keep(Make(aShape, Pattern(720, 0.5F, 0)));
    const std::uint64_t start = AlignedTop(pool);
    {
        const BroadcastExpansion expansion(a, b);
        const XTensor* t = expansion.Result();
        ASSERT_NE(nullptr, t);
        EXPECT_TRUE(XTensor::IsSameShaped(a, t));
        /* three expansions: 2 x 3, then 2 x 3 x 4 x 5 and the whole, each 256-aligned */
        EXPECT_GE(pool.bufUsed, start + (6 + 120 + 720) * sizeof(float));
        EXPECT_EQ(static_cast<const char*>(t->data) + 720 * sizeof(float), pool.buf + pool.bufUsed);
    }
    EXPECT_EQ(start, pool.bufUsed);
}

TEST(Broadcast, GraphFormsRecordTheirEdges)
{
    support::TensorScope keep;
    XTensor* a = keep(Make({2, 3}, {0, 1, 2, 3, 4, 5}));
    XTensor* b = keep(Make({1, 3}, {10, 20, 30}));
    {
        XTensor r = SumBroadcast(*a, *b, 0.5F);
        EXPECT_EQ((std::vector<float>{5, 11, 17, 8, 14, 20}), Values(r));
        ExpectEdge(r, M_SUMBROADCAST, {a, b}, 1);
        ExpectParamF(r, 0, 0.5F);
        XTensor p = MultiplyBroadcast(*a, *b);
        EXPECT_EQ((std::vector<float>{0, 20, 60, 30, 80, 150}), Values(p));
        ExpectEdge(p, M_MULTIPLYBROADCAST, {a, b}, 1);
        ExpectParamF(p, 0, 0);
    }
    EXPECT_EQ(0, a->outgo.tailNum);
}

TEST(BroadcastDeathTest, ChecksInOrder)
{
    XTensor* a = Make({2, 3, 4});
    XTensor* row = Make({1, 1, 4});
    XTensor* flat = Make({4});
    XTensor* matrix = Make({6, 4});
    XTensor* scalar = NewTensor(0, NULL);
    XTensor* sparse = MakeSparse({1, 1, 4}, 0.5F, {});
    XTensor* inside = Make({1, 2, 4});
    XTensor* after = Make({1, 3, 2});
    XTensor* before = Make({3, 1, 4});
    XTensor* wide = Make({2, 3, 5});
    const auto exits = ::testing::ExitedWithCode(1);
    struct Form {
        const char* file;
        void (*run)(const XTensor*, const XTensor*, XTensor*, float);
    };
    const Form forms[] = {{"SumDim.cpp", _SumBroadcast}, {"MultiplyDim.cpp", _MultiplyBroadcast}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.file);
        EXPECT_EXIT(f.run(a, NULL, a, 1), exits, CheckError("a && b && c", f.file, "Empty tensor input!"));
        EXPECT_EXIT(f.run(a, flat, a, 1), exits,
                    CheckError("a->order == b->order", f.file, "Wrong tensor orders!"));
        EXPECT_EXIT(f.run(a, row, matrix, 1), exits,
                    CheckError("a->order == c->order", f.file, "Wrong tensor orders!"));
        EXPECT_EXIT(f.run(scalar, scalar, scalar, 1), exits, CheckError("a->order > 0", f.file, "TODO!"));
        EXPECT_EXIT(f.run(a, sparse, a, 1), exits,
                    CheckError("!a->isSparse && !b->isSparse && !c->isSparse", f.file,
                               "Dense tensors are required!"));
        /* a size of b that is neither a's nor 1, inside a run, after one, or before any */
        for (XTensor* b : {inside, after, before})
            EXPECT_EXIT(f.run(a, b, a, 1), exits, FailError(f.file, "Wrong dimension size!"));
        EXPECT_EXIT(f.run(a, row, wide, 1), exits,
                    CheckError("t->unitNum == c->unitNum", f.file, "Wrong tensor size!"));
    }
    for (XTensor* t : {a, row, flat, matrix, scalar, sparse, inside, after, before, wide})
        DelTensor(t);
}
