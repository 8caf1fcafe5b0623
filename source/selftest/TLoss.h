/* The self-test group of the slice losses. */
#ifndef PLOVIK_TLOSS_H
#define PLOVIK_TLOSS_H

namespace vek {

bool TestLoss();
bool TestLoss1();
bool TestLoss2();
bool TestLoss3();

} // namespace vek

#endif
