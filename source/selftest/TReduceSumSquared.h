/* The self-test group of the sum of squares along a dimension around a shift. */
#ifndef PLOVIK_TREDUCESUMSQUARED_H
#define PLOVIK_TREDUCESUMSQUARED_H

namespace vek {

bool TestReduceSumSquared();
bool TestReduceSumSquared1();
bool TestReduceSumSquared2();

} // namespace vek

#endif
