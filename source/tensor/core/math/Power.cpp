#include "Power.h"

#include <cmath>

#include "../../XName.h"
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
    else if (p == -2)
        /* pow(x, -2) in double rounded to float is, for every finite float x, 1 / (x * x) in
         * double rounded to float (x * x is exact in double); infinities and NaN keep pow */
        MapFloats(a, b, [](float x) {
            if (x == 0)
                return 1e20F;
            const double d = (double)x;
            return std::isfinite(x) ? (float)(1.0 / (d * d)) : (float)std::pow(d, -2.0);
        });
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
    return GraphForm(
        a, [&](XTensor* b) { _Power(&a, b, p); }, M_POWER, {&a}, p);
}

} // namespace vek
