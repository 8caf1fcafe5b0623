/* The self-test group of the split of a tensor into a tensor and into a list of tensors. */
#ifndef PLOVIK_TSPLIT_H
#define PLOVIK_TSPLIT_H

namespace vek {

bool TestSplit();
bool TestSplit1();
bool TestSplit2();
bool TestSplit3();

} // namespace vek

#endif
