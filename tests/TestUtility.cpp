/*
 * Checks the small helpers for single values, sorting, time, numbers and strings, mostly through
 * tables of inputs and expected results. The sort tests fix more than the sorted values: an index
 * array travels with the items, and its final order is compared as well, ties included. Helpers
 * that take a writable char pointer get a local copy of each text. Calls that end the process run
 * inside EXPECT_EXIT, where the exit code and the whole message must match.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "tensor/XList.h"
#include "tensor/XUtility.h"
#include "tensor/core/sort/Sort.h"

using namespace vek;

namespace {

// Expected from each read or write below that names a device of 0 or higher with a valid pointer.
const char* const deviceError =
    "^\\[ERROR\\] \\(XUtility\\.cpp line [0-9]+\\): Please specify USE_CUDA and recompile the code!\n$";

// Used as the starting index array: after a sort, entry k then tells at which position item k
// stood before.
std::vector<int> Iota(int n)
{
    std::vector<int> v(n);
    for (int i = 0; i < n; i++)
        v[i] = i;
    return v;
}

} // namespace

TEST(SingleValues, ReadAndWriteThroughPointers)
{
    float f = 2.5f;
    int i = -7;
    // Device -1 means ordinary memory, so the pointer is read directly.
    EXPECT_EQ(2.5f, ToCPU(-1, &f));
    EXPECT_EQ(-7, ToCPUInt(-1, &i));
    EXPECT_TRUE(SetToDevice(-1, &f, 4.25f));
    EXPECT_TRUE(SetToDeviceInt(-1, &i, 11));
    EXPECT_EQ(4.25f, f);
    EXPECT_EQ(11, i);
    // Writing through a null pointer is reported by the return value, while reading through one
    // ends the process.
    EXPECT_FALSE(SetToDevice(-1, nullptr, 1.0f));
    // Device 0 would end the process, so false here shows that the pointer is checked before the
    // device.
    EXPECT_FALSE(SetToDeviceInt(0, nullptr, 1));

    const char* empty =
        "^\\[ERROR\\] calling 'value != NULL' \\(XUtility\\.cpp line [0-9]+\\): Empty pointer\n$";
    EXPECT_EXIT(ToCPU(-1, nullptr), ::testing::ExitedWithCode(1), empty);
    EXPECT_EXIT(ToCPUInt(-1, nullptr), ::testing::ExitedWithCode(1), empty);
    EXPECT_EXIT(ToCPU(0, &f), ::testing::ExitedWithCode(1), deviceError);
    EXPECT_EXIT(ToCPUInt(1, &i), ::testing::ExitedWithCode(1), deviceError);
    EXPECT_EXIT(SetToDevice(0, &f, 1.0f), ::testing::ExitedWithCode(1), deviceError);
    EXPECT_EXIT(SetToDeviceInt(2, &i, 1), ::testing::ExitedWithCode(1), deviceError);
}

TEST(Sort, CompXFloatIsDescending)
{
    // A NaN on either side gives 1, so swapping the arguments does not flip the sign and NaNs have
    // no consistent place in a sort. Otherwise -1 means that the first value is larger and goes
    // first.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float a, b;
        int want;
    } rows[] = {
        {2, 1, -1}, {1, 2, 1}, {1, 1, 0}, {-0.0f, 0.0f, 0}, {nan, 1, 1}, {1, nan, 1}, {nan, nan, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.want, CompXFloat(&r.a, &r.b)) << r.a << " vs " << r.b;
}

/* Orders of equal items traced step by step through the median-of-three
   partition and the selection sort; the sort is not stable and the exact order
   of ties is part of its behaviour. */
