/* The self-test group of softmax, and the backward case that the function groups share. */
#ifndef PLOVIK_TSOFTMAX_H
#define PLOVIK_TSOFTMAX_H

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

bool TestSoftmax();
bool TestSoftmax1();
bool TestSoftmax2();

} // namespace vek

#endif
