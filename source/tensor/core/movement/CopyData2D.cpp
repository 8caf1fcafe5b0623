/*
 * Runs one strided 2-D copy per buffer pair, in list order, with the same pitches, row size, row
 * count and device for the whole list.
 */
#include "CopyData2D.h"

#include "../../XMem.h"
#include "../../XUtility.h"

namespace vek {

void _CopyData2D(void** sourceList, int sourcePitch, void** targetList, int targetPitch, int count, int mSize,
                 int n, XMem* myMem)
{
    const int devID = myMem != NULL ? myMem->devID : -1;
    for (int i = 0; i < count; i++)
        XMemCopy2D(targetList[i], (size_t)targetPitch, devID, sourceList[i], (size_t)sourcePitch, devID,
                   (size_t)mSize, n);
}

} // namespace vek
