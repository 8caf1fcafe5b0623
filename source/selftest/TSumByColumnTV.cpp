#include "TSumByColumnTV.h"

#include "../tensor/core/arithmetic/SumByColumnTV.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* row i of a 2 x 4 a plus b[i]; only the output-taking form, c not zeroed */
bool TestSumByColumnTV1()
{
    const float a[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const float b[2] = {1, 0};
    const float answer[8] = {1, 2, 3, 4, 4, 5, 6, 7};
    return CheckBinaryForms(
        {2, 4}, a, {2, 1}, b, answer, false, EXACTLY,
        {[](const XTensor* x, const XTensor* y, XTensor* z) { _SumByColumnTV(x, y, z, 1.0F); }, nullptr,
         nullptr});
}

bool TestSumByColumnTV()
{
    return RunTestGroup(
        "[TEST SumByColumnTV] sum of a tensor and a vector (column vector) in a column by column manner \n",
        {{1, TestSumByColumnTV1}});
}

} // namespace vek
