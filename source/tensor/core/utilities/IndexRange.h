/* The range check of index values read from arrays and index tensors. Indices come
 * from data files, so every operation that addresses rows or slices by index checks
 * all of them before it reads or writes anything. */
#ifndef PLOVIK_INDEXRANGE_H
#define PLOVIK_INDEXRANGE_H

#include <climits>

#include "../../XGlobal.h"

namespace vek {

/* true when each of the num ints lies in [low, high); true for num <= 0.
   The bounds are first brought to the int range, so that each index is tested against an inclusive int
   pair; whole blocks of INDEX_CHECK_BLOCK indices are then tested without a branch per index, which the
   compiler turns into vector compares, and the first block holding a stray index ends the test. */
constexpr int INDEX_CHECK_BLOCK = 256;

inline bool IndicesInRange(const int* index, int num, long long low, long long high)
{
    if (num <= 0)
        return true;
    if (low >= high || low > INT_MAX || high <= INT_MIN)
        return false;
    const int lo = low < INT_MIN ? INT_MIN : (int)low;
    const int hi = high - 1 > INT_MAX ? INT_MAX : (int)(high - 1);
    int i = 0;
    for (; i + INDEX_CHECK_BLOCK <= num; i += INDEX_CHECK_BLOCK) {
        int stray = 0;
        for (int j = 0; j < INDEX_CHECK_BLOCK; j++)
            stray |= (index[i + j] < lo) | (index[i + j] > hi);
        if (stray != 0)
            return false;
    }
    for (; i < num; i++) {
        if (index[i] < lo || index[i] > hi)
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
