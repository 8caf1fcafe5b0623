/* The self-test group of the element-wise division. */
#ifndef PLOVIK_TDIV_H
#define PLOVIK_TDIV_H

namespace vek {

bool TestDiv();
bool TestDiv1();

} // namespace vek

#endif
