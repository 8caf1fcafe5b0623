/* The self-test group of the identity function. */
#ifndef PLOVIK_TIDENTITY_H
#define PLOVIK_TIDENTITY_H

namespace vek {

bool TestIdentity();
bool TestIdentity1();
bool TestIdentity2();

} // namespace vek

#endif
