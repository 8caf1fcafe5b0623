/*
 * Checks the selection of a position range along the last dimension, once into a prepared output
 * and once as a returned tensor.
 */
#include "TSelect.h"

#include "../tensor/core/getandset/Select.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* positions 1 and 2 of dimension 2 of a 2 x 2 x 4 tensor: high is exclusive */
bool TestSelect1()
{
    const float a[16] = {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 8};
    // the first row 0, 1, 2, 3 keeps 1, 2
    const float answer[8] = {1, 2, 5, 6, 2, 3, 6, 7};
    XTensor* s = NewCaseTensor({2, 2, 4}, a);
    // the selected dimension has size high - low = 3 - 1 = 2
    XTensor* t = NewCaseTensor({2, 2, 2});
    XTensor tUser;

    t->SetZeroAll();
    _SelectRange(s, t, 2, 1, 3);
    tUser = SelectRange(*s, 2, 1, 3);
    const bool ok = Matches(*t, answer, EXACTLY) && Matches(tUser, answer, EXACTLY);

    delete s;
    delete t;
    return ok;
}

bool TestSelect()
{
    return RunTestGroup("[TEST Select] generate a tensor with seleccted data in range[low,high] along the "
                        "given dimension \n",
                        {{1, TestSelect1}});
}

} // namespace vek
