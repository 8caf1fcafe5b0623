/* The self-test group of dropout: its cases print counts and compare nothing. */
#ifndef PLOVIK_TDROPOUT_H
#define PLOVIK_TDROPOUT_H

namespace vek {

bool TestDropout();
bool TestDropout1();
bool TestDropout2();

} // namespace vek

#endif
