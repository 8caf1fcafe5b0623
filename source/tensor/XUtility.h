/* Device-aware memory primitives and small utilities: single values through a
 * device pointer, the strided quicksort with an index array, clocks, and small
 * number and string routines.
 * A device id below 0 is the CPU; the library has no accelerator support, so
 * any other device id stops the process. */
#ifndef PLOVIK_XUTILITY_H
#define PLOVIK_XUTILITY_H

#include <cstddef>

namespace vek {

class XList;
class XStream;

/* host blocks start on a 64-byte boundary; they are given back with XMemFree or XMemFreeOnDev */
void* XMemAlloc(int devID, size_t size);
void* XMemAllocOnDev(int devID, size_t size);
void XMemFree(int devID, void* p);
void XMemFreeOnDev(int devID, void* p);
void XMemCopy(void* t, int devIDT, const void* s, int devIDS, size_t size);
void XMemCopyAsync(void* t, int devIDT, void* s, int devIDS, size_t size, void* stream, int streamDevID);
void XMemCopy2D(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS, size_t mSize,
                int n);
void XMemCopy2DAsync(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS,
                     size_t mSize, int n, XStream* stream);
void XMemSet(int devID, void* p, int value, size_t size);
void XMemSet(void* p, int value, size_t size);

/* one float or int read through a pointer on a device; NULL stops the process */
float ToCPU(int devID, void* value);
int ToCPUInt(int devID, void* value);

/* one float or int written through a pointer on a device; false for NULL */
bool SetToDevice(int devID, void* p, float value);
bool SetToDeviceInt(int devID, void* p, int value);

/* Sorts num items in place by comp, without recursion or allocation. Item k is
   width bytes at data + k*stride*width; when index is not NULL, its int entry
   k*stride moves with item k. Equal items are not kept in their order. */
void XQSort(void* data, void* index, int num, int width, int stride, int (*comp)(const void*, const void*));

/* selection sort of the items lo..hi (inclusive) and their index entries */
void XShortSort(char* lo, char* hi, int* indexLo, int* indexHi, int width, int stride,
                int (*comp)(const void*, const void*));

/* swaps two items of width bytes and, when the pointers differ, their index entries */
void XSwapForSort(char* a, char* b, int* indexA, int* indexB, int width);

/* float comparison of a descending sort: -1 when *a > *b, 0 when equal, else 1 (NaN too) */
int CompXFloat(const void* a, const void* b);

/* wall-clock time of day in seconds and in milliseconds */
double GetClockSec();
double GetClock();

/* sleeps sleepTime/1000 whole seconds (below 1000 milliseconds: no sleep) */
void XSleep(int sleepTime);

/* the smallest power of two >= n (1 for 0); n above 2^31 stops the process */
unsigned int GetNextPower2(unsigned int n);

bool IsNAN(float x);
bool IsNAN(double x);
/* positive or negative infinity */
bool IsINF(float x);
bool IsINF(double x);
/* x is finite */
bool IsFloatValid(float x);
/* every one of the num floats at d is finite (d may be off the alignment of a float) */
bool AreFloatsValid(const float* d, size_t num);

/* the leading decimal digit of |x| times its power of ten (-345 -> 300);
   an infinite or NaN x comes back as |x| */
float GetFirstDigitNum(float x);

/* the next word of line after blanks and tabs; NULL at the end of the line */
char* GetNextWord(char* line);

/* 'A'..'Z' -> 'a'..'z' in place */
void ToLowercase(char* s);

/* Splits line at every occurrence of separator into new heap strings (empty
   ones too) and puts them in list, which is cleared first; the caller owns the
   strings. An empty separator gives one copy of the line; a NULL or empty line
   gives none. Returns the number of strings. */
int SplitALine(char* line, const char* separator, XList* list);

} // namespace vek

#endif
