#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tensor/XHeap.h"

using namespace vek;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

template <HeapType H, typename V>
struct Inst {
    static constexpr HeapType type = H;
    typedef V T;
    typedef XHeap<H, V> Heap;
    /* a max-heap over -v orders exactly as a min-heap over v, so one hand trace serves both */
    static T Val(double v) { return (T)(H == MIN_HEAP ? v : -v); }
};

/* One hand trace of Up/Down: the values pushed (node i carries index i), an optional
   ReplaceTop with node (pushes.size(), replaceValue), the slot order of indices after
   that, and the indices in the order Pop returns them. */
struct TraceCase {
    const char* name;
    std::vector<double> pushes;
    bool replace;
    double replaceValue;
    std::vector<int> slots;
    std::vector<int> pops;
};

/* traced by hand, written for the min-heap */
const TraceCase traceCases[] = {
    /* each equal push climbs to the root; Down takes the right child on ties */
    {"four equal values", {5, 5, 5, 5}, false, 0, {3, 2, 1, 0}, {3, 1, 2, 0}},
    /* runs of two values: the 1s come out 5, 3, 1 and the 2s 2, 0, 4 */
    {"alternating 2 and 1", {2, 1, 2, 1, 2, 1}, false, 0, {5, 1, 3, 0, 4, 2}, {5, 3, 1, 2, 0, 4}},
    /* a new top equal to both children sinks to the right */
    {"replace top by a tie", {1, 3, 3}, true, 3, {2, 1, 3}, {2, 1, 3}},
    /* sorted input stays in place; pops bring the last node down the left side */
    {"ascending", {1, 2, 3, 4}, false, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
    /* a NaN compares false both ways: it climbs over 1, then 2 climbs over it */
    {"NaN among numbers", {1, NaN, 2, 0}, false, 0, {3, 2, 1, 0}, {3, 1, 0, 2}},
    /* a NaN top sinks to the left once; the node a Pop moves up then climbs over it again */
    {"NaN as the replaced top", {0, 1, 2}, true, NaN, {1, 3, 2}, {1, 3, 2}},
};

bool HasNaN(const TraceCase& c)
{
    bool has = c.replace && std::isnan(c.replaceValue);
    for (double v : c.pushes)
        has = has || std::isnan(v);
    return has;
}

template <typename Heap>
std::vector<int> SlotIndices(const Heap& h)
{
    std::vector<int> out;
    for (int i = 0; i < h.count; i++)
        out.push_back(h.items[i].index);
    return out;
}

std::string HeapError(const std::string& cond, const std::string& msg)
{
    return "^\\[ERROR\\] calling '" + cond + "' \\(XHeap\\.cpp line [0-9]+\\): " + msg + "\n$";
}

} // namespace

template <typename I>
class HeapAll : public ::testing::Test {
};

typedef ::testing::Types<Inst<MIN_HEAP, int>, Inst<MIN_HEAP, float>, Inst<MIN_HEAP, double>,
                         Inst<MAX_HEAP, int>, Inst<MAX_HEAP, float>, Inst<MAX_HEAP, double>>
    AllHeaps;
TYPED_TEST_SUITE(HeapAll, AllHeaps);

TYPED_TEST(HeapAll, TieAndNaNOrdersFollowTheHandTraces)
{
    typedef typename TypeParam::T T;
    for (const TraceCase& c : traceCases) {
        if (HasNaN(c) && !std::numeric_limits<T>::has_quiet_NaN)
            continue;
        SCOPED_TRACE(c.name);
        const int n = (int)c.pushes.size();
        typename TypeParam::Heap h(n);
        for (int i = 0; i < n; i++)
            h.Push(HeapNode<T>(i, TypeParam::Val(c.pushes[i])));
        if (c.replace)
            h.ReplaceTop(HeapNode<T>(n, TypeParam::Val(c.replaceValue)));
        EXPECT_EQ(c.slots, SlotIndices(h));

        std::vector<int> pops;
        while (h.count > 0)
            pops.push_back(h.Pop().index);
        EXPECT_EQ(c.pops, pops);
    }
}

/* the top-k way of feeding a heap of 3: Push while there is room, then ReplaceTop for a better value */
TYPED_TEST(HeapAll, TopKFeedKeepsTheThreeBest)
{
    typedef typename TypeParam::T T;
    typename TypeParam::Heap h(3);
    h.Clear(TypeParam::Val(0));
    const double feed[5] = {5, 1, 4, 2, 6};
    for (int i = 0; i < 5; i++) {
        HeapNode<T> node(i, TypeParam::Val(feed[i]));
        if (h.count < h.size) {
            h.Push(node);
        }
        else {
            T top = h.Top().value;
            bool better = TypeParam::type == MIN_HEAP ? node.value > top : node.value < top;
            if (better)
                h.ReplaceTop(node);
        }
    }
    EXPECT_EQ(3, h.count);
    EXPECT_EQ(TypeParam::Val(4), h.Top().value);
    EXPECT_EQ(2, h.Top().index);
    EXPECT_EQ((std::vector<int>{2, 0, 4}), SlotIndices(h));
    EXPECT_EQ(4, h.End().index);
    const double want[3] = {4, 5, 6};
    for (double w : want)
        EXPECT_EQ(TypeParam::Val(w), h.Pop().value);
    EXPECT_EQ(0, h.count);
}

