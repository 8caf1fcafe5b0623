/*
 * Copies tensor values as raw bytes through XMemCopy, with no conversion between data types. The
 * graph form runs the whole-tensor copy inside GraphForm, while the segment copy stands apart and
 * takes dense tensors only.
 */
#include "CopyValues.h"

#include "../../XName.h"
#include "../../XUtility.h"
#include "../XOperation.h"

namespace vek {

void _CopyValues(const XTensor* s, XTensor* t, XStream* stream)
{
    VEK_CHECK((s != NULL && t != NULL), "The input tensor and output tensor must be nonempty!");
    /* a copy of no elements has nothing to do */
    if (s->unitNum == 0 && t->unitNum == 0)
        return;
    VEK_CHECK((s->data != NULL), "Cannot copy an empty data array!");
    VEK_CHECK((t->data != NULL), "Cannot copy to an empty data array!");
    // Only the totals are compared, not the shapes: a dense 2 x 3 tensor may fill a 3 x 2 one.
    VEK_CHECK((s->unitNum == t->unitNum), "Unmatched data item number!");

    const bool halfPair = (s->dataType == X_FLOAT && t->dataType == X_FLOAT16) ||
                          (s->dataType == X_FLOAT16 && t->dataType == X_FLOAT);
    if (halfPair) {
        VEK_CHECK((s->devID == t->devID || (s->devID < 0 && t->devID < 0)),
                  "The code must be run on the same device!");
        VEK_FAIL("TODO!");
    }

    /* the bytes of s must fit t exactly */
    VEK_CHECK((s->unitSize == t->unitSize), "The input tensors must be of the same unit size!");
    VEK_CHECK((s->isSparse == t->isSparse), "TODO!");

    if (!s->isSparse) {
        XMemCopy(t->data, t->devID, s->data, s->devID, (size_t)s->unitNum * s->unitSize);
        return;
    }

    /* sparse: the item count, then that many (key, value) pairs */
    int count = 0;
    // The count is fetched into host memory first, since s may lie on a device and the size of the
    // second copy depends on it.
    XMemCopy(&count, -1, s->data, s->devID, sizeof(int));
    t->Resize(s);
    t->nonZeroNum = count;
    // t->data is read after Resize, so the copy goes to the buffer t then has. With 3 items of
    // unit size 4 this moves 4 + 3 * (4 + 4) = 28 bytes, the leading count included.
    XMemCopy(t->data, t->devID, s->data, s->devID, sizeof(int) + (size_t)count * (sizeof(int) + s->unitSize));
}

void _CopyValues(const XTensor* s, int sBeg, int sLen, XTensor* t, int tBeg, XStream* stream)
{
    VEK_CHECK((s != NULL && t != NULL), "The input tensor and output tensor must be nonempty!");
    VEK_CHECK((s->data != NULL && t->data != NULL), "Cannot copy an empty data array!");
    VEK_CHECK((s->unitSize == t->unitSize), "The input tensors must be of the same unit size!");
    // The sum is taken in long long so that it cannot overflow int. A zero sLen passes, but sBeg
    // must still name an existing unit.
    VEK_CHECK((sBeg >= 0 && sBeg < s->unitNum && sLen >= 0 && sLen <= s->unitNum &&
               (long long)sBeg + sLen <= s->unitNum),
              "Wrong segment on the source side");
    VEK_CHECK((tBeg >= 0 && tBeg < t->unitNum && (long long)tBeg + sLen <= t->unitNum),
              "Wrong segment on the target side");
    VEK_CHECK((!s->isSparse && !t->isSparse), "TODO!");

    const size_t unit = (size_t)s->unitSize;
    // Offsets count bytes: with unit 4, sBeg 3, tBeg 5 and sLen 2, 8 bytes go from offset 12 to
    // offset 20.
    XMemCopy(static_cast<char*>(t->data) + unit * tBeg, t->devID,
             static_cast<const char*>(s->data) + unit * sBeg, s->devID, unit * sLen);
}

XTensor CopyValues(const XTensor& s, XStream* stream)
{
    return GraphForm(s, [&](XTensor* t) { _CopyValues(&s, t, stream); }, M_COPYVALUES, {&s});
}

} // namespace vek
