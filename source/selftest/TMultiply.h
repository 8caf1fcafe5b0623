/* The self-test group of the element-wise product. */
#ifndef PLOVIK_TMULTIPLY_H
#define PLOVIK_TMULTIPLY_H

namespace vek {

bool TestMultiply();
bool TestMultiply1();

} // namespace vek

#endif
