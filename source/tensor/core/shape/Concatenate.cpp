/*
 * Joins tensors along one dimension by choosing between two routines: the list merge for items of
 * one shape, _ConcatenateSolely for the rest. The list forms make that choice with AreSameShaped,
 * and the two-tensor forms wrap their arguments in a list and call them. When the shapes differ,
 * the graph form also works out the result's sizes itself.
 */
#include "Concatenate.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "ConcatenateSolely.h"
#include "Merge.h"
#include "ShapeCommon.h"

namespace vek {

namespace {

/* every neighbouring pair of items has one shape; an item of a pair that is missing stops */
bool AreSameShaped(const XList* smalls)
{
    VEK_CHECK((smalls != NULL), "Empty input tensors!");
    bool same = true;
    for (int k = 1; k < smalls->count; k++) {
        const XTensor* a = static_cast<const XTensor*>(smalls->GetItem(k - 1));
        const XTensor* b = static_cast<const XTensor*>(smalls->GetItem(k));
        VEK_CHECK((a != NULL && b != NULL), "Empty input tensors!");
        // There is no early exit: after a mismatch the loop still checks the remaining items for
        // NULL, which Concatenate relies on when it reads their sizes. A list of one item or none
        // counts as same shaped.
        same = same && XTensor::IsSameShaped(a, b);
    }
    return same;
}

} // namespace

void _Concatenate(const XList* smalls, XTensor* big, int dim)
{
    if (AreSameShaped(smalls))
        _Merge(smalls, big, dim);
    else
        _ConcatenateSolely(smalls, big, dim);
}

void _Concatenate(const XTensor* smallA, const XTensor* smallB, XTensor* big, int dim)
{
    XList smalls(2);
    smalls.Add(smallA);
    smalls.Add(smallB);
    _Concatenate(&smalls, big, dim);
}

XTensor Concatenate(const XList& smalls, int dim)
{
    VEK_CHECK((smalls.count > 0), "Empty list!");
    const bool same = AreSameShaped(&smalls);
    const XTensor* s0 = static_cast<const XTensor*>(smalls.GetItem(0));
    // Needed for a list of one item, which no pair has checked.
    VEK_CHECK((s0 != NULL), "Empty input tensors!");
    // A negative dim stops here, although Merge would take it as the last dimension.
    VEK_CHECK((dim >= 0 && dim < s0->order), "Illegal dimension to concatenate!");
    if (same)
        return Merge(smalls, dim);

    int sizes[MAX_TENSOR_DIM_NUM];
    for (int i = 0; i < s0->order; i++)
        sizes[i] = s0->dimSize[i];
    // Added up in 64 bits so that the total does not wrap before it is checked and narrowed. Items
    // {2, 3} and {2, 5} along dim 1 give {2, 8}.
    int64_t joined = 0;
    for (int k = 0; k < smalls.count; k++) {
        const XTensor* item = static_cast<const XTensor*>(smalls.GetItem(k));
        VEK_CHECK((item->order == s0->order), "Unmatched tensor orders!");
        joined += item->dimSize[dim];
    }
    VEK_CHECK_RESULT_SIZE(joined);
    sizes[dim] = (int)joined;
    return GraphForm(
        ShapedLike(*s0, s0->order, sizes), [&](XTensor* r) { _ConcatenateSolely(&smalls, r, dim); },
        S_CONCATENATE, smalls, dim);
}

XTensor Concatenate(const XTensor& smallA, const XTensor& smallB, int dim)
{
    XList smalls(2);
    smalls.Add(&smallA);
    smalls.Add(&smallB);
    return Concatenate(smalls, dim);
}

} // namespace vek
