/* The self-test group of the concatenation of a list of tensors or of two tensors. */
#ifndef PLOVIK_TCONCATENATE_H
#define PLOVIK_TCONCATENATE_H

namespace vek {

bool TestConcatenate();
bool TestConcatenate1();
bool TestConcatenate2();
bool TestConcatenate3();
bool TestConcatenate4();

} // namespace vek

#endif
