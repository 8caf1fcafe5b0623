/* The self-test group of the tangent. */
#ifndef PLOVIK_TTAN_H
#define PLOVIK_TTAN_H

namespace vek {

bool TestTan();
bool TestTan1();

} // namespace vek

#endif
