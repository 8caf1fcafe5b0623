/*
 * Turns integer indices into rows with one marked position, and such rows back into indices. Both
 * kernels work on flat arrays, where element i of the index owns the size consecutive elements of
 * the onehot tensor that start at i * size. The functions that return a tensor shape it with
 * MakeResult and leave the filling to the kernels. The onehot side is X_FLOAT when written but
 * must be X_INT when read back, so its type has to be converted between the two.
 */
#include "OnehotAndIndex.h"

#include "../XOperation.h"
#include "../utilities/IndexRange.h"

namespace vek {

void _IndexToOnehot(const XTensor* index, XTensor* onehot, int size, float labelSmoothingP)
{
    VEK_CHECK((index != NULL && onehot != NULL), "Invalid tensors!");
    VEK_CHECK(onehot->GetDim(-1) == size, "Illegal tensor dimension!");
    // The onehot tensor has the dimensions of the index plus a last one of length size.
    VEK_CHECK(onehot->order == index->order + 1, "Illegal tensor order!");
    VEK_CHECK(index->dataType == X_INT, "The index tensor must be in X_INT!");
    VEK_CHECK((onehot->dataType == X_FLOAT), "The onehot tensor must be in X_FLOAT!");
    for (int i = 0; i < index->order; i++)
        VEK_CHECK(index->GetDim(i) == onehot->GetDim(i), "Illegal tensor order!");
    if (index->isSparse || onehot->isSparse)
        VEK_FAIL("TODO!");
    // A null data pointer is accepted only for an index without elements, where the loops below
    // read nothing.
    VEK_CHECK((index->data != NULL || index->unitNum == 0), "Invalid tensors!");

    const int* ip = static_cast<const int*>(index->data);
    const int num = index->unitNum;
    // Each index becomes a write offset below, so the values are checked before the output is
    // touched.
    VEK_CHECK(IndicesInRange(ip, num, 0, size), "Index is out of scope!");

    // The loop writes a single element per row, so the rest must be zero beforehand.
    onehot->SetZeroAll();
    float* op = static_cast<float*>(onehot->data);
    // With size 4 and indices (2, 0), the marked elements are 0 * 4 + 2 = 2 and 1 * 4 + 0 = 4.
    for (int i = 0; i < num; i++)
        op[(size_t)i * size + ip[i]] = 2.0F;
}

XTensor IndexToOnehot(const XTensor& index, int size, float labelSmoothingP)
{
    VEK_CHECK(index.dataType == X_INT, "The onehot tensor must be in X_INT!");

    // One slot more than the largest order, for the dimension added at the end.
    int dims[MAX_TENSOR_DIM_NUM + 1];
    for (int i = 0; i < index.order; i++)
        dims[i] = index.dimSize[i];
    // A negative order would index before the array, so it uses slot 0.
    dims[index.order < 0 ? 0 : index.order] = size;

    /* dense, on the index's device and pool; storage that the kernel fills */
    XTensor onehot;
    MakeResult(&onehot, {index.order + 1, dims, X_FLOAT, 1.0F, index.devID, index.mem, false});
    _IndexToOnehot(&index, &onehot, size, labelSmoothingP);
    return onehot;
}

void _OnehotToIndex(const XTensor* onehot, XTensor* index, int size)
{
    VEK_CHECK((onehot != NULL && index != NULL), "Invalid tensors!");
    VEK_CHECK(onehot->GetDim(-1) == size, "Illegal tensor dimension!");
    VEK_CHECK(onehot->order == index->order + 1, "Illegal tensor order!");
    VEK_CHECK(onehot->dataType == X_INT, "The onehot tensor must be in X_INT!");
    VEK_CHECK(index->dataType == X_INT, "The index tensor must be in X_INT!");
    for (int i = 0; i < index->order; i++)
        VEK_CHECK(index->GetDim(i) == onehot->GetDim(i), "Illegal tensor order!");
    if (index->isSparse || onehot->isSparse)
        VEK_FAIL("TODO!");

    const int* op = static_cast<const int*>(onehot->data);
    int* ip = static_cast<int*>(index->data);
    for (int i = 0; i < index->unitNum; i++) {
        const int* row = op + (size_t)i * size;
        // -1 means that no nonzero element has been seen in this row yet.
        int hot = -1;
        for (int j = 0; j < size; j++) {
            if (row[j] == 0)
                continue;
            // The scan goes on after a hit so that a second nonzero value stops the program. A row
            // 0, 0, 1, 0 gives 2, and any nonzero value counts as the mark.
            if (hot >= 0)
                VEK_FAIL("The value of onehot tensor is illegal!");
            hot = j;
        }
        ip[i] = hot;
    }
}

XTensor OnehotToIndex(const XTensor& onehot, int size)
{
    VEK_CHECK(onehot.GetDim(-1) == size, "Illegal tensor dimension!");
    VEK_CHECK(onehot.dataType == X_INT, "The onehot tensor must be in X_INT!");

    XTensor index;
    // Passing one dimension fewer with the same size array drops the last size: 2 x 5 x 4 gives an
    // index of 2 x 5.
    MakeResult(&index, {onehot.order - 1, onehot.dimSize, X_INT, 1.0F, onehot.devID, onehot.mem, false});
    _OnehotToIndex(&onehot, &index, size);
    return index;
}

} // namespace vek
