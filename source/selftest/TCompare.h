/* The self-test group of the comparison with 1 (1 where equal, else 0). */
#ifndef PLOVIK_TCOMPARE_H
#define PLOVIK_TCOMPARE_H

namespace vek {

bool TestCompare();
bool TestCompare1();

} // namespace vek

#endif
