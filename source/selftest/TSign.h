/* The self-test group of the sign. */
#ifndef PLOVIK_TSIGN_H
#define PLOVIK_TSIGN_H

namespace vek {

bool TestSign();
bool TestSign1();

} // namespace vek

#endif