TEST(Sort, TieOrdersAndIndexCarried)
{
    const struct {
        std::vector<float> in, want;
        // Position of each sorted item in the input. For 3, 1, 2 the result 3, 2, 1 comes from
        // positions 0, 2 and 1. For 1, 2, 1, 2 the two ones end as positions 2 and 0, the reverse
        // of their input order.
        std::vector<int> wantIndex;
    } rows[] = {
        {{3, 1, 2}, {3, 2, 1}, {0, 2, 1}},
        /* selection sort only (8 items or fewer) */
        {{5, 5, 5}, {5, 5, 5}, {1, 2, 0}},
        {{1, 2, 1, 2}, {2, 2, 1, 1}, {1, 3, 2, 0}},
        {std::vector<float>(8, 7), std::vector<float>(8, 7), {1, 2, 3, 4, 5, 6, 7, 0}},
        /* 9 equal items: the partition swaps nothing and leaves no part to sort */
        {std::vector<float>(9, 7), std::vector<float>(9, 7), Iota(9)},
        /* partition, then selection sort of the part 4..8 */
        {{2, 1, 2, 1, 2, 1, 2, 1, 2, 1}, {2, 2, 2, 2, 2, 1, 1, 1, 1, 1}, {0, 6, 2, 4, 8, 1, 7, 5, 3, 9}},
        {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8},
         {9, 8, 6, 5, 5, 5, 4, 3, 3, 2, 1, 1},
         {5, 11, 7, 10, 4, 8, 2, 0, 9, 6, 1, 3}},
        {{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {19, 1, 15, 3, 13, 5, 11, 7, 9, 17, 10, 6, 12, 4, 14, 2, 16, 8, 18, 0}},
    };
    for (const auto& r : rows) {
        const int n = (int)r.in.size();
        std::vector<float> data = r.in;
        std::vector<int> index = Iota(n);
        XQSort(data.data(), index.data(), n, sizeof(float), 1, CompXFloat);
        EXPECT_EQ(r.want, data) << "case of " << n << " items";
        EXPECT_EQ(r.wantIndex, index) << "case of " << n << " items";

        /* without an index array the items end up the same */
        std::vector<float> alone = r.in;
        // The index array is optional and must not influence how the items are moved.
        XQSort(alone.data(), nullptr, n, sizeof(float), 1, CompXFloat);
        EXPECT_EQ(r.want, alone);
    }
}

TEST(Sort, NothingToSort)
{
    float data[3] = {1, 3, 2};
    int index[3] = {0, 1, 2};
    XQSort(data, index, 1, sizeof(float), 1, CompXFloat);
    XQSort(data, index, 0, sizeof(float), 1, CompXFloat);
    // An item size of 0 also means nothing to do, even with three items.
    XQSort(data, index, 3, 0, 1, CompXFloat);
    // A descending sort would have moved the 3 to the front, so finding it still in the middle
    // shows that nothing was touched.
    EXPECT_EQ(3.0f, data[1]);
    EXPECT_EQ(1, index[1]);

    /* the same address: nothing, not even the index entries */
    int a = 5;
    int ia = 1;
    int ib = 2;
    // ia and ib differ on purpose: had the index entries been swapped, ia would now be 2.
    XSwapForSort((char*)&a, (char*)&a, &ia, &ib, sizeof(int));
    EXPECT_EQ(1, ia);
    int b = 6;
    // Now the items differ but both index pointers are the same. The values change places, and
    // swapping the entry with itself must leave it at 1.
    XSwapForSort((char*)&a, (char*)&b, &ia, &ia, sizeof(int));
    EXPECT_EQ(6, a);
    EXPECT_EQ(5, b);
    EXPECT_EQ(1, ia);
}

TEST(Sort, DistinctValuesStridesAndWideItems)
{
    /* 50 distinct values: descending, each index entry naming its value's origin */
    std::vector<float> orig(50);
    // 17 and 50 share no factor, so k * 17 % 50 takes each value from 0 to 49 once. Halves are
    // exact in a float, so the sorted values can be compared for equality: 24.5, 24, down to 0.
    for (int k = 0; k < 50; k++)
        orig[k] = (float)((k * 17) % 50) * 0.5f;
    std::vector<float> data = orig;
    std::vector<int> index = Iota(50);
    XQSort(data.data(), index.data(), 50, sizeof(float), 1, CompXFloat);
    for (int k = 0; k < 50; k++) {
        EXPECT_EQ(24.5f - 0.5f * k, data[k]);
        EXPECT_EQ(orig[index[k]], data[k]);
    }

    /* 20 items three floats apart: the floats between them are never touched */
    const int n = 20;
    const int stride = 3;
    std::vector<float> strided(n * stride);
    std::vector<int> strideIndex = Iota(n * stride);
    // 7 and 20 share no factor, so the sorted floats are -5 to 14, each once. The floats between
    // them are all different and far lower, so a misplaced one would show.
    for (int j = 0; j < n * stride; j++)
        strided[j] = j % stride == 0 ? (float)((j / stride * 7) % n - 5) : -1000.0f - j;
    const std::vector<float> before = strided;
    // The stride is counted in items, not bytes, and applies to the index array as well.
    XQSort(strided.data(), strideIndex.data(), n, sizeof(float), stride, CompXFloat);
    for (int j = 0; j < n * stride; j++) {
        if (j % stride == 0) {
            // Slot 0 holds the largest value, 14, and slot 57 the smallest, 14 - 19 = -5.
            EXPECT_EQ((float)(14 - j / stride), strided[j]);
            EXPECT_EQ(before[strideIndex[j]], strided[j]);
            // Index entries move among the strided slots too, so each of them still names a
            // multiple of 3.
            EXPECT_EQ(0, strideIndex[j] % stride);
        }
        else {
            EXPECT_EQ(before[j], strided[j]);
            EXPECT_EQ(j, strideIndex[j]);
        }
    }

    /* items of 8 bytes compared by their first float: the second travels along */
    float pairs[8] = {1, 10, 3, 30, 2, 20, 3, 31};
    // The item size of 8 makes each pair move as a whole. The two pairs that start with 3 tie, and
    // the expected order of 30 before 31 is checked as well.
    XQSort(pairs, nullptr, 4, 2 * sizeof(float), 1, CompXFloat);
    const float want[8] = {3, 30, 3, 31, 2, 20, 1, 10};
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(want[k], pairs[k]);
}

