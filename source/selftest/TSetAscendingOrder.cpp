/*
 * Checks that numbering an int tensor along a dimension starts again at 0 in each row.
 */
#include "TSetAscendingOrder.h"

#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* a 2 x 4 int tensor, zeroed, then numbered along dimension 1 */
bool TestSetAscendingOrder1()
{
    const int answer[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    XTensor* s = NewCaseTensor({2, 4}, X_INT);
    // the integer type goes with the int answers that Matches compares exactly
    s->SetZeroAll();
    s->SetAscendingOrder(1);
    const bool ok = Matches(*s, answer, EXACTLY);
    delete s;
    return ok;
}

bool TestSetAscendingOrder()
{
    return RunTestGroup(
        "[TEST SetAscendingOrder] set the cell to the ascending order along a given dimension \n",
        {{1, TestSetAscendingOrder1}});
}

} // namespace vek
