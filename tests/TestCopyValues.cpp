/*
 * Checks copying between tensors: the in-place call for whole tensors and for segments, and the
 * expression form that runs on assignment to a tensor. The tests build heap tensors, fill them,
 * copy, and mostly compare raw bytes, so that a changed bit pattern shows even where the values
 * are NaN. Sparse inputs are laid out by hand as a count followed by key and value pairs. Calls
 * expected to stop the program run as death tests in a child process, so the parent's tensors stay
 * valid until they are deleted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "PlovikTensor.h"

using namespace vek;

namespace {

/* a sparse 10-element float tensor (ratio 0.3, room for 4 items) holding three items */
XTensor* NewSparse()
{
    const int dims[1] = {10};
    XTensor* t = NewTensor(1, dims, X_FLOAT, 0.3F);
    const int count = 3;
    const int keys[3] = {1, 4, 9};
    const float values[3] = {0.5F, -2.0F, 7.25F};
    char* p = static_cast<char*>(t->data);
    std::memcpy(p, &count, 4);
    // Behind the 4-byte count each item takes 8 bytes, key then value: item 1 has its key at byte
    // 12 and its value at byte 16.
    for (int i = 0; i < 3; i++) {
        std::memcpy(p + 4 + 8 * i, &keys[i], 4);
        std::memcpy(p + 8 + 8 * i, &values[i], 4);
    }
    // The raw writes above do not touch this field, so the count is set in both places to keep the
    // tensor consistent.
    t->nonZeroNum = count;
    return t;
}

} // namespace

TEST(CopyValues, WholeCopyIsABitCopyBetweenTypesOfEqualUnitSize)
{
    XTensor* s = NewTensor2D(2, 4, X_INT);
    // Read as floats these include 1.0 (0x3f800000), NaNs (-1 and 0x7fc00001), negative zero
    // (INT32_MIN) and the smallest denormal (1). A numeric conversion from int would change their
    // bits.
    const int bits[8] = {0, 1, 0x3f800000, -1, 0x7fc00001, INT32_MIN, 12345, 0x00000001};
    s->SetData(bits, 8);
    XTensor* t = NewTensor2D(2, 4, X_FLOAT);
    _CopyValues(s, t);
    EXPECT_EQ(std::memcmp(t->data, bits, sizeof(bits)), 0);

    XTensor copy;
    copy = CopyValues(*t);
    EXPECT_EQ(std::memcmp(copy.data, bits, sizeof(bits)), 0);
    EXPECT_EQ(copy.dataType, X_FLOAT);
    EXPECT_EQ(copy.income.typeID, M_COPYVALUES);
    // Fatal on failure, because the next line reads tails[0].
    ASSERT_EQ(copy.income.tailNum, 1);
    EXPECT_EQ(copy.income.tails[0], t);
    EXPECT_EQ(copy.income.paramNum, 0);
    DelTensor(t);
    DelTensor(s);
}

TEST(CopyValues, SparseToSparseTakesShapeCountAndItems)
{
    XTensor* s = NewSparse();
    const int dims[2] = {2, 5};
    // The target starts with another order, other sizes and another ratio, so the checks below
    // fail if any of them is kept.
    XTensor* t = NewTensor(2, dims, X_FLOAT, 0.5F);
    _CopyValues(s, t);
    EXPECT_EQ(t->order, 1);
    EXPECT_EQ(t->dimSize[0], 10);
    EXPECT_EQ(t->denseRatio, 0.3F);
    EXPECT_EQ(t->nonZeroNum, 3);
    // 28 bytes: the count and three items. The room for a fourth item was never written and is
    // left out.
    EXPECT_EQ(std::memcmp(t->data, s->data, 4 + 3 * 8), 0);
    DelTensor(t);
    DelTensor(s);
}

/* the target's old item list goes back to its indexed pool with the size it was taken
 * with: 501 items (4012 bytes) there, 101 items (812 bytes, another size class) after */
TEST(CopyValues, SparseTargetInAnIndexedPoolGivesBackItsOldPiece)
{
    const std::uint64_t blockSize = 1 << 16;
    XMem pool(-1, MEM_POOL_INDEXED, blockSize, 2, 0);
    const int dims[1] = {1000};
    // Made without the pool, so the pool's usage below comes from the target alone.
    XTensor* s = NewTensor(1, dims, X_FLOAT, 0.1F);
    const int count = 2;
    const int keys[2] = {3, 998};
    const float values[2] = {1.5F, -4.0F};
    char* p = static_cast<char*>(s->data);
    std::memcpy(p, &count, 4);
    for (int i = 0; i < count; i++) {
        std::memcpy(p + 4 + 8 * i, &keys[i], 4);
        std::memcpy(p + 8 + 8 * i, &values[i], 4);
    }
    s->nonZeroNum = count;

    XTensor* t = NewTensor(1, dims, X_FLOAT, 0.5F, -1, &pool);
    ASSERT_EQ(4012, t->GetDataSizeInChar());
    _CopyValues(s, t);
    EXPECT_EQ(t->denseRatio, 0.1F);
    EXPECT_EQ(812, t->GetDataSizeInChar());
    EXPECT_EQ(t->mem, &pool);
    EXPECT_EQ(t->nonZeroNum, 2);
    EXPECT_EQ(std::memcmp(t->data, s->data, 4 + 2 * 8), 0);
    // The pool is a local object, so the tensor living in it must go before the test returns.
    DelTensor(t);

    /* both pieces came back: the whole block is free again */
    EXPECT_EQ(0u, pool.blocks[0].used);
    // A request for the full block size can start at the block's beginning only if no piece is
    // still held.
    void* whole = pool.Alloc(-1, blockSize);
    EXPECT_EQ(pool.blocks[0].mem, whole);
    pool.Release(-1, whole, blockSize);
    DelTensor(s);
}

