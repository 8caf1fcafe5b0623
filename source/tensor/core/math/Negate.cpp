/*
 * Flips the sign of dense float tensors: _Negate checks and maps the elements, _NegateMe runs it
 * with one tensor in both roles, and Negate hands it to GraphForm.
 */
#include "Negate.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "ElementMap.h"

namespace vek {

void _Negate(const XTensor* a, XTensor* b)
{
    VEK_CHECK_ELEMENTWISE(a, b);
    MapFloats(a, b, [](float x) { return -x; });
}

void _NegateMe(XTensor* a)
{
    _Negate(a, a);
}

XTensor Negate(const XTensor& a)
{
    return GraphForm(a, [&](XTensor* b) { _Negate(&a, b); }, M_NEGATE, {&a});
}

} // namespace vek
