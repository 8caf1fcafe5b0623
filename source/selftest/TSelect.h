/* The self-test group of the range selection along one dimension. */
#ifndef PLOVIK_TSELECT_H
#define PLOVIK_TSELECT_H

namespace vek {

bool TestSelect();
bool TestSelect1();

} // namespace vek

#endif
