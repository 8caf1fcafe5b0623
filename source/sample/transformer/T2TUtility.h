/* The options of the Transformer sample.
 *
 * Every class of the sample reads the options it needs itself, by key, from the
 * whole argument vector (program name included). The key is "-" followed by the
 * name. For the int, float and string readers the argument after a match is the
 * value, whatever it looks like; a key in the last position has no value and is
 * ignored; every match overwrites the destination, so the last one wins; without
 * a match the destination gets the default. The boolean reader is true when the
 * key appears anywhere (the last position included) and has no way to be switched
 * off. No reader checks anything: a non-numeric value converts to 0.
 */
#ifndef PLOVIK_T2TUTILITY_H
#define PLOVIK_T2TUTILITY_H

#include <string>

namespace transformer {

/* strtol of the value, base 10 */
void LoadParamInt(int argc, char** argv, const char* name, int* p, int defaultP);
/* strtod of the value, converted to float */
void LoadParamFloat(int argc, char** argv, const char* name, float* p, float defaultP);
/* the value copied whole; a std::string holds a value of any length */
void LoadParamString(int argc, char** argv, const char* name, std::string* p, const char* defaultP);
/* true when the key is present */
void LoadParamBool(int argc, char** argv, const char* name, bool* p, bool defaultP);

/* the sizes and counts of the command line, each checked where it is given (the last
 * occurrence, the one the readers take): a value must be a whole decimal number in the
 * range of int, and -fnnh at least 2 (a feed-forward layer of one hidden unit has a bias
 * of size 1, which the sum with the product cannot place), -maxlen, -sbatch, -wbatch,
 * -nepoch, -nstep and -updatestep at least 1, -nwarmup at least 0. The other sizes (-nlayer, -d,
 * -nhead, -vsize, -vsizetgt, -memsize, -bufsize) keep the range checks of the classes
 * that use them. A failure stops naming the option. */
void CheckSizeOptions(int argc, char** argv);

/* a probability option (-dropout, -dropoutatt, -dropoutfnn): at least 0 and below 1 */
void CheckProbability(float p, const char* name);

/* echoes the options to standard error: "args:", then " -key=value" for an option
 * followed by an argument that does not start with '-', " -key=yes" otherwise, then
 * a blank line; an argument whose second character is one of 1 to 9 is a negative
 * number, not an option */
void ShowParams(int argc, char** argv);

} // namespace transformer

#endif
