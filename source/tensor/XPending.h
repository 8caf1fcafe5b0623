/* Temporary stand-ins for declarations that are being added on other branches
 * (the memory pool, the transposition flag). Removed as they land. */
#ifndef PLOVIK_XPENDING_H
#define PLOVIK_XPENDING_H

#include "XGlobal.h"

namespace vek {

enum MATRIX_TRANS_TYPE { X_TRANSPOSED, X_NOT_TRANSPOSED };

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
