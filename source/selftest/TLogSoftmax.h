/* The self-test group of log-softmax. */
#ifndef PLOVIK_TLOGSOFTMAX_H
#define PLOVIK_TLOGSOFTMAX_H

namespace vek {

bool TestLogSoftmax();
bool TestLogSoftmax1();
bool TestLogSoftmax2();
bool TestLogSoftmax3();

} // namespace vek

#endif
