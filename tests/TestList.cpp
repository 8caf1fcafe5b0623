/*
 * Checks XList, a growable array of void pointers, by driving it through short call sequences and
 * comparing the outcome with literal values, a std::vector model or a reference shuffle. Most
 * checks read items, count and capacity straight from the list, so growth and ownership are pinned
 * along with contents. The shuffle tests share the C library's rand state, so the order of srand,
 * rand and Shuffle calls matters there. Calls that must fail run as gtest exit tests, which match
 * the exit code and the error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tensor/XList.h"
#include "tensor/core/math/Unary.h"
#include "tensor/core/sort/Sort.h"

using namespace vek;

namespace {

/* the items of a list as a vector, for comparing with a reference */
std::vector<void*> Items(const XList& l)
{
    // Reads the fields directly, past GetItem's range check. An empty list with null items gives
    // an empty range.
    return std::vector<void*>(l.items, l.items + l.count);
}

/* the regex of one condition failure raised in XList.cpp */
std::string ListError(const std::string& cond, const std::string& msg)
{
    // cond and msg go into the regex unescaped, so a caller must escape parentheses and the like
    // itself. The line number matches any digits, and the two anchors allow nothing but this
    // single line of output.
    return "^\\[ERROR\\] calling '" + cond + "' \\(XList\\.cpp line [0-9]+\\): " + msg + "\n$";
}

} // namespace

TEST(ListCreate, FieldsOfEachConstructor)
{
    XList empty;
    EXPECT_EQ(nullptr, empty.items);
    EXPECT_EQ(0, empty.count);
    EXPECT_EQ(0, empty.capacity);
    EXPECT_EQ(nullptr, empty.mem);
    EXPECT_FALSE(empty.isIntList);

    // A capacity allocates the array at once but adds no items, so count stays 0.
    XList ints(5, true);
    EXPECT_NE(nullptr, ints.items);
    EXPECT_EQ(0, ints.count);
    EXPECT_EQ(5, ints.capacity);
    EXPECT_EQ(nullptr, ints.mem);
    EXPECT_TRUE(ints.isIntList);

    // A null pool means heap memory: mem stays null just as with the constructors that take no
    // pool.
    XList heapByNullPool(2, nullptr, false);
    EXPECT_EQ(2, heapByNullPool.capacity);
    EXPECT_EQ(nullptr, heapByNullPool.mem);

    EXPECT_EQ(0, NULLList.count);
    EXPECT_EQ(0, NULLList.capacity);
}

TEST(ListGrowth, OneByOneAndInsertGrowTo2nPlus1)
{
    int v[8];
    XList l;
    // A full list of capacity n grows to 2n + 1 on the next Add: 0 -> 1 at item 1, 1 -> 3 at item
    // 2, 3 -> 7 at item 4 and 7 -> 15 at item 8.
    const int wantCap[8] = {1, 3, 3, 7, 7, 7, 7, 15};
    for (int i = 0; i < 8; i++) {
        l.Add(&v[i]);
        EXPECT_EQ(wantCap[i], l.capacity) << "after item " << i + 1;
        EXPECT_EQ(i + 1, l.count);
    }
    // The pointers must have survived each move to a larger array.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(&v[i], l.GetItem(i));

    /* Insert into a full list: 3 -> 7 */
    XList full(3);
    full.Add(&v[0]);
    full.Add(&v[1]);
    full.Add(&v[2]);
    full.Insert(0, &v[3]);
    EXPECT_EQ(7, full.capacity);
    EXPECT_EQ((std::vector<void*>{&v[3], &v[0], &v[1], &v[2]}), Items(full));
}

