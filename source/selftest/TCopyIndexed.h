/* The self-test group of the indexed copy of slices along a dimension. */
#ifndef PLOVIK_TCOPYINDEXED_H
#define PLOVIK_TCOPYINDEXED_H

namespace vek {

bool TestCopyIndexed();
bool TestCopyIndexed1();
bool TestCopyIndexed2();
bool TestCopyIndexed3();
bool TestCopyIndexed4();
bool TestCopyIndexed5();

} // namespace vek

#endif
