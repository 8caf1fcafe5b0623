/* The self-test group of the top-k along a dimension; the suite does not run it. */
#ifndef PLOVIK_TTOPK_H
#define PLOVIK_TTOPK_H

namespace vek {

bool TestTopK();
bool TestTopK1();
bool TestTopK2();

} // namespace vek

#endif
