/* Temporary stand-ins for declarations that are being added on other branches
 * (lists, data types, devices, the transposition flag). Removed as they land. */
#ifndef PLOVIK_XPENDING_H
#define PLOVIK_XPENDING_H

#include "XGlobal.h"

namespace vek {

enum TENSOR_DATA_TYPE { X_INT, X_INT8, X_FLOAT, X_FLOAT16, X_DOUBLE };
#define DEFAULT_DTYPE X_FLOAT

inline const char* GetDataTypeName(TENSOR_DATA_TYPE type)
{
    static const char* names[] = {"X_INT", "X_INT8", "X_FLOAT", "X_FLOAT16", "X_DOUBLE"};
    return type >= X_INT && type <= X_DOUBLE ? names[type] : "NULL";
}

enum MATRIX_TRANS_TYPE { X_TRANSPOSED, X_NOT_TRANSPOSED };

struct XDevice {
    static int GetGPUDevice() { VEK_FAIL("Please specify USE_CUDA and recompile the code!"); }
};

struct XList {
    void** items = nullptr;
    int count = 0;
    int capacity = 0;
    XList() = default;
    XList(const XList&) = delete;
    XList& operator=(const XList&) = delete;
    ~XList() { delete[] items; }
    void Add(void* p)
    {
        if (count == capacity) {
            capacity = 2 * capacity + 1;
            void** n = new void*[capacity];
            for (int i = 0; i < count; i++)
                n[i] = items[i];
            delete[] items;
            items = n;
        }
        items[count++] = p;
    }
    void* GetItem(int i) const { return items[i]; }
};

class XMem {
public:
    int devID = -1;
    unsigned long long GetSignature() { return 0; }
    void* Alloc(int, unsigned long long) { VEK_FAIL("pool pending"); }
    void Release(void*, unsigned long long, unsigned long long) { VEK_FAIL("pool pending"); }
    void* AllocGlobal(int, unsigned long long) { VEK_FAIL("pool pending"); }
    void ReleaseGlobal(int, void*) { VEK_FAIL("pool pending"); }
    void* AllocBuf(int, unsigned long long, int) { VEK_FAIL("pool pending"); }
    void ReleaseBuf(int, unsigned long long, int) { VEK_FAIL("pool pending"); }
};

} // namespace vek

#endif
