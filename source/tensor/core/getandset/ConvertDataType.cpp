/*
 * Converts elements between float and int, one by one in storage order. The pair of types picks
 * the direction, and the float to int direction goes through a helper that keeps out-of-range
 * values away from the cast, whose result C++ leaves undefined for them.
 */
#include "ConvertDataType.h"

#include <climits>
#include <cmath>

namespace vek {

namespace {

/* truncation toward zero that saturates instead of overflowing: 2^31 is the first
 * float above INT_MAX, and -2^31 is INT_MIN itself */
int FloatToIntSaturated(float x)
{
    // Tested first because a NaN fails both comparisons below and would reach the cast.
    if (std::isnan(x))
        return 0;
    if (x >= 2147483648.0F)
        return INT_MAX;
    if (x <= -2147483648.0F)
        return INT_MIN;
    return (int)x;
}

} // namespace

void _ConvertDataType(const XTensor* input, XTensor* output)
{
    VEK_CHECK((input != NULL && output != NULL), "Invalid tensors!");
    if (input->dataType == output->dataType)
        return;
    const bool toInt = input->dataType == X_FLOAT && output->dataType == X_INT;
    const bool toFloat = input->dataType == X_INT && output->dataType == X_FLOAT;
    if (!toInt && !toFloat)
        VEK_FAIL("Unsupported data types for conversion!");
    // Only the element counts must agree; the shapes are not compared.
    VEK_CHECK((output->unitNum == input->unitNum), "Unmatched data item number!");
    if (input->isSparse || output->isSparse)
        VEK_FAIL("TODO!");

    const int num = input->unitNum;
    if (toInt) {
        const float* s = static_cast<const float*>(input->data);
        int* t = static_cast<int*>(output->data);
        for (int i = 0; i < num; i++)
            t[i] = FloatToIntSaturated(s[i]);
    }
    else {
        const int* s = static_cast<const int*>(input->data);
        float* t = static_cast<float*>(output->data);
        // Large values may round: a float has 24 significant bits, so 16777217 becomes 16777216.
        for (int i = 0; i < num; i++)
            t[i] = (float)s[i];
    }
}

} // namespace vek