TEST(Time, ClocksAndSleep)
{
    const double before = GetClockSec();
    // Read between two readings in seconds, so the milliseconds must lie between those values
    // times 1000. Equality is allowed because the clock may not have advanced.
    const double ms = GetClock();
    const double after = GetClockSec();
    EXPECT_LE(before * 1000.0, ms);
    EXPECT_LE(ms, after * 1000.0);
    // The clock counts from the same origin as std::time; two seconds leave room for rounding.
    EXPECT_NEAR((double)std::time(nullptr), after, 2.0);

    /* below one second, and negative times, do not sleep */
    XSleep(999);
    XSleep(-1500);
    // A real sleep of 999 milliseconds would exceed this limit of half a second.
    EXPECT_LT(GetClockSec() - after, 0.5);
}

TEST(Numbers, NextPower2)
{
    // The result is the smallest power of two that is not below n: 8 stays 8, 9 becomes 16, and 0
    // gives 1. 0x80000000 is the largest that fits in 32 bits.
    const struct {
        unsigned int n, want;
    } rows[] = {
        {0, 1},
        {1, 1},
        {2, 2},
        {3, 4},
        {8, 8},
        {9, 16},
        {1000, 1024},
        {0x40000001u, 0x80000000u},
        {0x80000000u, 0x80000000u},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.want, GetNextPower2(r.n)) << r.n;

    for (unsigned int n : {0x80000001u, 0xFFFFFFFFu})
        EXPECT_EXIT(GetNextPower2(n), ::testing::ExitedWithCode(1),
                    "^\\[ERROR\\] calling 'n < 0x80000000u' \\(XUtility\\.cpp line [0-9]+\\): "
                    "No power of two above the number fits in 32 bits!\n$");
}

TEST(Numbers, FloatClasses)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float x;
        bool nan, inf, valid;
    } rows[] = {
        {nan, true, false, false},
        {inf, false, true, false},
        {-inf, false, true, false},
        {0.0f, false, false, true},
        {-1.5f, false, false, true},
        {FLT_MAX, false, false, true},
        {std::numeric_limits<float>::denorm_min(), false, false, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.nan, IsNAN(r.x)) << r.x;
        EXPECT_EQ(r.inf, IsINF(r.x)) << r.x;
        EXPECT_EQ(r.valid, IsFloatValid(r.x)) << r.x;
        // Widening to double keeps NaN and infinity, so both overloads must agree on each row.
        EXPECT_EQ(r.nan, IsNAN((double)r.x)) << r.x;
        EXPECT_EQ(r.inf, IsINF((double)r.x)) << r.x;
    }
    // Finite as a double but too large for a float, so the double overload must not narrow its
    // argument first.
    EXPECT_FALSE(IsINF(DBL_MAX));
}

/* a run of floats is valid when each is, against IsFloatValid one by one: every length up to
 * three blocks of eight, a non-finite value at each position, the largest finite values and
 * subnormals beside it, and a start off the alignment of a float */
