/* The self-test group of the maximum along a dimension. */
#ifndef PLOVIK_TREDUCEMAX_H
#define PLOVIK_TREDUCEMAX_H

namespace vek {

bool TestReduceMax();
bool TestReduceMax1();

} // namespace vek

#endif