TEST(ListGrowth, AddManyKeepsOneFreeSlot)
{
    int v[8];
    void* arr[8];
    for (int i = 0; i < 8; i++)
        arr[i] = &v[i];

    // Adding an array grows when count + n >= capacity, to 2 * (count + n) + 1. This is stricter
    // than the single Add, which fills the last slot before it grows.
    struct Case {
        int initCapacity;
        int initCount;
        int n;
        int wantCapacity;
    };
    const Case cases[] = {
        {0, 0, 4, 9},  /* 0 + 4 >= 0: 2 * 4 + 1 */
        {3, 1, 2, 7},  /* 1 + 2 >= 3: the list would be full */
        {4, 1, 2, 4},  /* 1 + 2 < 4: no growth */
        {5, 5, 0, 11}, /* a full list grows even for no items */
        {2, 0, 8, 17},
    };
    for (const Case& c : cases) {
        XList l(c.initCapacity);
        // Earlier items come from the far end of arr, so they can't be mistaken for the added
        // ones: with initCount 1 and n 2 the list is arr[7], arr[0], arr[1].
        for (int i = 0; i < c.initCount; i++)
            l.Add(arr[7 - i]);
        l.Add(arr, c.n);
        EXPECT_EQ(c.wantCapacity, l.capacity)
            << "capacity " << c.initCapacity << ", count " << c.initCount << ", n " << c.n;
        // Has to be an ASSERT: with a short count the GetItem calls below would end the whole
        // process.
        ASSERT_EQ(c.initCount + c.n, l.count);
        for (int i = 0; i < c.n; i++)
            EXPECT_EQ(arr[i], l.GetItem(c.initCount + i));
    }

    XList a;
    XList b;
    a.Add(arr[0]);
    b.Add(arr + 1, 3);
    a.AddList(&b);
    EXPECT_EQ((std::vector<void*>{arr[0], arr[1], arr[2], arr[3]}), Items(a));
    EXPECT_EQ(9, a.capacity); /* 1 + 3 >= 1: 2 * 4 + 1 */
}

/* Insert, Remove, SetItem, FindFirst and Reverse follow a std::vector model step by step */
TEST(ListEdit, FollowsAVectorModel)
{
    // Only the addresses of v are used; its values are never set or read.
    int v[10];
    XList l;
    std::vector<void*> model;

    struct Step {
        char op;
        int index;
        int value;
    };
    const Step steps[] = {
        {'i', 0, 0}, {'i', 1, 1},  {'i', 0, 2},  {'i', 2, 3}, {'i', 4, 4}, /* front, end, middle */
        {'r', 9, 0}, {'r', -1, 0}, {'r', 5, 0},                            /* outside: ignored */
        {'r', 0, 0}, {'r', 3, 0},  {'r', 1, 0},                            /* front, end, middle */
        {'s', 0, 5}, {'s', 2, 6},  {'s', -1, 7},                           /* (2 == count: ignored) */
        {'v', 0, 0}, {'i', 1, 8},  {'v', 0, 0},                            /* even and odd lengths */
        {'i', 3, 9}, {'i', 0, 9},
    };
    for (const Step& s : steps) {
        switch (s.op) {
        case 'i':
            l.Insert(s.index, &v[s.value]);
            // Insert indexes in the table must stay within 0..count, since XList exits on others
            // and the vector has no defined result for them.
            model.insert(model.begin() + s.index, &v[s.value]);
            break;
        case 'r':
            l.Remove(s.index);
            // Remove and Set ignore an index outside the list, so the model must skip it too.
            if (s.index >= 0 && s.index < (int)model.size())
                model.erase(model.begin() + s.index);
            break;
        case 's':
            l.Set(s.index, &v[s.value]);
            if (s.index >= 0 && s.index < (int)model.size())
                model[s.index] = &v[s.value];
            break;
        case 'v':
            l.Reverse();
            std::reverse(model.begin(), model.end());
            break;
        }
        // Stops at the first difference, because later steps build on this state.
        ASSERT_EQ(model, Items(l)) << "after step " << s.op << " " << s.index;
    }

    /* v[9] was inserted twice: the first one is found; an absent pointer gives -1 */
    EXPECT_EQ(0, l.FindFirst(&v[9]));
    // v[2] was inserted at the front and dropped again by the first valid Remove.
    EXPECT_EQ(-1, l.FindFirst(&v[2]));
    EXPECT_EQ(-1, NULLList.FindFirst(&v[0]));
    for (int i = 0; i < l.count; i++)
        EXPECT_EQ(l.GetItem(i), l.Get(i));
}

