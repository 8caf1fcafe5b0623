/*
 * Checks how tensors are made, shaped and released, first with storage on the heap and then with
 * storage from an XMem pool. NewND and InitND choose the factory by the number of sizes, so one
 * table of shapes drives both routes, and ExpectShape compares the resulting fields. The pool
 * tests run once per pool mode and look at addresses and at the fill level of the buffer to tell
 * where storage came from. Each pool is declared before the tensors that use it and so outlives
 * them. Refused calls end the process and are tested in child processes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* the sanitizers' allocator keeps its own count of the heap bytes in use */
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "tensor/XMem.h"
#include "tensor/XMemHost.h"
#include "tensor/XTensor.h"

using namespace vek;

namespace {

void ExpectShape(const XTensor* t, const std::vector<int>& dims, TENSOR_DATA_TYPE type)
{
    // A wrong order leaves this helper before the loop indexes the sizes, but the calling test
    // goes on. Sizes may be negative and count by their absolute value: {2, -3} expects 6 units.
    // The RDI sizes are the same list backwards, so {2, 3, 4} is held there as {4, 3, 2}.
    ASSERT_EQ((int)dims.size(), t->order);
    int num = 1;
    for (size_t i = 0; i < dims.size(); i++) {
        EXPECT_EQ(std::abs(dims[i]), t->dimSize[i]) << i;
        EXPECT_EQ(std::abs(dims[i]), t->dimSizeRDI[dims.size() - 1 - i]) << i;
        num *= std::abs(dims[i]);
    }
    EXPECT_EQ(num, t->unitNum);
    EXPECT_EQ(type, t->dataType);
    EXPECT_EQ(XTensor::GetUnitSize(type), t->unitSize);
    EXPECT_TRUE(t->isInitialized);
}

/* NewTensor1D to NewTensor5D for the sizes given */
XTensor* NewND(const std::vector<int>& d, TENSOR_DATA_TYPE type, XMem* mem)
{
    // The list must hold one to five sizes: the default branch reads d[4], and a sixth size would
    // be ignored.
    switch (d.size()) {
    case 1:
        return NewTensor1D(d[0], type, -1, mem);
    case 2:
        return NewTensor2D(d[0], d[1], type, -1, mem);
    case 3:
        return NewTensor3D(d[0], d[1], d[2], type, -1, mem);
    case 4:
        return NewTensor4D(d[0], d[1], d[2], d[3], type, -1, mem);
    default:
        return NewTensor5D(d[0], d[1], d[2], d[3], d[4], type, -1, mem);
    }
}

/* InitTensor1D to InitTensor5D on a new default tensor */
XTensor* InitND(const std::vector<int>& d, TENSOR_DATA_TYPE type, XMem* mem)
{
    // The caller owns the tensor, as with NewND, and releases it with DelTensor.
    XTensor* t = new XTensor();
    switch (d.size()) {
    case 1:
        InitTensor1D(t, d[0], type, -1, mem);
        break;
    case 2:
        InitTensor2D(t, d[0], d[1], type, -1, mem);
        break;
    case 3:
        InitTensor3D(t, d[0], d[1], d[2], type, -1, mem);
        break;
    case 4:
        InitTensor4D(t, d[0], d[1], d[2], d[3], type, -1, mem);
        break;
    default:
        InitTensor5D(t, d[0], d[1], d[2], d[3], d[4], type, -1, mem);
        break;
    }
    return t;
}

// One shape for each order from one to five. Several sizes differ within a shape, so swapped
// dimensions show up, and sizes of 1 are mixed in.
const std::vector<std::vector<int>> kShapes = {{7}, {2, 3}, {2, 3, 4}, {1, 2, 3, 4}, {2, 1, 3, 1, 2}};

} // namespace

TEST(Factories, EveryOrderOnTheHeap)
{
    for (bool useInit : {false, true}) {
        for (const std::vector<int>& dims : kShapes) {
            SCOPED_TRACE(std::to_string(dims.size()) + (useInit ? "D InitTensor" : "D NewTensor"));
            XTensor* t = useInit ? InitND(dims, X_INT, NULL) : NewND(dims, X_INT, NULL);
            ExpectShape(t, dims, X_INT);
            // This one is an ASSERT because the memset below writes through the pointer.
            ASSERT_NE(nullptr, t->data);
            EXPECT_EQ(-1, t->devID);
            EXPECT_EQ(nullptr, t->mem);
            EXPECT_EQ(1.0F, t->denseRatio);
            std::memset(t->data, 0x7F, t->GetDataSizeInChar()); /* the whole storage is there */
            DelTensor(t);
        }
    }

    /* the general form up to eight dimensions */
    for (int order = 0; order <= MAX_TENSOR_DIM_NUM; order++) {
        // Order 0 gives an empty list, for which ExpectShape expects a product of 1, a single
        // unit.
        std::vector<int> dims(order, 2);
        XTensor* t = NewTensor(order, dims.data(), X_DOUBLE);
        ExpectShape(t, dims, X_DOUBLE);
        // Each dimension of 2 doubles the 8 bytes of a double: order 0 takes 8 bytes, order 3
        // takes 64.
        EXPECT_EQ(8 << order, t->GetDataSizeInChar());
        DelTensor(t);
    }
    // Deleting NULL has to be harmless.
    DelTensor(NULL);
}

