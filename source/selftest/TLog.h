/* The self-test group of the natural logarithm. */
#ifndef PLOVIK_TLOG_H
#define PLOVIK_TLOG_H

namespace vek {

bool TestLog();
bool TestLog1();

} // namespace vek

#endif
