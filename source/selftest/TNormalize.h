/* The self-test group of the normalisation with a given mean and variance. */
#ifndef PLOVIK_TNORMALIZE_H
#define PLOVIK_TNORMALIZE_H

namespace vek {

bool TestNormalize();
bool TestNormalize1();

} // namespace vek

#endif
