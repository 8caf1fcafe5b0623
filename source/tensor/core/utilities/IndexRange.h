/* The range check of index values read from arrays and index tensors. Indices come
 * from data files, so every operation that addresses rows or slices by index checks
 * all of them before it reads or writes anything. */
#ifndef PLOVIK_INDEXRANGE_H
#define PLOVIK_INDEXRANGE_H

#include "../../XGlobal.h"

namespace vek {

/* true when each of the num ints lies in [low, high); true for num <= 0 */
inline bool IndicesInRange(const int* index, int num, long long low, long long high)
{
    for (int i = 0; i < num; i++) {
        if (index[i] < low || index[i] >= high)
            return false;
    }
    return true;
}

/* true when each index i names a run of copyNum slices inside size slices:
 * 0 <= index[i] and index[i] + copyNum <= size */
inline bool IndexRunsInRange(const int* index, int num, int copyNum, int size)
{
    return IndicesInRange(index, num, 0, (long long)size - copyNum + 1);
}

} // namespace vek

/* an index tensor holds dense X_INT data, present unless it has no elements (a macro,
 * so that a failure reports the file of the operation) */
#define VEK_CHECK_INDEX_TENSOR(index)                                                                        \
    do {                                                                                                     \
        VEK_CHECK((index->dataType == X_INT), "The index tensor must be in X_INT!");                         \
        if (index->isSparse)                                                                                 \
            VEK_FAIL("TODO!");                                                                               \
        VEK_CHECK((index->data != NULL || index->unitNum == 0), "Invalid index tensors!");                   \
    } while (0)

#endif
