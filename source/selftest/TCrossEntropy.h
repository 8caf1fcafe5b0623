/* The self-test group of cross entropy: losses only, no derivative. */
#ifndef PLOVIK_TCROSSENTROPY_H
#define PLOVIK_TCROSSENTROPY_H

namespace vek {

bool TestCrossEntropy();
bool TestCrossEntropy1();
bool TestCrossEntropy2();
bool TestCrossEntropy3();
bool TestCrossEntropy4();

} // namespace vek

#endif