TEST(Factories, HeadersAndEmptyShapes)
{
    XTensor* a = NewTensor2D(2, 3);
    EXPECT_EQ(6, a->unitNum);
    EXPECT_NE(nullptr, a->data);

    // The flag decides about storage: false copies only the shape and leaves data null, true also
    // allocates it.
    XTensor* header = NewTensor(a, false);
    ExpectShape(header, {2, 3}, X_FLOAT);
    EXPECT_EQ(nullptr, header->data);
    XTensor* filled = NewTensor(a, true);
    ExpectShape(filled, {2, 3}, X_FLOAT);
    EXPECT_EQ(0, std::memcmp(filled->data, std::vector<float>(6, 0.0F).data(), 24)); /* zeroed */

    XTensor t;
    // A negative size asks for the shape without storage: the sizes are recorded as 2 and 3 with 6
    // units, but data stays null.
    const int negative[2] = {2, -3};
    InitTensor(&t, 2, negative);
    ExpectShape(&t, {2, 3}, X_FLOAT);
    EXPECT_EQ(nullptr, t.data);

    // A single zero among the sizes makes the unit count 0, and nothing is allocated.
    const int empty[3] = {4, 0, 2};
    XTensor* none = NewTensor(3, empty);
    EXPECT_EQ(0, none->unitNum);
    EXPECT_EQ(nullptr, none->data);

    // A tensor without a shape has order -1, and taking the shape from it leaves the target
    // uninitialized instead of failing.
    XTensor untouched;
    XTensor unshaped;
    InitTensor(&untouched, &unshaped);
    EXPECT_EQ(-1, untouched.order);
    EXPECT_FALSE(untouched.isInitialized);
    XTensor* copyOfUnshaped = NewTensor(&unshaped, false);
    EXPECT_EQ(-1, copyOfUnshaped->order);

    // The copy gets storage of its own, so the two can be destroyed independently.
    XTensor like(a);
    ExpectShape(&like, {2, 3}, X_FLOAT);
    EXPECT_NE(nullptr, like.data);
    EXPECT_NE(a->data, like.data);

    // The anchors at both ends require this line to be all that the child writes to standard
    // error.
    EXPECT_EXIT(NewTensor(NULL, true), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling '\\(a != NULL\\)' \\(XTensor\\.cpp line [0-9]+\\): Empty input!\n$");
    EXPECT_EXIT(InitTensor2D(&untouched, 2, 2, X_FLOAT, 1000), ::testing::ExitedWithCode(1),
                "Please specify USE_CUDA and recompile the code!");
    EXPECT_EXIT(InitTensor2D(&untouched, 2, 2, X_FLOAT, 0), ::testing::ExitedWithCode(1),
                "Please specify USE_CUDA and recompile the code!");

    // Only tensors from NewTensor are deleted by hand; the others are locals and go with the
    // scope.
    for (XTensor* p : {a, header, filled, none, copyOfUnshaped})
        DelTensor(p);
}

TEST(Factories, HeapDataOfInitTensorAndAllocateData)
{
    XTensor t;
    InitTensor2D(&t, 2, 3);
    EXPECT_TRUE(t.isInGlobalMem);
    EXPECT_EQ(0u, t.signature);
    XTensor::AllocateData(&t); /* frees the old storage first */
    EXPECT_NE(nullptr, t.data);
    EXPECT_TRUE(t.isInGlobalMem);
    XTensor::FreeData(&t);
    EXPECT_EQ(nullptr, t.data);
    EXPECT_FALSE(t.isInGlobalMem);
    // The calls with a null tensor or a null target must return without doing anything.
    XTensor::AllocateData(NULL);
    XTensor::FreeData(NULL);
    t.FlushToMem(NULL);
}

TEST(ScratchTensors, OnTheHeap)
{
    const int dims[2] = {2, 3};
    XTensor* s = NewTensorBuf(2, dims, X_FLOAT, 1.0F, -1, NULL);
    ExpectShape(s, {2, 3}, X_FLOAT);
    ASSERT_NE(nullptr, s->data);
    std::memset(s->data, 0, 24); /* 24 bytes of heap storage */
    XTensor* like = NewTensorBuf(s, -1, NULL);
    ExpectShape(like, {2, 3}, X_FLOAT);
    DelTensorBuf(like);
    DelTensorBuf(s);
    DelTensorBuf(NULL);

    /* a sparse scratch tensor has room for its items and stores none yet */
    const int big[1] = {10};
    XTensor* sparse = NewTensorBuf(1, big, X_FLOAT, 0.5F, -1, NULL);
    EXPECT_TRUE(sparse->isSparse);
    // Half of 10 units is 5 items, and the expected size has room for 6 of 8 bytes each behind a
    // 4-byte count, 52 bytes in all.
    EXPECT_EQ(4 + 8 * 6, sparse->GetDataSizeInChar());
    int count = -1;
    std::memcpy(&count, sparse->data, sizeof(int));
    EXPECT_EQ(0, count);
    std::memset(sparse->data, 0, sparse->GetDataSizeInChar());
    DelTensorBuf(sparse);
}

/* ---- pools ------------------------------------------------------------------------- */

namespace {

/* bytes of heap memory the process holds at the moment, less the freed blocks that the host
 * allocator keeps for reuse */
long long HeapBytesInUse()
{
    // Blocks kept for reuse still look allocated to the system's allocator. Without subtracting
    // them, storage a tensor has given up could still count as in use.
    const long long kept = (long long)XHostBlocks::Host().KeptBytes();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return (long long)__sanitizer_get_current_allocated_bytes() - kept;
#else
    // Large blocks may be mapped separately and are then counted in hblkhd, not in uordblks, so
    // the sum needs both.
    const struct mallinfo2 info = mallinfo2();
    return (long long)info.uordblks + (long long)info.hblkhd - kept;
#endif
}

bool InBlock(const XMem& mem, int b, const void* p)
{
    // The range is half open: an address just past the block's last byte is outside. A block
    // without memory contains nothing.
    const char* c = static_cast<const char*>(p);
    const MemBlock& block = mem.blocks[b];
    return block.mem != nullptr && c >= block.mem && c < block.mem + block.size;
}

} // namespace

class PoolFactories : public ::testing::TestWithParam<MEMPOOL_MODE> {};

INSTANTIATE_TEST_SUITE_P(BothModes, PoolFactories, ::testing::Values(MEM_POOL_LINEAR, MEM_POOL_INDEXED));

TEST_P(PoolFactories, EveryOrderFromThePool)
{
    XMem pool(-1, GetParam(), 1 << 16, 4, 1 << 12);
    for (bool useInit : {false, true}) {
        for (const std::vector<int>& dims : kShapes) {
            SCOPED_TRACE(std::to_string(dims.size()) + (useInit ? "D InitTensor" : "D NewTensor"));
            XTensor* t = useInit ? InitND(dims, X_FLOAT, &pool) : NewND(dims, X_FLOAT, &pool);
            ExpectShape(t, dims, X_FLOAT);
            EXPECT_EQ(&pool, t->mem);
            EXPECT_EQ(pool.devID, t->devID);
            // Pool storage carries the pool's signature, whereas heap storage has signature 0.
            EXPECT_EQ(pool.GetSignature(), t->signature);
            EXPECT_FALSE(t->isInGlobalMem);
            EXPECT_TRUE(InBlock(pool, 0, t->data));
            DelTensor(t);
        }
    }

    /* a tensor that has a pool keeps it; a header takes no memory of the pool */
    XMem other(-1, GetParam(), 1 << 12, 1, 0);
    XTensor t;
    InitTensor1D(&t, 8, X_FLOAT, -1, &pool);
    InitTensor1D(&t, 4, X_FLOAT, -1, &other);
    EXPECT_EQ(&pool, t.mem);
    EXPECT_TRUE(InBlock(pool, 0, t.data));
    // No pool is passed here, yet the storage comes from the block again, because the tensor
    // remembers its pool in mem.
    InitTensor1D(&t, 6);
    EXPECT_TRUE(InBlock(pool, 0, t.data));
    XTensor* header = NewTensor(&t, false);
    EXPECT_EQ(&pool, header->mem);
    EXPECT_EQ(nullptr, header->data);
    XTensor* filled = NewTensor(&t, true);
    EXPECT_TRUE(InBlock(pool, 0, filled->data));
    DelTensor(header);
    DelTensor(filled);
}

/* a tensor that holds heap storage and is given a pool frees the heap block before it
 * takes its new storage from the pool */
TEST_P(PoolFactories, HeapStorageIsFreedWhenTheTensorAdoptsAPool)
{
    XMem pool(-1, GetParam(), 1 << 16, 2, 0);
    const int big = 1 << 20; /* 4 MB of floats */
    for (bool useInit : {true, false}) {
        SCOPED_TRACE(useInit ? "heap storage of InitTensor" : "zeroed heap storage of Resize");
        XTensor t;
        if (useInit)
            InitTensor1D(&t, big);
        else
            t.Resize(1, &big);
        ASSERT_EQ(nullptr, t.mem);
        // Measured while the tensor still holds its heap storage. 1 << 20 floats are 4 MB; even if
        // the pool takes its 64 KB block in between, the drop stays near 3.9 MB, above the limit
        // of 3 MB.
        const long long before = HeapBytesInUse();
        InitTensor1D(&t, 8, X_FLOAT, -1, &pool);
        EXPECT_EQ(&pool, t.mem);
        EXPECT_TRUE(InBlock(pool, 0, t.data));
        EXPECT_FALSE(t.isInGlobalMem);
        /* the 4 MB went back; at most the pool's 64 KB block came */
        EXPECT_GT(before - HeapBytesInUse(), 3LL << 20);
    }
}

TEST_P(PoolFactories, ScratchTensorsComeFromTheBufferAndGoBackInReverseOrder)
{
    XMem pool(-1, GetParam(), 1 << 12, 2, 1 << 12);
    const int dims[2] = {3, 5};
    XTensor* first = NewTensorBuf(2, dims, X_FLOAT, 1.0F, -1, &pool);
    XTensor* second = NewTensorBuf(first, -1, &pool);
    // With order 1 only dims[0] is read, so this tensor has 3 ints.
    XTensor* third = NewTensorBuf(1, dims, X_INT, 1.0F, -1, &pool);
    for (XTensor* s : {first, second, third}) {
        EXPECT_EQ(&pool, s->mem);
        // Starts are multiples of 256, so neighbours lie at least 256 bytes apart although the
        // first tensor needs only 60 bytes for its 15 floats.
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(s->data) % 256);
        EXPECT_GE(static_cast<char*>(s->data), pool.buf);
        EXPECT_LE(static_cast<char*>(s->data) + s->GetDataSizeInChar(), pool.buf + pool.bufUsed);
    }
    EXPECT_LT(first->data, second->data);
    EXPECT_LT(second->data, third->data);
    /* each release puts the top back at the start of the piece released */
    void* firstData = first->data;
    for (XTensor* s : {third, second, first}) {
        // The offset is taken before the release, as the tensor cannot be read afterwards.
        const std::uint64_t start = static_cast<char*>(s->data) - pool.buf;
        DelTensorBuf(s);
        EXPECT_EQ(start, pool.bufUsed);
    }
    // With the buffer back at its old level, an equal request lands on the same address as the
    // first.
    XTensor* again = NewTensorBuf(2, dims, X_FLOAT, 1.0F, -1, &pool);
    EXPECT_EQ(firstData, again->data);
    DelTensorBuf(again);
}

