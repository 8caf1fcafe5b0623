/* The self-test group of the variance along a dimension around a mean. */
#ifndef PLOVIK_TREDUCEVARIANCE_H
#define PLOVIK_TREDUCEVARIANCE_H

namespace vek {

bool TestReduceVariance();
bool TestReduceVariance1();

} // namespace vek

#endif
