/* Device-aware memory primitives and small utilities.
 * A device id below 0 is the CPU; the library has no accelerator support, so
 * any other device id stops the process. */
#ifndef PLOVIK_XUTILITY_H
#define PLOVIK_XUTILITY_H

#include <cstddef>

namespace vek {

class XStream;

void* XMemAlloc(int devID, size_t size);
void* XMemAllocOnDev(int devID, size_t size);
void XMemFree(int devID, void* p);
void XMemFreeOnDev(int devID, void* p);
void XMemCopy(void* t, int devIDT, const void* s, int devIDS, size_t size);
void XMemCopyAsync(void* t, int devIDT, void* s, int devIDS, size_t size, void* stream, int streamDevID);
void XMemCopy2D(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS,
                size_t mSize, int n);
void XMemCopy2DAsync(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS,
                     size_t mSize, int n, XStream* stream);
void XMemSet(int devID, void* p, int value, size_t size);
void XMemSet(void* p, int value, size_t size);

} // namespace vek

#endif
