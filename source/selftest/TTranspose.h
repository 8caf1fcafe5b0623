/* The self-test group of the transposition of two dimensions. */
#ifndef PLOVIK_TTRANSPOSE_H
#define PLOVIK_TTRANSPOSE_H

namespace vek {

bool TestTranspose();
bool TestTranspose1();
bool TestTranspose2();

} // namespace vek

#endif
