#include "XUtility.h"

#include <cstring>

#include "XGlobal.h"

namespace vek {

namespace {

[[noreturn]] void DeviceError(const char* file, int line)
{
    ReportFailure(file, line, "Please specify USE_CUDA and recompile the code!");
}

#define VEK_DEVICE_ERROR() DeviceError(__FILE__, __LINE__)

} // namespace

void* XMemAlloc(int devID, size_t size)
{
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    return new char[size];
}

void* XMemAllocOnDev(int devID, size_t size)
{
    return XMemAlloc(devID, size);
}

void XMemFree(int devID, void* p)
{
    if (p == nullptr)
        return;
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    delete[] static_cast<char*>(p);
}

void XMemFreeOnDev(int devID, void* p)
{
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    delete[] static_cast<char*>(p);
}

void XMemCopy(void* t, int devIDT, const void* s, int devIDS, size_t size)
{
    if (t == s)
        return;
    if (devIDT >= 0 || devIDS >= 0)
        VEK_DEVICE_ERROR();
    if (size > 0)
        std::memmove(t, s, size); /* overlapping ranges stay correct */
}

void XMemCopyAsync(void* t, int devIDT, void* s, int devIDS, size_t size, void* stream, int streamDevID)
{
    XMemCopy(t, devIDT, s, devIDS, size);
}

void XMemCopy2D(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS,
                size_t mSize, int n)
{
    if (t == s)
        return;
    if (devIDT >= 0 || devIDS >= 0)
        VEK_DEVICE_ERROR();
    char* tp = static_cast<char*>(t);
    const char* sp = static_cast<const char*>(s);
    for (int i = 0; i < n; i++)
        std::memmove(tp + (size_t)i * tPitch, sp + (size_t)i * sPitch, mSize);
}

void XMemCopy2DAsync(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS,
                     size_t mSize, int n, XStream* stream)
{
    XMemCopy2D(t, tPitch, devIDT, s, sPitch, devIDS, mSize, n);
}

void XMemSet(int devID, void* p, int value, size_t size)
{
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    if (size > 0)
        std::memset(p, value, size);
}

void XMemSet(void* p, int value, size_t size)
{
    if (size > 0)
        std::memset(p, value, size);
}

} // namespace vek
