/* XHeap: a binary min-heap or max-heap of (index, value) nodes in one fixed array.
 *
 * The nodes form a complete binary tree in array order (the children of slot i
 * are 2i + 1 and 2i + 2). Compare(i, j) is true when node i may stay above node
 * j: value[i] < value[j] in a min-heap, value[i] > value[j] in a max-heap, and
 * false whenever a value is not a number. Instantiated for int, float and double.
 */
#ifndef PLOVIK_XHEAP_H
#define PLOVIK_XHEAP_H

namespace vek {

class XMem;

enum HeapType { MIN_HEAP = 0, MAX_HEAP = 1 };

template <typename T>
struct HeapNode {
    int index;
    T value;

    HeapNode() : index(-1), value(0) {}
    HeapNode(int i, T v) : index(i), value(v) {}
};

template <HeapType hType, typename T>
class XHeap {
  public:
    /* pool that supplied the node array (nullptr: the heap) */
    XMem* mem;
    /* capacity in nodes */
    int size;
    /* nodes in the heap */
    int count;
    /* the nodes, size slots */
    HeapNode<T>* items;

  public:
    /* room for mySize nodes, each (index -1, value 0) */
    XHeap(int mySize, XMem* myMem = nullptr);
    ~XHeap();

    /* the heap owns its node array: it is never copied by value */
    XHeap(const XHeap&) = delete;
    XHeap& operator=(const XHeap&) = delete;

    /* count = 0 and every slot becomes (index 0, initValue) */
    void Clear(T initValue);
    /* true when node i may stay above node j */
    bool Compare(int i, int j) const;
    /* the top node (slot 0) */
    HeapNode<T> Top() const;
    /* the last node (slot count - 1) */
    HeapNode<T> End() const;
    /* add a node; the heap must not be full */
    void Push(HeapNode<T> node);
    /* overwrite the top node and restore the order */
    void ReplaceTop(HeapNode<T> node);
    /* remove and return the top node; the heap must not be empty */
    HeapNode<T> Pop();
    /* sift the node at slot k down or up */
    void Down(int k);
    void Up(int k);

  private:
    void Swap(int i, int j);
};

extern template class XHeap<MIN_HEAP, int>;
extern template class XHeap<MIN_HEAP, float>;
extern template class XHeap<MIN_HEAP, double>;
extern template class XHeap<MAX_HEAP, int>;
extern template class XHeap<MAX_HEAP, float>;
extern template class XHeap<MAX_HEAP, double>;

} // namespace vek

#endif
