/* The self-test group of the hard tanh. */
#ifndef PLOVIK_THARDTANH_H
#define PLOVIK_THARDTANH_H

namespace vek {

bool TestHardTanH();
bool TestHardTanH1();
bool TestHardTanH2();

} // namespace vek

#endif
