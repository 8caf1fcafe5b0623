/* The self-test group of the spreads, the way back of gather and of the indexed copy;
   the suite does not run it, and the group does not call its case 2. */
#ifndef PLOVIK_TSPREAD_H
#define PLOVIK_TSPREAD_H

namespace vek {

bool TestSpread();
bool TestSpread1();
bool TestSpread2();

} // namespace vek

#endif
