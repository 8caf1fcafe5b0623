/* The self-test group of the element type conversion. */
#ifndef PLOVIK_TCONVERTDATATYPE_H
#define PLOVIK_TCONVERTDATATYPE_H

namespace vek {

bool TestConvertDataType();
bool TestConvertDataType1();
bool TestConvertDataType2();
bool TestConvertDataType3();

} // namespace vek

#endif
