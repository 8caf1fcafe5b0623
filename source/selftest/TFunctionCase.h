/* The backward case of the function groups (softmax, log-softmax and the activations). */
#ifndef PLOVIK_TFUNCTIONCASE_H
#define PLOVIK_TFUNCTIONCASE_H

#include <functional>

#include "TCase.h"

namespace vek {

/* A backward case: x, y, gold, dedy and dedx of one shape, x and gold from the arrays, the
   others zeroed; the forward form into y, then the backward form; compared within 1e-4 in
   this order and as far as given: y, dedx, dedy. */
struct BackwardCase {
    Shape shape;
    const float* x;
    const float* gold;
    const float* yAnswer;
    const float* dedxAnswer;
    /* NULL: dedy is not compared */
    const float* dedyAnswer;
    std::function<void(XTensor* x, XTensor* y)> forward;
    std::function<void(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx)> backward;
};

bool CheckBackwardCase(const BackwardCase& c);

} // namespace vek

#endif
