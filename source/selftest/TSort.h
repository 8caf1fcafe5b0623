/* The self-test group of the sort along a dimension. */
#ifndef PLOVIK_TSORT_H
#define PLOVIK_TSORT_H

namespace vek {

bool TestSort();
bool TestSort1();
bool TestSort2();

} // namespace vek

#endif