TYPED_TEST(HeapAll, PopsInOrderAgainstASortedReference)
{
    typedef typename TypeParam::T T;
    const int n = 300;
    typename TypeParam::Heap h(n);
    std::vector<std::pair<T, int>> pushed;
    unsigned int state = 12345;
    for (int i = 0; i < n; i++) {
        state = state * 1103515245u + 12345u;
        T v = TypeParam::Val((double)((state >> 16) % 41) - 20.0); /* many duplicates */
        h.Push(HeapNode<T>(i, v));
        pushed.push_back({v, i});
    }
    std::vector<std::pair<T, int>> popped;
    while (h.count > 0) {
        HeapNode<T> node = h.Pop();
        popped.push_back({node.value, node.index});
    }
    /* the values come out best first, and every (value, index) node comes out once */
    for (int i = 1; i < n; i++) {
        if (TypeParam::type == MIN_HEAP)
            EXPECT_LE(popped[i - 1].first, popped[i].first);
        else
            EXPECT_GE(popped[i - 1].first, popped[i].first);
    }
    std::sort(pushed.begin(), pushed.end());
    std::sort(popped.begin(), popped.end());
    EXPECT_EQ(pushed, popped);
}

TYPED_TEST(HeapAll, NodeStatesOfCreateClearAndPop)
{
    typedef typename TypeParam::T T;
    typename TypeParam::Heap h(4);
    EXPECT_EQ(nullptr, h.mem);
    EXPECT_EQ(4, h.size);
    EXPECT_EQ(0, h.count);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(-1, h.items[i].index);
        EXPECT_EQ((T)0, h.items[i].value);
    }

    h.Push(HeapNode<T>(7, (T)3));
    h.Clear((T)9);
    EXPECT_EQ(0, h.count);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(0, h.items[i].index);
        EXPECT_EQ((T)9, h.items[i].value);
    }

    /* a heap of one node: Pop returns it, leaves count 0 and zeroes the slot */
    h.Push(HeapNode<T>(5, (T)2));
    HeapNode<T> only = h.Pop();
    EXPECT_EQ(5, only.index);
    EXPECT_EQ((T)2, only.value);
    EXPECT_EQ(0, h.count);
    EXPECT_EQ(0, h.items[0].index);
    EXPECT_EQ((T)0, h.items[0].value);

    /* the slot a Pop vacates is zeroed */
    h.Push(HeapNode<T>(1, (T)1));
    h.Push(HeapNode<T>(2, (T)2));
    h.Push(HeapNode<T>(3, (T)3));
    h.Pop();
    EXPECT_EQ(2, h.count);
    EXPECT_EQ(0, h.items[2].index);
    EXPECT_EQ((T)0, h.items[2].value);
}

TYPED_TEST(HeapAll, FullOrEmptyHeapsStopWithOneLine)
{
    typedef typename TypeParam::T T;
    typename TypeParam::Heap h(1);
    const auto dies = ::testing::ExitedWithCode(1);
    const std::string empty = HeapError("count > 0", "The heap is empty!");
    EXPECT_EXIT(h.Pop(), dies, empty);
    EXPECT_EXIT(h.Top(), dies, empty);
    EXPECT_EXIT(h.End(), dies, empty);
    EXPECT_EXIT(h.ReplaceTop(HeapNode<T>(0, (T)1)), dies, empty);

    h.Push(HeapNode<T>(0, (T)1));
    EXPECT_EXIT(h.Push(HeapNode<T>(1, (T)2)), dies, HeapError("count < size", "The heap is full!"));

    typename TypeParam::Heap none(0);
    EXPECT_EXIT(none.Push(HeapNode<T>(0, (T)1)), dies, HeapError("count < size", "The heap is full!"));
    EXPECT_EXIT({ typename TypeParam::Heap bad(-1); }, dies,
                HeapError("mySize >= 0", "Size of a heap must not be negative!"));
}

TEST(HeapNode, DefaultAndGivenNodes)
{
    HeapNode<float> d;
    EXPECT_EQ(-1, d.index);
    EXPECT_EQ(0.0F, d.value);
    HeapNode<double> g(3, 2.5);
    EXPECT_EQ(3, g.index);
    EXPECT_EQ(2.5, g.value);
}
