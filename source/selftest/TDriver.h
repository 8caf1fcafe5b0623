/* The self-test driver: runs every test group of the library and writes the overall verdict. */
#ifndef PLOVIK_TDRIVER_H
#define PLOVIK_TDRIVER_H

namespace vek {

/* runs the groups in their fixed order, each whatever the earlier ones returned; writes
   "OK! Everything is good!" and returns true when every group passed, otherwise writes
   "Something goes wrong! Please check the code!" and returns false */
bool Test();

} // namespace vek

#endif
