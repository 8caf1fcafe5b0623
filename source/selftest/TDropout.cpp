#include "TDropout.h"

#include <cstdio>

#include "../tensor/core/getandset/SetData.h"
#include "../tensor/function/Dropout.h"
#include "TGroup.h"

namespace vek {

namespace {

int CountZeros(const XTensor& t)
{
    const float* d = static_cast<const float*>(t.data);
    int zeros = 0;
    for (int i = 0; i < t.unitNum; i++) {
        if (d[i] == 0.0F)
            zeros++;
    }
    return zeros;
}

} // namespace

/* the seeded form along the last dimension and the graph form with a full mask over
   120,000 ones; the counts of dropped elements go to standard output whatever the
   verbosity, and the case passes whatever they are */
bool TestDropout1()
{
    const int dims[3] = {40, 50, 60};
    const float dropProb = 0.2F;
    XTensor* x = NewTensor(3, dims, X_FLOAT, 1.0F, -1, NULL);
    XTensor* y = NewTensor(3, dims, X_FLOAT, 1.0F, -1, NULL);
    _SetDataFixedFloat(x, 1.0F);
    y->SetZeroAll();

    _Dropout(x, y, 20, dropProb, -1);
    XTensor yUser;
    yUser = Dropout(*x, dropProb, -1, -1);

    printf("CPU Test:\n");
    printf("In tensor y, there are %d units.\n", y->unitNum);
    printf("There are %d zero units by Dropout layer with probability %.2f.\n", CountZeros(*y), dropProb);
    printf("In tensor yUser, there are %d units.\n", yUser.unitNum);
    printf("There are %d zero units by Dropout layer with default probability %.2f.\n", CountZeros(yUser),
           dropProb);

    delete x;
    delete y;
    return true;
}

/* the seeded form and its backward form with the same seed; nothing is compared */
bool TestDropout2()
{
    const int dims[2] = {4, 5};
    XTensor* x = NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
    XTensor* y = NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
    XTensor* dedx = NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
    XTensor* dedy = NewTensor(2, dims, X_FLOAT, 1.0F, -1, NULL);
    _SetDataFixedFloat(x, 1.0F);
    y->SetZeroAll();
    dedx->SetZeroAll();
    _SetDataFixedFloat(dedy, 1.5F);

    _Dropout(x, y, 1, 0.5F, -1);
    _DropoutBackward(y, x, dedy, dedx, 1, 0.5F, -1);

    delete x;
    delete y;
    delete dedx;
    delete dedy;
    return true;
}

bool TestDropout()
{
    return RunTestGroup("[TEST DROPOUT] dropout function and its backward computation \n",
                        {{1, TestDropout1}, {2, TestDropout2}});
}

} // namespace vek
