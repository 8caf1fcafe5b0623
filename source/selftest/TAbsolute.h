/* The self-test group of the absolute value. */
#ifndef PLOVIK_TABSOLUTE_H
#define PLOVIK_TABSOLUTE_H

namespace vek {

bool TestAbsolute();
bool TestAbsolute1();

} // namespace vek

#endif
