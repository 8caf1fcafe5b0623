/* The self-test group of the value copy. */
#ifndef PLOVIK_TCOPYVALUES_H
#define PLOVIK_TCOPYVALUES_H

namespace vek {

bool TestCopyValues();
bool TestCopyValues1();

} // namespace vek

#endif
