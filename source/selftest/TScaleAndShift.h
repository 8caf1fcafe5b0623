/* The self-test group of the scale-and-shift b = a * scale + shift. */
#ifndef PLOVIK_TSCALEANDSHIFT_H
#define PLOVIK_TSCALEANDSHIFT_H

namespace vek {

bool TestScaleAndShift();
bool TestScaleAndShift1();

} // namespace vek

#endif
