/*
 * Runs a forward and a backward function on tensors that are created and deleted here, so the
 * callbacks must not delete them.
 */
#include "TFunctionCase.h"

namespace vek {

bool CheckBackwardCase(const BackwardCase& c)
{
    XTensor* x = NewCaseTensor(c.shape, c.x);
    XTensor* gold = NewCaseTensor(c.shape, c.gold);
    XTensor* y = NewCaseTensor(c.shape);
    XTensor* dedy = NewCaseTensor(c.shape);
    XTensor* dedx = NewCaseTensor(c.shape);
    y->SetZeroAll();
    dedy->SetZeroAll();
    dedx->SetZeroAll();

    // The forward call must come first, because its result y is passed to the backward call.
    c.forward(x, y);
    c.backward(gold, y, x, dedy, dedx);
    const Comparison within = Within(1e-4F);
    bool ok = Matches(*y, c.yAnswer, within);
    ok = ok && Matches(*dedx, c.dedxAnswer, within);
    ok = ok && (c.dedyAnswer == nullptr || Matches(*dedy, c.dedyAnswer, within));

    delete x;
    delete gold;
    delete y;
    delete dedy;
    delete dedx;
    return ok;
}

} // namespace vek
