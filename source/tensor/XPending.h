/* Temporary stand-in for a declaration that is being added on another branch
 * (the transposition flag of the matrix products). Removed when it lands. */
#ifndef PLOVIK_XPENDING_H
#define PLOVIK_XPENDING_H

namespace vek {

enum MATRIX_TRANS_TYPE { X_TRANSPOSED, X_NOT_TRANSPOSED };

} // namespace vek

#endif
