/*
 * Generates the element-wise unary functions from macros, so that they share one pattern of
 * checks, in-place call and graph recording. VEK_UNARY builds a kernel from an expression run by
 * MapFloats, while VEK_UNARY_VECTOR sends the whole array to MapVector, which picks a vector or
 * scalar loop at run time. Both then add the same two wrappers around the kernel. The four small
 * functions at the top supply expressions for some of the instances.
 */
#include "Unary.h"

#include <cmath>

#include "../../XName.h"
#include "../XOperation.h"
#include "ElementMap.h"
#include "VectorMath.h"

namespace vek {

float round(float x)
{
    // The sum needs double: for 0.49999997, the largest float below 0.5, adding 0.5 in float would
    // round up to 1 and give 1, while in double it stays below 1 and floor gives 0.
    const double d = x;
    return (float)(x > 0 ? std::floor(d + 0.5) : std::ceil(d - 0.5));
}

float square(float x)
{
    // The product is a float, so x = 1e20 gives infinity and x = 1e-30 gives 0.
    return x * x;
}

float iszero(float x)
{
    // For any x, NaN included, iszero and isnonzero add up to 1.
    return x == 0 ? 1.0F : 0.0F;
}

float isnonzero(float x)
{
    return x != 0 ? 1.0F : 0.0F;
}

/* the in-place and graph forms of a unary function around its kernel _Name */
#define VEK_UNARY_WRAPPERS(Name, id)                                                                         \
    void _##Name##Me(XTensor* a)                                                                             \
    {                                                                                                        \
        _##Name(a, a);                                                                                       \
    }                                                                                                        \
    XTensor Name(const XTensor& a)                                                                           \
    {                                                                                                        \
        return GraphForm(a, [&](XTensor* b) { _##Name(&a, b); }, id, {&a});                                  \
    }

/* the three forms of a unary function given as an expression of the float x */
#define VEK_UNARY(Name, id, expression)                                                                      \
    void _##Name(const XTensor* a, XTensor* b)                                                               \
    {                                                                                                        \
        VEK_CHECK_ELEMENTWISE(a, b);                                                                         \
        MapFloats(a, b, [](float x) { return (float)(expression); });                                        \
    }                                                                                                        \
    VEK_UNARY_WRAPPERS(Name, id)

/* the same forms for the functions of VectorMath.h, computed as (float)f((double)x) */
#define VEK_UNARY_VECTOR(Name, id, function)                                                                 \
    void _##Name(const XTensor* a, XTensor* b)                                                               \
    {                                                                                                        \
        VEK_CHECK_ELEMENTWISE(a, b);                                                                         \
        MapVector(function, static_cast<const float*>(a->data), static_cast<float*>(b->data), a->unitNum);   \
    }                                                                                                        \
    VEK_UNARY_WRAPPERS(Name, id)

// Each line defines three functions, here _Absolute, _AbsoluteMe and Absolute. x is a float, so
// the std calls take their float overloads. The unqualified round finds the one of this namespace,
// whose result for 0 is -0, unlike std::round. An expression used here must work on x alone, as
// the lambda captures nothing.
VEK_UNARY(Absolute, M_ABSOLUTE, std::fabs(x))
VEK_UNARY(Ceil, M_CEIL, std::ceil(x))
VEK_UNARY_VECTOR(Exp, M_EXP, VM_EXP)
VEK_UNARY(Floor, M_FLOOR, std::floor(x))
VEK_UNARY(IsNonZero, M_ISNONZERO, isnonzero(x))
VEK_UNARY(IsZero, M_ISZERO, iszero(x))
VEK_UNARY_VECTOR(Log, M_LOG, VM_LOG)
VEK_UNARY(Round, M_ROUND, round(x))
VEK_UNARY(Sqrt, M_SQRT, std::sqrt(x))
VEK_UNARY(Square, M_SQUARE, square(x))
VEK_UNARY_VECTOR(Sin, M_SIN, VM_SIN)
VEK_UNARY_VECTOR(Cos, M_COS, VM_COS)
VEK_UNARY_VECTOR(Tan, M_TAN, VM_TAN)

} // namespace vek
