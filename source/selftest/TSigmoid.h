/* The self-test group of the sigmoid. */
#ifndef PLOVIK_TSIGMOID_H
#define PLOVIK_TSIGMOID_H

namespace vek {

bool TestSigmoid();
bool TestSigmoid1();
bool TestSigmoid2();

} // namespace vek

#endif
