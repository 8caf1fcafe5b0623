/* Strided 2-D copies of lists of buffers. */
#ifndef PLOVIK_COPYDATA2D_H
#define PLOVIK_COPYDATA2D_H

namespace vek {

class XMem;

/* for each i < count: n rows of mSize bytes from sourceList[i] (rows sourcePitch bytes
 * apart) to targetList[i] (rows targetPitch bytes apart), on the pool's device or the CPU */
void _CopyData2D(void** sourceList, int sourcePitch, void** targetList, int targetPitch, int count, int mSize,
                 int n, XMem* myMem);

} // namespace vek

#endif