TEST_P(PoolFactories, AllocateDataFromTheBufferOrOutsideTheBlocks)
{
    XMem pool(-1, GetParam(), 1 << 12, 2, 1 << 12);
    // Built as a bare header, and the size of -16 below keeps it without storage, so that
    // AllocateData finds data null as it requires when a pool is passed.
    XTensor* global = NewTensor(&NULLTensor, false);
    const int dims[1] = {-16};
    InitTensor(global, 1, dims);
    global->mem = &pool;
    // The last argument chooses the source: false takes storage outside the blocks although a pool
    // is given, true takes it from the pool's buffer.
    XTensor::AllocateData(global, &pool, false);
    EXPECT_TRUE(global->isInGlobalMem);
    EXPECT_EQ(0u, global->signature);
    EXPECT_FALSE(InBlock(pool, 0, global->data));
    // With a pool given, existing storage is refused, unlike the call without a pool, which frees
    // the old storage and allocates again.
    EXPECT_EXIT(XTensor::AllocateData(global, &pool, false), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling '\\(tensor->data == NULL\\)' \\(XTensor\\.cpp line [0-9]+\\): "
                "Cannot renew the space for the tensor\n$");
    DelTensor(global); /* released outside the blocks (the sanitizer checks it) */

    XTensor buffered;
    InitTensor(&buffered, 1, dims);
    const std::uint64_t before = pool.bufUsed;
    XTensor::AllocateData(&buffered, &pool, true);
    EXPECT_FALSE(buffered.isInGlobalMem);
    EXPECT_GT(pool.bufUsed, before);
    // The release names the same pool and buffer flag as the allocation.
    XTensor::FreeData(&buffered, &pool, true);
    EXPECT_EQ(nullptr, buffered.data);
}
