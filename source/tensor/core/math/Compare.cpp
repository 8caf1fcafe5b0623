/*
 * Turns float tensors into 1.0 and 0.0 masks by comparing each element with one scalar. The
 * in-place and temporary forms go through _Equal or _NotEqual, which check the tensors and then
 * map a scalar helper over them.
 */
#include "Compare.h"

#include "../XOperation.h"
#include "ElementMap.h"

namespace vek {

float myIsEqual(float x, float y)
{
    // The comparison is exact, with no tolerance, and +0 equals -0.
    return x == y ? 1.0F : 0.0F;
}

float myIsNotEqual(float x, float y)
{
    return x != y ? 1.0F : 0.0F;
}

void _Equal(const XTensor* a, XTensor* b, float value)
{
    VEK_CHECK_ELEMENTWISE(a, b);
    MapFloats(a, b, [=](float x) { return myIsEqual(x, value); });
}

void _EqualMe(XTensor* a, float value)
{
    _Equal(a, a, value);
}

XTensor Equal(const XTensor& a, float value)
{
    return TemporaryForm(a, [&](XTensor* b) { _Equal(&a, b, value); });
}

void _NotEqual(const XTensor* a, XTensor* b, float value)
{
    VEK_CHECK_ELEMENTWISE(a, b);
    MapFloats(a, b, [=](float x) { return myIsNotEqual(x, value); });
}

void _NotEqualMe(XTensor* a, float value)
{
    _NotEqual(a, a, value);
}

XTensor NotEqual(const XTensor& a, float value)
{
    return TemporaryForm(a, [&](XTensor* b) { _NotEqual(&a, b, value); });
}

} // namespace vek
