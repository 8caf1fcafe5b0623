/* The self-test group of the exponent. */
#ifndef PLOVIK_TEXP_H
#define PLOVIK_TEXP_H

namespace vek {

bool TestExp();
bool TestExp1();

} // namespace vek

#endif
