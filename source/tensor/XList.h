/* XList: the growable array of untyped pointers passed around the whole library
 * (tensors, strings, argument lists), or of ints boxed on the heap when made as
 * an int list.
 *
 * The list never owns the objects of a pointer list. It owns the boxes of an int
 * list and, when it has no memory pool, its item array. An item array taken from
 * a pool goes back with the pool.
 */
#ifndef PLOVIK_XLIST_H
#define PLOVIK_XLIST_H

namespace vek {

class XMem;

/* comparison of two items for Sort, called with pointers to the items (qsort convention) */
typedef int (*ListCompareFunc)(const void* item1, const void* item2);

class XList {
  public:
    /* the items, capacity slots */
    void** items;
    /* items in use */
    int count;
    /* slots allocated */
    int capacity;
    /* pool that supplied items (nullptr: the heap) */
    XMem* mem;
    /* items point to ints boxed on the heap and owned by the list */
    bool isIntList;

  public:
    /* no items and no slots; the first Add allocates one slot */
    XList();
    /* a heap item array of myCapacity slots */
    XList(int myCapacity, bool myIsIntList = false);
    /* an item array of myCapacity slots from the pool */
    XList(int myCapacity, XMem* myMem, bool myIsIntList);
    ~XList();

    /* a list owns its item array and boxes: it is never copied by value */
    XList(const XList&) = delete;
    XList& operator=(const XList&) = delete;

    /* a new item array of myCapacity slots from the pool (count 0, isIntList kept) */
    void Create(int myCapacity, XMem* myMem);

    /* append one item */
    void Add(const void* item);
    /* append n items */
    void Add(void* const* inputItems, int inputItemCount);
    /* append all items of another list */
    void AddList(const XList* l);
    /* int lists: append the value boxed in a new heap int */
    void AddInt(int item);
    /* put the item at position index (0 .. count) and move the later ones up */
    void Insert(int index, const void* item);

    void* GetItem(int i) const;
    /* int lists: the boxed value */
    int GetItemInt(int i) const;
    /* an index outside [0, count) is ignored */
    void SetItem(int index, const void* item);
    /* int lists: writes into the existing box; an index outside [0, count) is ignored */
    void SetItemInt(int index, int item);

    /* position of the first item equal to the pointer, -1 when none */
    int FindFirst(const void* item) const;
    /* count = 0 (an int list deletes its boxes first); the item array is kept */
    void Clear();
    /* deletes every item as a character array (lists without a pool), then count = 0 */
    void ClearStringList();
    /* quicksort of the count items as elements of itemSize bytes */
    void Sort(int itemSize, ListCompareFunc comp);
    void Reverse();
    /* remove one item and move the later ones down; an index outside [0, count) is ignored */
    void Remove(int i);
    /* a new pointer list in the pool (same capacity) holding the same items */
    XList* Copy(XMem* myMem) const;
    /* nround forward Fisher-Yates passes over [beg, beg + len), or the whole list when beg < 0;
       reseeds the C library's generator with the time in seconds */
    void Shuffle(int nround, int beg, int len);

    /* short names */
    void* Get(int i) const { return GetItem(i); }
    int GetInt(int i) const { return GetItemInt(i); }
    void Set(int index, const void* item) { SetItem(index, item); }
    void SetInt(int index, int item) { SetItemInt(index, item); }

  private:
    /* makes room for one more item (growth to 2 x capacity + 1) */
    void GrowForOne();
    /* moves the items into a new array of newCapacity slots */
    void Resize(int newCapacity);
    /* deletes the boxes of an int list */
    void DeleteBoxes();
};

/* the empty list built at start-up */
extern XList NULLList;

} // namespace vek

#endif
