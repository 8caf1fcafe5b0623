#include "Power.h"

#include <cmath>

#include "../XOperation.h"
#include "ElementMap.h"

namespace vek {

void _Power(const XTensor* a, XTensor* b, float p)
{
    VEK_CHECK((a->dataType == DEFAULT_DTYPE), "TODO!");
    VEK_CHECK((XTensor::IsSameShaped(a, b)), "Input tensors should have the same type!");
    VEK_CHECK((!a->isSparse), "TODO!");

    if (p == 0)
        MapFloats(a, b, [](float) { return 1.0F; });
    else if (p == 0.5F)
        MapFloats(a, b, [](float x) { return std::sqrt(x); });
    else if (p == 2)
        MapFloats(a, b, [](float x) { return x * x; });
    else if (p < 0)
        MapFloats(a, b, [=](float x) { return x == 0 ? 1e20F : (float)std::pow((double)x, (double)p); });
    else
        MapFloats(a, b, [=](float x) { return (float)std::pow((double)x, (double)p); });
}

void _PowerMe(XTensor* a, float p)
{
    _Power(a, a, p);
}

XTensor Power(const XTensor& a, float p)
{
    return GraphForm(a, [&](XTensor* b) { _Power(&a, b, p); }, M_POWER, {&a}, p);
}

} // namespace vek
