/* Element-wise unary math: b[i] = f(a[i]) over float tensors.
 *
 * Each function comes in three forms, as _Exp(a, b) into b (a and b shaped alike;
 * b may be a), _ExpMe(a) in place, and Exp(a), a new temporary result recorded with
 * the function's id and no parameter. Exp, Log, Round, Sin, Cos and Tan compute in
 * double and store float; the others compute in float. */
#ifndef PLOVIK_UNARY_H
#define PLOVIK_UNARY_H

#include "../../XTensor.h"

namespace vek {

/* halves away from zero, in double: x > 0 gives floor(x + 0.5), else ceil(x - 0.5),
 * so 0 and the values in (-0.5, 0] give -0 */
float round(float x);
/* x * x */
float square(float x);
/* 1 when x == 0 (either zero), else 0 (NaN gives 0) */
float iszero(float x);
/* 1 when x != 0 (NaN gives 1), else 0 */
float isnonzero(float x);

#define VEK_DECLARE_UNARY(Name)                                                                              \
    void _##Name(const XTensor* a, XTensor* b);                                                              \
    void _##Name##Me(XTensor* a);                                                                            \
    XTensor Name(const XTensor& a);

/* |x|: the sign bit cleared (-0 gives +0, NaN stays NaN); M_ABSOLUTE */
VEK_DECLARE_UNARY(Absolute)
/* M_CEIL */
VEK_DECLARE_UNARY(Ceil)
/* e^x; M_EXP */
VEK_DECLARE_UNARY(Exp)
/* M_FLOOR */
VEK_DECLARE_UNARY(Floor)
/* isnonzero; M_ISNONZERO */
VEK_DECLARE_UNARY(IsNonZero)
/* iszero; M_ISZERO */
VEK_DECLARE_UNARY(IsZero)
/* natural logarithm; M_LOG */
VEK_DECLARE_UNARY(Log)
/* round; M_ROUND */
VEK_DECLARE_UNARY(Round)
/* square root (negative x gives NaN); M_SQRT */
VEK_DECLARE_UNARY(Sqrt)
/* square; M_SQUARE */
VEK_DECLARE_UNARY(Square)
/* M_SIN */
VEK_DECLARE_UNARY(Sin)
/* M_COS */
VEK_DECLARE_UNARY(Cos)
/* M_TAN */
VEK_DECLARE_UNARY(Tan)

#undef VEK_DECLARE_UNARY

} // namespace vek

#endif
