#include "Unary.h"

#include <cmath>

#include "../XOperation.h"
#include "ElementMap.h"

namespace vek {

float round(float x)
{
    const double d = x;
    return (float)(x > 0 ? std::floor(d + 0.5) : std::ceil(d - 0.5));
}

float square(float x)
{
    return x * x;
}

float iszero(float x)
{
    return x == 0 ? 1.0F : 0.0F;
}

float isnonzero(float x)
{
    return x != 0 ? 1.0F : 0.0F;
}

/* the three forms of a unary function given as an expression of the float x */
#define VEK_UNARY(Name, id, expression)                                                                      \
    void _##Name(const XTensor* a, XTensor* b)                                                               \
    {                                                                                                        \
        VEK_CHECK_ELEMENTWISE(a, b);                                                                         \
        MapFloats(a, b, [](float x) { return (float)(expression); });                                        \
    }                                                                                                        \
    void _##Name##Me(XTensor* a)                                                                             \
    {                                                                                                        \
        _##Name(a, a);                                                                                       \
    }                                                                                                        \
    XTensor Name(const XTensor& a)                                                                           \
    {                                                                                                        \
        return GraphForm(a, [&](XTensor* b) { _##Name(&a, b); }, id, {&a});                                  \
    }

VEK_UNARY(Absolute, M_ABSOLUTE, std::fabs(x))
VEK_UNARY(Ceil, M_CEIL, std::ceil(x))
VEK_UNARY(Exp, M_EXP, std::exp((double)x))
VEK_UNARY(Floor, M_FLOOR, std::floor(x))
VEK_UNARY(IsNonZero, M_ISNONZERO, isnonzero(x))
VEK_UNARY(IsZero, M_ISZERO, iszero(x))
VEK_UNARY(Log, M_LOG, std::log((double)x))
VEK_UNARY(Round, M_ROUND, round(x))
VEK_UNARY(Sqrt, M_SQRT, std::sqrt(x))
VEK_UNARY(Square, M_SQUARE, square(x))
VEK_UNARY(Sin, M_SIN, std::sin((double)x))
VEK_UNARY(Cos, M_COS, std::cos((double)x))
VEK_UNARY(Tan, M_TAN, std::tan((double)x))

} // namespace vek
