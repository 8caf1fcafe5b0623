#include "CopyValues.h"

#include "../../XUtility.h"

namespace vek {

void _CopyValues(const XTensor* s, XTensor* t, XStream* stream)
{
    VEK_CHECK((s != NULL && t != NULL), "The input tensor and output tensor must be nonempty!");
    VEK_CHECK((s->data != NULL), "Cannot copy an empty data array!");
    VEK_CHECK((t->data != NULL), "Cannot copy to an empty data array!");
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
    XMemCopy(&count, -1, s->data, s->devID, sizeof(int));
    t->Resize(s);
    XMemCopy(t->data, t->devID, s->data, s->devID, sizeof(int) + (size_t)count * (sizeof(int) + s->unitSize));
}

} // namespace vek
