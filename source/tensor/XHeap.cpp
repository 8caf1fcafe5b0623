/*
 * Keeps nodes in heap order inside one array of fixed size. Push places a node in the first free
 * slot and lets Up raise it; Pop and ReplaceTop write to slot 0 and let Down lower it. Compare
 * holds the only difference between the min and max forms, so both sifts work for either.
 */
#include "XHeap.h"

#include <cstddef>

#include "XGlobal.h"
#include "XMem.h"

namespace vek {

namespace {

/* node memory from a pool, taken on the pool's own device */
void* AllocNodesFromPool(XMem* mem, size_t bytes)
{
    return mem->Alloc(mem->devID, bytes);
}

} // namespace

template <HeapType hType, typename T>
XHeap<hType, T>::XHeap(int mySize, XMem* myMem) : mem(myMem), size(mySize), count(0), items(nullptr)
{
    VEK_CHECK(mySize >= 0, "Size of a heap must not be negative!");
    if (mem == nullptr) {
        items = new HeapNode<T>[size];
    }
    else {
        // Pool memory arrives as raw bytes, so the loop below gives each slot the start value that
        // new[] gives through the default constructor.
        items = static_cast<HeapNode<T>*>(AllocNodesFromPool(mem, sizeof(HeapNode<T>) * size));
        for (int i = 0; i < size; i++)
            items[i] = HeapNode<T>();
    }
}

template <HeapType hType, typename T>
XHeap<hType, T>::~XHeap()
{
    /* pool memory goes back with the pool */
    if (mem == nullptr)
        delete[] items;
}

template <HeapType hType, typename T>
void XHeap<hType, T>::Clear(T initValue)
{
    count = 0;
    for (int i = 0; i < size; i++)
        items[i] = HeapNode<T>(0, initValue);
}

template <HeapType hType, typename T>
bool XHeap<hType, T>::Compare(int i, int j) const
{
    /* an ordered comparison with a NaN is false */
    if (hType == MIN_HEAP)
        return items[i].value < items[j].value;
    return items[i].value > items[j].value;
}

template <HeapType hType, typename T>
HeapNode<T> XHeap<hType, T>::Top() const
{
    VEK_CHECK(count > 0, "The heap is empty!");
    return items[0];
}

template <HeapType hType, typename T>
HeapNode<T> XHeap<hType, T>::End() const
{
    VEK_CHECK(count > 0, "The heap is empty!");
    return items[count - 1];
}

template <HeapType hType, typename T>
void XHeap<hType, T>::Push(HeapNode<T> node)
{
    VEK_CHECK(count < size, "The heap is full!");
    items[count] = node;
    // Up runs before count grows because the new node sits at slot count. In a min-heap with
    // values 3, 5, pushing 1 fills slot 2, swaps with slot 0 and leaves 1, 5, 3.
    Up(count);
    count++;
}

template <HeapType hType, typename T>
void XHeap<hType, T>::ReplaceTop(HeapNode<T> node)
{
    VEK_CHECK(count > 0, "The heap is empty!");
    items[0] = node;
    Down(0);
}

template <HeapType hType, typename T>
HeapNode<T> XHeap<hType, T>::Pop()
{
    VEK_CHECK(count > 0, "The heap is empty!");
    HeapNode<T> top = items[0];
    items[0] = items[count - 1];
    // count drops before Down so that the vacated last slot is no longer seen as a child. Popping
    // from 1, 5, 3 moves 3 to the top, compares it with 5 only and leaves 3, 5.
    count--;
    items[count] = HeapNode<T>(0, 0);
    Down(0);
    return top;
}

template <HeapType hType, typename T>
void XHeap<hType, T>::Down(int k)
{
    /* on equal children the right one is chosen; a node equal to it moves below it */
    for (int l = 2 * k + 1; l < count; l = 2 * k + 1) {
        int r = l + 1;
        int c = (r < count && !Compare(l, r)) ? r : l;
        if (Compare(k, c))
            break;
        Swap(k, c);
        k = c;
    }
}

template <HeapType hType, typename T>
void XHeap<hType, T>::Up(int k)
{
    /* a node equal to its parent moves above it */
    while (k > 0) {
        int p = (k - 1) / 2;
        if (Compare(p, k))
            break;
        Swap(p, k);
        k = p;
    }
}

template <HeapType hType, typename T>
void XHeap<hType, T>::Swap(int i, int j)
{
    HeapNode<T> tmp = items[i];
    items[i] = items[j];
    items[j] = tmp;
}

// The member definitions are visible only here, so a further value type needs its own line here
// and a matching extern line in the header.
template class XHeap<MIN_HEAP, int>;
template class XHeap<MIN_HEAP, float>;
template class XHeap<MIN_HEAP, double>;
template class XHeap<MAX_HEAP, int>;
template class XHeap<MAX_HEAP, float>;
template class XHeap<MAX_HEAP, double>;

} // namespace vek
