#include "TSumByColumnVT.h"

#include "../tensor/core/arithmetic/SumByColumnVT.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a[i] plus the sum of row i of a 2 x 4 b; only the output-taking form, c zeroed */
bool TestSumByColumnVT1()
{
    const float a[2] = {1, 0};
    const float b[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const float answer[2] = {7, 22};
    return CheckBinaryForms(
        {2, 1}, a, {2, 4}, b, answer, true, EXACTLY,
        {[](const XTensor* x, const XTensor* y, XTensor* z) { _SumByColumnVT(x, y, z, 1.0F); }, nullptr,
         nullptr});
}

bool TestSumByColumnVT()
{
    return RunTestGroup(
        "[TEST SumByColumnVT] sum of a vector (column vector) and a tensor in a column by column manner \n",
        {{1, TestSumByColumnVT1}});
}

} // namespace vek
