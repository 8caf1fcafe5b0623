/*
 * Maps each float to 1, 0 or -1: _Sign checks and computes, _SignMe reuses it in place, and Sign
 * runs it through GraphForm.
 */
#include "Sign.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "ElementMap.h"

namespace vek {

void _Sign(const XTensor* a, XTensor* b)
{
    VEK_CHECK_ELEMENTWISE(a, b);
    MapFloats(a, b, [](float x) { return x > 0 ? 1.0F : (x == 0 ? 0.0F : -1.0F); });
}

void _SignMe(XTensor* a)
{
    _Sign(a, a);
}

XTensor Sign(const XTensor& a)
{
    return GraphForm(a, [&](XTensor* b) { _Sign(&a, b); }, M_SIGN, {&a});
}

} // namespace vek
