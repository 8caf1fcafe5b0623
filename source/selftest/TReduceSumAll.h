/* The self-test group of the sum of all elements. */
#ifndef PLOVIK_TREDUCESUMALL_H
#define PLOVIK_TREDUCESUMALL_H

namespace vek {

bool TestReduceSumAll();
bool TestReduceSumAll1();

} // namespace vek

#endif