TEST(ListInt, BoxesAreOwnedByTheList)
{
    XList l(0, true);
    for (int i = 0; i < 6; i++)
        l.AddInt(10 * i);
    // Six single adds grow the list 0 -> 1 -> 3 -> 7.
    EXPECT_EQ(7, l.capacity);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(10 * i, l.GetItemInt(i));

    /* SetItemInt writes into the box that is there */
    void* box = l.GetItem(2);
    l.SetItemInt(2, -5);
    l.SetInt(3, 33);
    // Setting outside the list is silently ignored, whereas GetItemInt exits for the same index.
    l.SetItemInt(6, 1); /* == count: ignored */
    l.SetItemInt(-1, 1);
    // The same address with a new value shows that the box was reused, not replaced.
    EXPECT_EQ(box, l.GetItem(2));
    EXPECT_EQ(-5, l.GetInt(2));
    EXPECT_EQ(33, *static_cast<int*>(l.GetItem(3)));

    /* Remove deletes the box it drops (the leak checker catches it otherwise) */
    l.Remove(0);
    EXPECT_EQ(5, l.count);
    EXPECT_EQ(10, l.GetItemInt(0));

    l.Reverse();
    // After the edits and the Remove the list held 10, -5, 33, 40, 50; this is its reverse.
    const int want[5] = {50, 40, 33, -5, 10};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(want[i], l.GetItemInt(i));

    /* Clear deletes the boxes and keeps the array; the list refills */
    l.Clear();
    EXPECT_EQ(0, l.count);
    EXPECT_EQ(7, l.capacity);
    l.AddInt(7);
    EXPECT_EQ(7, l.GetItemInt(0));

    /* Create drops the boxes and the old array: count 0, still an int list */
    l.Create(2, nullptr);
    EXPECT_EQ(0, l.count);
    EXPECT_EQ(2, l.capacity);
    EXPECT_TRUE(l.isIntList);
    l.AddInt(8);
    l.AddInt(9);
    l.AddInt(10);
    // The third item found the capacity of 2 full: 2 * 2 + 1.
    EXPECT_EQ(5, l.capacity);
    /* the destructor deletes the three boxes left */
}

TEST(ListOwnership, PointerListsLeaveTheirObjectsAlone)
{
    int* a = new int(1);
    int* b = new int(2);
    {
        XList l;
        l.Add(a);
        l.Add(b);
        l.Clear();
        EXPECT_EQ(0, l.count);
        l.Add(b);
    } /* the destructor does not delete b */
    EXPECT_EQ(1, *a);
    EXPECT_EQ(2, *b);
    // The test still owns both ints; had the list deleted them, this would be a double delete.
    delete a;
    delete b;

    /* a string list deletes its strings as character arrays, skipping NULL items */
    XList strings;
    for (const char* s : {"ab", "cde"}) {
        // Must be new[] to match the array delete in ClearStringList; the extra character holds
        // the terminator.
        char* copy = new char[std::strlen(s) + 1];
        std::strcpy(copy, s);
        strings.Add(copy);
    }
    strings.Add(nullptr);
    EXPECT_STREQ("cde", static_cast<char*>(strings.GetItem(1)));
    strings.ClearStringList();
    EXPECT_EQ(0, strings.count);
    EXPECT_EQ(3, strings.capacity);
}

TEST(ListCopy, SameItemsSameCapacityNewArray)
{
    int v[4];
    XList ints(4, true);
    // Four items fill the capacity of 4 exactly, so no growth blurs the capacity comparison.
    ints.AddInt(3);
    ints.AddInt(4);
    ints.AddInt(5);
    ints.AddInt(6);

    XList* c = ints.Copy(nullptr);
    EXPECT_EQ(4, c->capacity);
    EXPECT_EQ(4, c->count);
    EXPECT_FALSE(c->isIntList); /* a pointer list: the boxes stay owned by ints */
    EXPECT_NE(ints.items, c->items);
    EXPECT_EQ(Items(ints), Items(*c));
    // Replaces a slot in the copy's array only; the box holding 3 must stay alive for ints.
    c->SetItem(0, &v[0]);
    EXPECT_EQ(3, ints.GetItemInt(0));
    // The caller deletes a copy made with a null pool. The boxes must survive this, as ints
    // deletes them later.
    delete c;

    XList* e = NULLList.Copy(nullptr);
    EXPECT_EQ(0, e->count);
    EXPECT_EQ(0, e->capacity);
    delete e;
}