TEST(Numbers, FloatRunsValid)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Room for 26 floats plus the one byte that shifts the run off its alignment.
    std::vector<char> bytes(26 * sizeof(float) + 1);
    float* run = reinterpret_cast<float*>(bytes.data() + 1);
    // Copies the bytes because a float must not be stored directly at an address that is not
    // aligned for it.
    auto put = [&](size_t i, float v) { std::memcpy(bytes.data() + 1 + i * sizeof(float), &v, sizeof(v)); };
    // Length 0 is included and counts as valid. 25 is three blocks of eight and one left over.
    for (size_t n = 0; n <= 25; n++) {
        for (size_t i = 0; i < n; i++)
            put(i, i % 3 == 0 ? FLT_MAX : i % 3 == 1 ? -std::numeric_limits<float>::denorm_min() : -FLT_MAX);
        EXPECT_TRUE(AreFloatsValid(run, n)) << n;
        for (size_t at = 0; at < n; at++) {
            // Both signs are tried, so the sign bit must not hide a NaN or an infinity.
            for (float bad : {nan, -nan, inf, -inf}) {
                put(at, bad);
                EXPECT_FALSE(AreFloatsValid(run, n)) << n << " " << at << " " << bad;
                // The bad value stands just past a run of length at, so it must not affect the
                // answer for that shorter run.
                EXPECT_TRUE(AreFloatsValid(run, at)) << at;
                // Any finite value will do here, since the next length fills the run anew.
                put(at, 1.0F);
            }
        }
    }
}

// The result keeps the first significant digit and drops the sign and the rest: -345 gives 300 and
// 0.0345 gives 0.03.
TEST(Numbers, FirstDigitNum)
{
    const struct {
        float x, want;
    } rows[] = {
        {-345, 300}, {345, 300}, {0, 0},          {1, 1},       {10, 10},
        {7, 7},      {99, 90},   {1234.5f, 1000}, {0.5f, 0.5f}, {0.0345f, 0.03f},
    };
    // Compared with a small tolerance, because decimal fractions such as 0.03 have no exact float.
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(r.want, GetFirstDigitNum(r.x)) << r.x;

    /* values the digit loops cannot handle come back as |x| */
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(inf, GetFirstDigitNum(inf));
    EXPECT_EQ(inf, GetFirstDigitNum(-inf));
    EXPECT_TRUE(IsNAN(GetFirstDigitNum(std::numeric_limits<float>::quiet_NaN())));
    // The exact result for the smallest subnormal is left open; it has to be finite and not
    // negative.
    const float tiny = GetFirstDigitNum(std::numeric_limits<float>::denorm_min());
    EXPECT_TRUE(IsFloatValid(tiny) && tiny >= 0);
}

TEST(Strings, NextWordAndLowercase)
{
    char word[] = "  \tabc";
    // Two spaces and a tab are skipped, so the word starts at offset 3.
    EXPECT_EQ(word + 3, GetNextWord(word));
    for (const char* end : {"   \n", "\t\r", "", "  "}) {
        std::string copy = end;
        EXPECT_EQ(nullptr, GetNextWord(&copy[0]));
    }
    EXPECT_EQ(nullptr, GetNextWord(nullptr));

    // @ and [ stand directly before A and after Z in ASCII, so they would change if the letter
    // range were one too wide.
    char text[] = "AbC-Z9z@[";
    ToLowercase(text);
    EXPECT_STREQ("abc-z9z@[", text);
}

TEST(Strings, SplitALine)
{
    // An empty line has no pieces, but a lone separator has two empty ones, and a separator at the
    // end adds an empty last piece. An empty separator leaves the line whole, and a null line or
    // separator gives none.
    const struct {
        const char* line;
        const char* separator;
        std::vector<std::string> want;
    } rows[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {",", ",", {"", ""}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"a::b::", "::", {"a", "b", ""}},
        {"0:CPU-1 1:GPU-0", " ", {"0:CPU-1", "1:GPU-0"}},
        {nullptr, ",", {}},
        {"a,b", nullptr, {}},
    };
    XList list;
    int sentinel = 0;
    for (const auto& r : rows) {
        // Points to a local int, so the clearing inside SplitALine must drop the item without
        // freeing it.
        list.Add(&sentinel); /* the list is cleared first */
        std::string copy = r.line != nullptr ? r.line : "";
        const int n = SplitALine(r.line != nullptr ? &copy[0] : nullptr, r.separator, &list);
        ASSERT_EQ((int)r.want.size(), n) << "'" << copy << "'";
        // Also holds for the null cases, where a count of 0 shows that the sentinel was removed
        // even though nothing was split.
        ASSERT_EQ(n, list.count);
        for (int i = 0; i < n; i++)
            EXPECT_EQ(r.want[i], (const char*)list.GetItem(i));
        list.ClearStringList();
    }
}
