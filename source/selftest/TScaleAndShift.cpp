/*
 * Checks the scale and shift in its output, in-place and returning forms against one set of
 * answers, all through the shared unary check.
 */
#include "TScaleAndShift.h"

#include "../tensor/core/math/ScaleAndShift.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 2 x 4 input scaled by 2 and shifted by 0.5 in the three forms, compared exactly */
bool TestScaleAndShift1()
{
    const float input[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // 3 becomes 3 * 2 + 0.5 = 6.5; these multiples of 0.5 have exact float values, so no tolerance
    // is needed
    const float answer[8] = {0.5F, 2.5F, 4.5F, 6.5F, 8.5F, 10.5F, 12.5F, 14.5F};
    return CheckUnaryForms({2, 4}, input, answer, false, EXACTLY,
                           {[](const XTensor* a, XTensor* b) { _ScaleAndShift(a, b, 2.0F, 0.5F); },
                            [](XTensor* a) { _ScaleAndShiftMe(a, 2.0F, 0.5F); },
                            [](const XTensor& a) { return ScaleAndShift(a, 2.0F, 0.5F); }});
}

bool TestScaleAndShift()
{
    return RunTestGroup("[TEST ScaleAndShift] scale and shift all tensor entires\n",
                        {{1, TestScaleAndShift1}});
}

} // namespace vek
