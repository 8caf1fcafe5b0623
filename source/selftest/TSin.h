/* The self-test group of the sine. */
#ifndef PLOVIK_TSIN_H
#define PLOVIK_TSIN_H

namespace vek {

bool TestSin();
bool TestSin1();

} // namespace vek

#endif
