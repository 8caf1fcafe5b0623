/* The self-test group of the clipping to [-1, 1]. */
#ifndef PLOVIK_TCLIP_H
#define PLOVIK_TCLIP_H

namespace vek {

bool TestClip();
bool TestClip1();

} // namespace vek

#endif
