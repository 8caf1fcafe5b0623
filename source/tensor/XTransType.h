/* How a matrix operand of a product is used: transposed or as stored.
 *
 * The value is stored in 4 bytes, also as a parameter of a graph edge. The size
 * logic of the products treats every value other than X_TRANSPOSED as
 * X_NOT_TRANSPOSED; their computing routines compute only for exactly 0 or 1.
 * The underlying type is fixed to int so that any int value may be held. */
#ifndef PLOVIK_XTRANSTYPE_H
#define PLOVIK_XTRANSTYPE_H

namespace vek {

enum MATRIX_TRANS_TYPE : int {
    X_TRANSPOSED = 0,     /* the operand is used transposed */
    X_NOT_TRANSPOSED = 1, /* the operand is used as stored */
};

static_assert(sizeof(MATRIX_TRANS_TYPE) == 4, "MATRIX_TRANS_TYPE is stored in 4 bytes");

} // namespace vek

#endif
