/* The self-test group of the rounding; its one case checks nothing. */
#ifndef PLOVIK_TROUND_H
#define PLOVIK_TROUND_H

namespace vek {

bool TestRound();
bool TestRound1();

} // namespace vek

#endif
