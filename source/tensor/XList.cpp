/*
 * Items sit in one contiguous array whose used part is [0, count), and appends or inserts move it
 * to a larger array once its slots run out. Two fields steer the memory handling: mem picks where
 * an array comes from and whether it is deleted, and isIntList decides whether dropped items are
 * deleted as boxes. Paths that drop items must therefore handle the boxes while count and items
 * still describe them.
 */
#include "XList.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "XGlobal.h"
#include "XMem.h"

namespace vek {

namespace {

/* an item array of n slots: from the pool when one is given, else from the heap */
void** AllocItems(XMem* mem, int n)
{
    VEK_CHECK(n >= 0, "Capacity of a list must not be negative!");
    if (mem == nullptr)
        return new void*[n];
    /* taken from the pool on the pool's own device */
    return static_cast<void**>(mem->Alloc(mem->devID, sizeof(void*) * (size_t)n));
}

/* an item array goes back to the heap; one from a pool stays there until the pool is cleared */
void FreeItems(XMem* mem, void** p)
{
    if (mem == nullptr)
        delete[] p;
}

} // namespace

XList::XList() : items(nullptr), count(0), capacity(0), mem(nullptr), isIntList(false) {}

XList::XList(int myCapacity, bool myIsIntList)
    : items(AllocItems(nullptr, myCapacity)), count(0), capacity(myCapacity), mem(nullptr),
      isIntList(myIsIntList)
{
}

XList::XList(int myCapacity, XMem* myMem, bool myIsIntList)
    : items(AllocItems(myMem, myCapacity)), count(0), capacity(myCapacity), mem(myMem), isIntList(myIsIntList)
{
}

XList::~XList()
{
    DeleteBoxes();
    FreeItems(mem, items);
}

void XList::Create(int myCapacity, XMem* myMem)
{
    /* what the list owns goes first, so that nothing leaks */
    Clear();
    // The old array is released under the old mem, so mem may change only after this call;
    // otherwise a pool array could reach delete[], or a heap array be left behind.
    FreeItems(mem, items);
    items = AllocItems(myMem, myCapacity);
    capacity = myCapacity;
    mem = myMem;
}

void XList::DeleteBoxes()
{
    if (!isIntList)
        return;
    for (int i = 0; i < count; i++)
        delete static_cast<int*>(items[i]);
}

// Callers pass a newCapacity of at least count, since all count pointers are copied. Only pointers
// move, so boxes stay at their addresses.
void XList::Resize(int newCapacity)
{
    void** newItems = AllocItems(mem, newCapacity);
    if (count > 0)
        std::memcpy(newItems, items, sizeof(void*) * count);
    FreeItems(mem, items);
    items = newItems;
    capacity = newCapacity;
}

void XList::GrowForOne()
{
    // The + 1 lets a list without slots grow: capacity runs 0, 1, 3, 7, 15.
    if (count == capacity)
        Resize(capacity * 2 + 1);
}

void XList::Add(const void* item)
{
    GrowForOne();
    items[count++] = const_cast<void*>(item);
}

// With count 3, capacity 7 and 4 new items, 3 + 4 reaches 7, so the array grows to 15 slots
// although the items would just fit.
void XList::Add(void* const* inputItems, int inputItemCount)
{
    VEK_CHECK(inputItemCount >= 0, "Number of added list items must not be negative!");
    /* one free slot is always kept */
    if (count + inputItemCount >= capacity)
        Resize((count + inputItemCount) * 2 + 1);
    if (inputItemCount > 0)
        std::memcpy(items + count, inputItems, sizeof(void*) * inputItemCount);
    count += inputItemCount;
}

void XList::AddList(const XList* l)
{
    Add(l->items, l->count);
}

void XList::AddInt(int item)
{
    VEK_CHECK(isIntList, "An int list is required!");
    Add(new int(item));
}

void XList::Insert(int index, const void* item)
{
    VEK_CHECK(index >= 0 && index <= count, "Position of an inserted list item is out of scope!");
    GrowForOne();
    // The ranges overlap, hence memmove. With count 5 and index 2, three pointers move from slot 2
    // to slot 3; at index == count nothing moves.
    std::memmove(items + index + 1, items + index, sizeof(void*) * (count - index));
    items[index] = const_cast<void*>(item);
    count++;
}

void* XList::GetItem(int i) const
{
    VEK_CHECK(i >= 0 && i < count, "Index of a list item is out of scope!");
    return items[i];
}

int XList::GetItemInt(int i) const
{
    VEK_CHECK(isIntList, "An int list is required!");
    return *static_cast<int*>(GetItem(i));
}

void XList::SetItem(int index, const void* item)
{
    if (index >= 0 && index < count)
        items[index] = const_cast<void*>(item);
}

void XList::SetItemInt(int index, int item)
{
    VEK_CHECK(isIntList, "An int list is required!");
    if (index >= 0 && index < count)
        *static_cast<int*>(items[index]) = item;
}

int XList::FindFirst(const void* item) const
{
    // Pointers are compared, so in an int list this looks for a box address, not a value.
    for (int i = 0; i < count; i++) {
        if (items[i] == item)
            return i;
    }
    return -1;
}

void XList::Clear()
{
    // Must run before count is zeroed, because count tells how many boxes to delete.
    DeleteBoxes();
    count = 0;
}

void XList::ClearStringList()
{
    if (mem == nullptr) {
        for (int i = 0; i < count; i++)
            delete[] static_cast<char*>(items[i]);
    }
    count = 0;
}

void XList::Sort(int itemSize, ListCompareFunc comp)
{
    /* the items are pointers: a wider element would run past the array */
    VEK_CHECK(itemSize > 0 && itemSize <= (int)sizeof(void*), "Size of a sorted list item is out of scope!");
    if (count > 0)
        std::qsort(items, count, itemSize, comp);
}

void XList::Reverse()
{
    for (int i = 0, j = count - 1; i < j; i++, j--) {
        void* tmp = items[i];
        items[i] = items[j];
        items[j] = tmp;
    }
}

void XList::Remove(int i)
{
    if (i < 0 || i >= count)
        return;
    /* an int list owns the box of the item it drops */
    if (isIntList)
        delete static_cast<int*>(items[i]);
    // With count 5 and i = 1, three pointers move down; for the last item the size is 0.
    std::memmove(items + i, items + i + 1, sizeof(void*) * (count - i - 1));
    count--;
}

XList* XList::Copy(XMem* myMem) const
{
    // The copy is a pointer list even when the source is an int list: both share the boxes, and
    // only the source deletes them.
    XList* newList = new XList(capacity, myMem, false);
    if (count > 0)
        std::memcpy(newList->items, items, sizeof(void*) * count);
    newList->count = count;
    return newList;
}

void XList::Shuffle(int nround, int beg, int len)
{
    if (beg < 0) {
        beg = 0;
        len = count;
    }
    else if (beg + len > count) {
        // A range past the end leaves the items untouched and the generator unseeded.
        return;
    }

    std::srand((unsigned int)std::time(nullptr));

    for (int round = 0; round < nround; round++) {
        /* forward Fisher-Yates: item k swaps with one of the items 0 .. k */
        for (int k = 0; k < len; k++) {
            float r = (float)std::rand() * 4.656612873077392578125e-10F; /* 2^-31 */
            int j = (int)(r * (float)(k + 1));
            // Rounding to float can bring r up to 1.0, which would make j equal k + 1, one past
            // the items allowed for this step.
            if (j > k)
                j = k;
            void* tmp = items[beg + k];
            items[beg + k] = items[beg + j];
            items[beg + j] = tmp;
        }
    }
}

} // namespace vek
