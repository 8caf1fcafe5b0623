/*
 * Keeps the k largest values of a line in one min-heap that serves all lines in turn. _TopK checks
 * the shapes, fills the heap from a line of a, then empties it backwards into the matching lines
 * of b and index. TopK runs this first and then records one edge per output.
 */
#include "TopK.h"

#include "../../XHeap.h"
#include "../../XName.h"
#include "../utilities/DimBlocks.h"

namespace vek {

void _TopK(const XTensor* a, XTensor* b, XTensor* index, int dim, int k)
{
    VEK_CHECK((a != NULL && b != NULL), "Unmatched input tensors!");
    VEK_CHECK((a->unitSize == b->unitSize), "Unmatched input tensors!");
    VEK_CHECK((a->order == b->order), "Unmatched input tensors!");
    VEK_CHECK((index != NULL), "Unmatched input tensors!");
    VEK_CHECK((a->order == index->order), "Unmatched input tensors!");
    VEK_CHECK((index->dataType == X_INT), "Wrong data type!");
    VEK_CHECK((dim >= 0 && dim < a->order), "Incorrect dimension specified!");

    // dimSizeRDI is read from the last dimension backwards, so dim 0 of a tensor of order 3 is
    // entry 2.
    const int dimRDI = a->order - dim - 1;
    for (int i = 0; i < a->order; i++) {
        if (i == dimRDI) {
            VEK_CHECK((b->dimSizeRDI[i] == k), "A too large K");
            VEK_CHECK((index->dimSizeRDI[i] == k), "Wrong size!");
        }
        else {
            VEK_CHECK((b->dimSizeRDI[i] == a->dimSizeRDI[i]), "Wrong size!");
            VEK_CHECK((index->dimSizeRDI[i] == a->dimSizeRDI[i]), "Wrong size!");
        }
    }
    /* a full heap needs a top to compare with */
    VEK_CHECK((k >= 1), "Wrong size!");
    VEK_CHECK((a->devID < 0 && b->devID < 0), "Plesae specify USE_CUDA and recompile the code!");
    if (a->dataType != X_FLOAT)
        VEK_FAIL("TODO!");
    if (a->isSparse || b->isSparse || index->isSparse)
        VEK_FAIL("TODO!");

    const DimBlocks lines = GetDimBlocks(a, dim);
    const int strideNum = lines.strideNum;
    // A line shorter than k leaves the heap partly filled: k = 5 and strideNum = 3 give last = 2,
    // so exactly the three pushed nodes are popped.
    const int last = (k < strideNum ? k : strideNum) - 1;
    const float* ap = static_cast<const float*>(a->data);
    float* bp = static_cast<float*>(b->data);
    int* ip = static_cast<int*>(index->data);

    XHeap<MIN_HEAP, float> heap(k);
    for (int g = 0; g < lines.blockNum; g++) {
        for (int j = 0; j < lines.stride; j++) {
            const float* line = ap + (size_t)g * lines.blockSize + j;
            heap.Clear(-3.4e38F);
            for (int r = 0; r < strideNum; r++) {
                const float x = line[(size_t)r * lines.stride];
                if (heap.count < k)
                    heap.Push(HeapNode<float>(r, x));
                else if (x > heap.Top().value)
                    heap.ReplaceTop(HeapNode<float>(r, x));
            }
            /* smallest first, so the largest lands at position 0 */
            const size_t first = (size_t)g * k * lines.stride + j;
            // Output lines are k long, so a block of b spans k * stride elements, not blockSize:
            // with k = 2, stride = 4, g = 1 and j = 3, first is 11 and position 1 lies at 15.
            for (int p = last; p >= 0; p--) {
                const HeapNode<float> node = heap.Pop();
                bp[first + (size_t)p * lines.stride] = node.value;
                ip[first + (size_t)p * lines.stride] = node.index;
            }
        }
    }
}

void TopK(XTensor& a, XTensor& b, XTensor& index, int dim, int k)
{
    _TopK(&a, &b, &index, dim, k);
    XLink::Record(&b, S_TOPK, {&a}, dim, dim);
    XLink::Record(&index, S_TOPK, {&a}, k, k);
}

} // namespace vek
