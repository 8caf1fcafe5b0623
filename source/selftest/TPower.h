/* The self-test group of the power. */
#ifndef PLOVIK_TPOWER_H
#define PLOVIK_TPOWER_H

namespace vek {

bool TestPower();
bool TestPower1();
bool TestPower2();
bool TestPower3();

} // namespace vek

#endif
