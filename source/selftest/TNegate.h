/* The self-test group of the negation. */
#ifndef PLOVIK_TNEGATE_H
#define PLOVIK_TNEGATE_H

namespace vek {

bool TestNegate();
bool TestNegate1();
bool TestNegate2();

} // namespace vek

#endif