namespace {

// The sort passes addresses of list slots, so two dereferences lead from slot to item to int.
// Subtracting two comparisons gives 1, 0 or -1 without the overflow that x - y could have.
int CompareIntPointers(const void* a, const void* b)
{
    int x = **static_cast<int* const*>(a);
    int y = **static_cast<int* const*>(b);
    return (x > y) - (x < y);
}

} // namespace

TEST(ListSort, SortsPointersByTheGivenOrder)
{
    int v[7] = {5, -2, 9, 0, 5, 3, -7};
    XList l;
    for (int& x : v)
        l.Add(&x);
    l.Sort(sizeof(void*), CompareIntPointers);
    const int want[7] = {-7, -2, 0, 3, 5, 5, 9};
    ASSERT_EQ(7, l.count);
    // Compares values, not addresses, so the order of the two equal fives is left open.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(want[i], *static_cast<int*>(l.GetItem(i)));

    XList empty;
    empty.Sort(sizeof(void*), CompareIntPointers);
    EXPECT_EQ(0, empty.count);
}

namespace {

/* the list 0 .. n-1 of pointers into v */
void FillRange(XList& l, int* v, int n)
{
    // The list points into v, so v must outlive it. Each value equals its starting position, and a
    // shuffle moves the pointers but leaves v as it is.
    for (int i = 0; i < n; i++) {
        v[i] = i;
        l.Add(&v[i]);
    }
}

/* a reference of the shuffle over a vector of ints, on the generator as it stands */
void ReferenceShuffle(std::vector<int>& a, int nround, int beg, int len)
{
    for (int round = 0; round < nround; round++) {
        // Draws one random number per item, even for k = 0 where no swap is possible, so the
        // generator advances by nround * len.
        for (int k = 0; k < len; k++) {
            double r = (double)(float)std::rand() / 2147483648.0;
            // With r = 0.5 and k = 4, 0.5 * 5 = 2.5 gives j = 2. A rand() of 2147483647 rounds up
            // as a float, making r exactly 1 and the product k + 1; min brings it back to k. The
            // float casts matter, as other rounding could pick another j.
            int j = std::min(k, (int)(float)((float)r * (float)(k + 1)));
            std::swap(a[beg + k], a[beg + j]);
        }
    }
}

std::vector<int> Values(const XList& l)
{
    std::vector<int> out;
    for (int i = 0; i < l.count; i++)
        out.push_back(*static_cast<int*>(l.GetItem(i)));
    return out;
}

} // namespace

TEST(ListShuffle, KeepsTheItemsAndTheRange)
{
    int v[50];
    XList l;
    FillRange(l, v, 50);
    l.Shuffle(3, -1, 0);
    std::vector<int> whole = Values(l);
    // The order depends on the clock, so only the set of items is checked: sorted, it must be
    // 0..49 again.
    std::sort(whole.begin(), whole.end());
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(i, whole[i]);

    /* only [10, 30) moves */
    XList part;
    int w[40];
    FillRange(part, w, 40);
    part.Shuffle(2, 10, 20);
    std::vector<int> got = Values(part);
    for (int i = 0; i < 40; i++) {
        if (i < 10 || i >= 30) {
            EXPECT_EQ(i, got[i]);
        }
    }
    // Sorting just the middle exposes an item that crossed the range's border.
    std::sort(got.begin() + 10, got.begin() + 30);
    for (int i = 10; i < 30; i++)
        EXPECT_EQ(i, got[i]);
}

