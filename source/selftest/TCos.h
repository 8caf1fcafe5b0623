/* The self-test group of the cosine. */
#ifndef PLOVIK_TCOS_H
#define PLOVIK_TCOS_H

namespace vek {

bool TestCos();
bool TestCos1();

} // namespace vek

#endif
