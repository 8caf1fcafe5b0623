/* The self-test group of softmax. */
#ifndef PLOVIK_TSOFTMAX_H
#define PLOVIK_TSOFTMAX_H

namespace vek {

bool TestSoftmax();
bool TestSoftmax1();
bool TestSoftmax2();

} // namespace vek

#endif
