#include <gtest/gtest.h>

#include "tensor/XHeap.h"
#include "tensor/XList.h"
#include "tensor/XMem.h"

using namespace vek;

/* Lists and heaps can take their arrays from a pool: the arrays lie inside the
 * pool's block and the containers work as on the heap. */
TEST(PoolContainers, ListAndHeapArraysComeFromThePool)
{
    XMem pool(-1, MEM_POOL_LINEAR, 4096, 1, 256);

    XList list(4, &pool, false);
    int a = 1, b = 2, c = 3;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(&c, list.GetItem(2));
    EXPECT_EQ(&pool, list.mem);

    XHeap<MIN_HEAP, float> heap(3, &pool);
    heap.Push(HeapNode<float>(0, 5.0F));
    heap.Push(HeapNode<float>(1, 2.0F));
    heap.Push(HeapNode<float>(2, 9.0F));
    EXPECT_EQ(1, heap.Pop().index);
    EXPECT_EQ(0, heap.Pop().index);

    /* both arrays were carved out of the pool's one block */
    const char* lo = pool.blocks[0].mem;
    const char* hi = lo + pool.blocks[0].size;
    const char* li = reinterpret_cast<const char*>(list.items);
    const char* hn = reinterpret_cast<const char*>(heap.items);
    EXPECT_TRUE(li >= lo && li + 4 * sizeof(void*) <= hi);
    EXPECT_TRUE(hn >= lo && hn + 3 * sizeof(HeapNode<float>) <= hi);
    EXPECT_GE(pool.blocks[0].used, 4 * sizeof(void*) + 3 * sizeof(HeapNode<float>));
}
