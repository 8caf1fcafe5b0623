/* The self-test group of the rectifier. */
#ifndef PLOVIK_TRECTIFY_H
#define PLOVIK_TRECTIFY_H

namespace vek {

bool TestRectify();
bool TestRectify1();
bool TestRectify2();

} // namespace vek

#endif
