/* The self-test group of the data-setting methods and fills. */
#ifndef PLOVIK_TSETDATA_H
#define PLOVIK_TSETDATA_H

namespace vek {

bool TestSetData();
bool TestSetData1();
bool TestSetData2();
bool TestSetData3();
bool TestSetData4();
bool TestSetData5();

} // namespace vek

#endif
