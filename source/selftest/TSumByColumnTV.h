/* The self-test group of the sum of a tensor and a column vector, column by column. */
#ifndef PLOVIK_TSUMBYCOLUMNTV_H
#define PLOVIK_TSUMBYCOLUMNTV_H

namespace vek {

bool TestSumByColumnTV();
bool TestSumByColumnTV1();

} // namespace vek

#endif
