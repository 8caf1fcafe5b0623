/* Temporary stand-ins for declarations that are being added on other branches
 * (the memory pool, the transposition flag). Removed as they land. */
#ifndef PLOVIK_XPENDING_H
#define PLOVIK_XPENDING_H

#include "XGlobal.h"
#include "XMem.h"

namespace vek {

enum MATRIX_TRANS_TYPE { X_TRANSPOSED, X_NOT_TRANSPOSED };


} // namespace vek

#endif
