/* Numbers of the tensor text format, written and read exactly as the C library's
 * "%e" and "%d" conversions do in the C locale, only faster.
 *
 * FormatFloatE gives the bytes of printf's "%e" for the float promoted to double
 * (seven significant digits, correctly rounded with ties to even; "inf", "-inf",
 * "nan", "-nan"). ScanFloatE reads what fscanf's "%e" reads into a float: the same
 * characters are consumed and the same value is stored. */
#ifndef PLOVIK_XTEXTNUMBER_H
#define PLOVIK_XTEXTNUMBER_H

#include <cstdio>

namespace vek {

/* room that FormatFloatE and FormatInt need, terminating zero included */
constexpr int MAX_NUMBER_TEXT = 16;

/* writes v as "%e" and a terminating zero; returns the number of characters before it */
int FormatFloatE(float v, char* out);

/* writes v as "%d" and a terminating zero; returns the number of characters before it */
int FormatInt(int v, char* out);

/* reads the next value as fscanf(file, "%e", value) does; false when fscanf would store
 * nothing (no number, or the end of the file) */
bool ScanFloatE(FILE* file, float* value);

/* reads the next value as "%d"; false when there is no number or it does not fit an int */
bool ScanInt(FILE* file, int* value);

} // namespace vek

#endif