TEST(CopyValues, SegmentCopiesUnitsInsideBothTensors)
{
    XTensor* s = NewTensor1D(6, X_INT);
    const int values[6] = {10, 11, 12, 13, 14, 15};
    s->SetData(values, 6);
    XTensor* t = NewTensor1D(2, X_INT);
    // Units 3 and 4 of the source go to the target from unit 0.
    _CopyValues(s, 3, 2, t, 0);
    const int expected[2] = {13, 14};
    EXPECT_TRUE(t->CheckData(expected, 2));

    XTensor* u = NewTensor1D(6, X_FLOAT);
    // Known zeros in units 0 to 3 show that the copy at offset 4 writes nothing before its
    // segment.
    std::memset(u->data, 0, 6 * sizeof(float));
    _CopyValues(s, 0, 2, u, 4);
    const int shifted[6] = {0, 0, 0, 0, 10, 11};
    EXPECT_EQ(std::memcmp(u->data, shifted, sizeof(shifted)), 0);
    DelTensor(u);
    DelTensor(t);
    DelTensor(s);
}

/* a copy of no elements does nothing, as copy construction of the same tensor gives its shape */
TEST(CopyValues, TensorsWithoutElements)
{
    const int dims[2] = {3, 0};
    XTensor* s = NewTensor(2, dims);
    XTensor* t = NewTensor1D(0);
    ASSERT_EQ(nullptr, s->data);
    _CopyValues(s, t);
    // The dense in-place copy leaves the target's shape alone: order 1 here, though the source has
    // order 2.
    EXPECT_EQ(t->order, 1);
    EXPECT_EQ(t->unitNum, 0);

    XTensor copy;
    copy = CopyValues(*s);
    XTensor constructed(*s);
    for (const XTensor* c : {&copy, &constructed}) {
        EXPECT_EQ(c->order, 2);
        EXPECT_EQ(c->dimSize[0], 3);
        EXPECT_EQ(c->dimSize[1], 0);
        EXPECT_EQ(c->unitNum, 0);
    }
    EXPECT_EQ(copy.income.typeID, M_COPYVALUES);
    ASSERT_EQ(copy.income.tailNum, 1);
    EXPECT_EQ(copy.income.tails[0], s);

    /* no elements on one side only still stops at the side without data */
    XTensor* four = NewTensor1D(4);
    EXPECT_EXIT(_CopyValues(s, four), ::testing::ExitedWithCode(1), "Cannot copy an empty data array!");
    EXPECT_EXIT(_CopyValues(four, s), ::testing::ExitedWithCode(1), "Cannot copy to an empty data array!");
    for (XTensor* x : {four, t, s})
        DelTensor(x);
}

TEST(CopyValues, Failures)
{
    XTensor* a = NewTensor1D(6);
    XTensor* b = NewTensor1D(4);
    XTensor* bytes = NewTensor1D(6, X_INT8);
    XTensor* sparse = NewSparse();
    // A negative size gives a tensor without a data array, which the two "empty data array" checks
    // need.
    const int headerSize[1] = {-6};
    XTensor* header = NewTensor(1, headerSize);
    XTensor* ten = NewTensor1D(10);
    const auto code = ::testing::ExitedWithCode(1);

    EXPECT_EXIT(_CopyValues(NULL, a), code, "The input tensor and output tensor must be nonempty!");
    EXPECT_EXIT(_CopyValues(header, a), code, "Cannot copy an empty data array!");
    EXPECT_EXIT(_CopyValues(a, header), code, "Cannot copy to an empty data array!");
    EXPECT_EXIT(_CopyValues(a, b), code, "Unmatched data item number!");
    EXPECT_EXIT(_CopyValues(a, bytes), code, "The input tensors must be of the same unit size!");
    // Both sides have 10 elements, so a differing item number cannot be what stops the call.
    EXPECT_EXIT(_CopyValues(sparse, ten), code, "CopyValues.cpp .*TODO!");
    EXPECT_EXIT(_CopyValues(ten, sparse), code, "TODO!");

    EXPECT_EXIT(_CopyValues(a, 0, 1, NULL, 0), code, "The input tensor and output tensor must be nonempty!");
    EXPECT_EXIT(_CopyValues(a, 0, 1, header, 0), code, "Cannot copy an empty data array!");
    EXPECT_EXIT(_CopyValues(a, 0, 1, bytes, 0), code, "The input tensors must be of the same unit size!");
    // A start equal to the size is refused even for a length of 0.
    EXPECT_EXIT(_CopyValues(a, 6, 0, b, 0), code, "Wrong segment on the source side");
    EXPECT_EXIT(_CopyValues(a, -1, 1, b, 0), code, "Wrong segment on the source side");
    EXPECT_EXIT(_CopyValues(a, 4, 3, b, 0), code, "Wrong segment on the source side");
    EXPECT_EXIT(_CopyValues(a, 0, -2, b, 0), code, "Wrong segment on the source side");
    // The source range is valid, but 2 + 3 = 5 passes the target's 4 units.
    EXPECT_EXIT(_CopyValues(a, 0, 3, b, 2), code, "Wrong segment on the target side");
    EXPECT_EXIT(_CopyValues(a, 0, 1, b, 4), code, "Wrong segment on the target side");
    EXPECT_EXIT(_CopyValues(sparse, 0, 2, ten, 0), code, "TODO!");

    for (XTensor* x : {ten, header, sparse, bytes, b, a})
        DelTensor(x);
}
