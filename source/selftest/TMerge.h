/* The self-test group of the merge of one tensor and of a list of tensors. */
#ifndef PLOVIK_TMERGE_H
#define PLOVIK_TMERGE_H

namespace vek {

bool TestMerge();
bool TestMerge1();
bool TestMerge2();
bool TestMerge3();
bool TestMerge4();

} // namespace vek

#endif