TEST(ListShuffle, RangePastTheEndDoesNothingNotEvenReseed)
{
    int v[6];
    XList l;
    FillRange(l, v, 6);
    std::srand(907);
    // Notes the first number after this seed, then seeds again. If the refused Shuffle (2 + 5 > 6)
    // drew a number or reseeded, the rand() at the end would differ.
    int first = std::rand();
    std::srand(907);
    l.Shuffle(1, 2, 5);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), Values(l));
    EXPECT_EQ(first, std::rand());
}

TEST(ListShuffle, ReseedsWithTheTimeAndFollowsTheForwardPass)
{
    /* replay the same seconds' seed through a reference; retry when the second turns over */
    for (int attempt = 0; attempt < 5; attempt++) {
        int v[30];
        XList l;
        FillRange(l, v, 30);
        time_t before = std::time(nullptr);
        l.Shuffle(2, 3, 25);
        // Taken right after Shuffle, before the replay reseeds. It must match the number that
        // follows the replay's 2 * 25 draws, which shows that both used equally many.
        int next = std::rand();
        time_t after = std::time(nullptr);
        // Equal times on both sides prove which second Shuffle used as its seed; otherwise the
        // seed is unknown and the attempt is dropped.
        if (before != after)
            continue;

        std::vector<int> want(30);
        for (int i = 0; i < 30; i++)
            want[i] = i;
        std::srand((unsigned int)before);
        ReferenceShuffle(want, 2, 3, 25);
        EXPECT_EQ(want, Values(l));
        EXPECT_EQ(std::rand(), next);
        return;
    }
    GTEST_SKIP() << "the clock kept turning over a second";
}

TEST(ListErrors, EachBadCallStopsWithOneLine)
{
    int x = 0;
    XList l;
    l.Add(&x);
    XList ints(2, true);
    ints.AddInt(1);
    const std::string outOfScope = "Index of a list item is out of scope!";
    const std::string needInts = "An int list is required!";
    // Each statement runs in a child process, so l and ints keep their single item from one check
    // to the next.
    const auto dies = ::testing::ExitedWithCode(1);

    EXPECT_EXIT(l.GetItem(1), dies, ListError("i >= 0 && i < count", outOfScope));
    EXPECT_EXIT(l.Get(-1), dies, ListError("i >= 0 && i < count", outOfScope));
    EXPECT_EXIT(ints.GetItemInt(1), dies, ListError("i >= 0 && i < count", outOfScope));
    // Index 0 is valid here, so the failure can only come from the list's kind.
    EXPECT_EXIT(l.GetItemInt(0), dies, ListError("isIntList", needInts));
    EXPECT_EXIT(l.SetItemInt(0, 1), dies, ListError("isIntList", needInts));
    EXPECT_EXIT(l.AddInt(1), dies, ListError("isIntList", needInts));

    const std::string insertMsg = "Position of an inserted list item is out of scope!";
    EXPECT_EXIT(l.Insert(-1, &x), dies, ListError("index >= 0 && index <= count", insertMsg));
    // Index 1 equals count and would append; 2 is the first position beyond that.
    EXPECT_EXIT(l.Insert(2, &x), dies, ListError("index >= 0 && index <= count", insertMsg));

    const std::string sortCond = "itemSize > 0 && itemSize <= \\(int\\)sizeof\\(void\\*\\)";
    const std::string sortMsg = "Size of a sorted list item is out of scope!";
    // One byte above the largest size allowed; the next line tries the value just below the
    // smallest.
    EXPECT_EXIT(l.Sort(sizeof(void*) + 1, CompareIntPointers), dies, ListError(sortCond, sortMsg));
    EXPECT_EXIT(l.Sort(0, CompareIntPointers), dies, ListError(sortCond, sortMsg));

    void* arr[1] = {&x};
    EXPECT_EXIT(l.Add(arr, -1), dies,
                ListError("inputItemCount >= 0", "Number of added list items must not be negative!"));
    // The braces turn the declaration into a statement, so the constructor itself runs in the
    // child.
    EXPECT_EXIT({ XList bad(-1); }, dies, ListError("n >= 0", "Capacity of a list must not be negative!"));
}
