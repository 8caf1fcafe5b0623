/* The self-test group of the mean along a dimension. */
#ifndef PLOVIK_TREDUCEMEAN_H
#define PLOVIK_TREDUCEMEAN_H

namespace vek {

bool TestReduceMean();
bool TestReduceMean1();

} // namespace vek

#endif
