#include "XUtility.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "XGlobal.h"
#include "XList.h"
#include "XMemHost.h"

namespace vek {

namespace {

[[noreturn]] void DeviceError(const char* file, int line)
{
    ReportFailure(file, line, "Please specify USE_CUDA and recompile the code!");
}

#define VEK_DEVICE_ERROR() DeviceError(__FILE__, __LINE__)

/* reads one value of type T through a pointer on device devID */
template <typename T>
T ReadValue(int devID, void* value)
{
    VEK_CHECK(value != NULL, "Empty pointer");
    if (devID < 0)
        return *static_cast<T*>(value);
    T v;
    XMemCopy(&v, -1, value, devID, sizeof(T));
    return v;
}

/* writes one value of type T through a pointer on device devID; false for NULL */
template <typename T>
bool WriteValue(int devID, void* p, T value)
{
    if (p == NULL)
        return false;
    if (devID < 0)
        *static_cast<T*>(p) = value;
    else
        XMemCopy(p, devID, &value, -1, sizeof(T));
    return true;
}

/* a new heap string holding the first length characters of s */
char* CopyString(const char* s, size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, s, length);
    copy[length] = '\0';
    return copy;
}

/* the index entry n items away from index, which is NULL without an index array */
inline int* IndexStep(int* index, ptrdiff_t n)
{
    return index != nullptr ? index + n : nullptr;
}

/* ranges the quicksort keeps for later; smaller parts go first, so log2(num) < 62 are ever held */
const int SORT_STACK_SIZE = 62;

/* ranges of at most this many items are selection-sorted */
const ptrdiff_t SHORT_SORT_SIZE = 8;

} // namespace

void* XMemAlloc(int devID, size_t size)
{
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    return XHostBlocks::Host().Alloc(size);
}

void* XMemAllocOnDev(int devID, size_t size)
{
    return XMemAlloc(devID, size);
}

void XMemFree(int devID, void* p)
{
    if (p == nullptr)
        return;
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    XHostBlocks::Host().Free(p);
}

void XMemFreeOnDev(int devID, void* p)
{
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    XHostBlocks::Host().Free(p);
}

void XMemCopy(void* t, int devIDT, const void* s, int devIDS, size_t size)
{
    if (t == s)
        return;
    if (devIDT >= 0 || devIDS >= 0)
        VEK_DEVICE_ERROR();
    if (size > 0)
        std::memmove(t, s, size); /* overlapping ranges stay correct */
}

void XMemCopyAsync(void* t, int devIDT, void* s, int devIDS, size_t size, void* stream, int streamDevID)
{
    XMemCopy(t, devIDT, s, devIDS, size);
}

void XMemCopy2D(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS, size_t mSize,
                int n)
{
    if (t == s)
        return;
    if (devIDT >= 0 || devIDS >= 0)
        VEK_DEVICE_ERROR();
    char* tp = static_cast<char*>(t);
    const char* sp = static_cast<const char*>(s);
    for (int i = 0; i < n; i++)
        std::memmove(tp + (size_t)i * tPitch, sp + (size_t)i * sPitch, mSize);
}

void XMemCopy2DAsync(void* t, size_t tPitch, int devIDT, const void* s, size_t sPitch, int devIDS,
                     size_t mSize, int n, XStream* stream)
{
    XMemCopy2D(t, tPitch, devIDT, s, sPitch, devIDS, mSize, n);
}

void XMemSet(int devID, void* p, int value, size_t size)
{
    if (devID >= 0)
        VEK_DEVICE_ERROR();
    if (size > 0)
        std::memset(p, value, size);
}

void XMemSet(void* p, int value, size_t size)
{
    if (size > 0)
        std::memset(p, value, size);
}

float ToCPU(int devID, void* value)
{
    return ReadValue<float>(devID, value);
}

int ToCPUInt(int devID, void* value)
{
    return ReadValue<int>(devID, value);
}

bool SetToDevice(int devID, void* p, float value)
{
    return WriteValue<float>(devID, p, value);
}

bool SetToDeviceInt(int devID, void* p, int value)
{
    return WriteValue<int>(devID, p, value);
}

void XSwapForSort(char* a, char* b, int* indexA, int* indexB, int width)
{
    if (a == b)
        return;

    if (width == (int)sizeof(uint32_t)) {
        uint32_t x, y;
        std::memcpy(&x, a, sizeof(x));
        std::memcpy(&y, b, sizeof(y));
        std::memcpy(a, &y, sizeof(y));
        std::memcpy(b, &x, sizeof(x));
    }
    else {
        for (int i = 0; i < width; i++) {
            char c = a[i];
            a[i] = b[i];
            b[i] = c;
        }
    }

    if (indexA != indexB) {
        int k = *indexA;
        *indexA = *indexB;
        *indexB = k;
    }
}

void XShortSort(char* lo, char* hi, int* indexLo, int* indexHi, int width, int stride,
                int (*comp)(const void*, const void*))
{
    const ptrdiff_t step = (ptrdiff_t)stride * width;

    /* move the item that sorts last to hi, then shrink the range */
    while (hi > lo) {
        char* max = lo;
        int* indexMax = indexLo;
        char* p = lo;
        int* indexP = indexLo;
        while (p < hi) {
            p += step;
            indexP = IndexStep(indexP, stride);
            if (comp(p, max) > 0) {
                max = p;
                indexMax = indexP;
            }
        }
        XSwapForSort(max, hi, indexMax, indexHi, width);
        hi -= step;
        indexHi = IndexStep(indexHi, -stride);
    }
}

void XQSort(void* data, void* index, int num, int width, int stride, int (*comp)(const void*, const void*))
{
    if (num <= 1 || width == 0)
        return;

    /* items are addressed by their position k: data + k*stride*width, index + k*stride */
    char* const base = static_cast<char*>(data);
    int* const indexBase = static_cast<int*>(index);
    const ptrdiff_t step = (ptrdiff_t)stride * width;
    auto item = [&](ptrdiff_t k) { return base + k * step; };
    auto entry = [&](ptrdiff_t k) { return IndexStep(indexBase, k * stride); };
    auto cmp = [&](ptrdiff_t i, ptrdiff_t j) { return comp(item(i), item(j)); };
    auto swap = [&](ptrdiff_t i, ptrdiff_t j) { XSwapForSort(item(i), item(j), entry(i), entry(j), width); };

    ptrdiff_t loStack[SORT_STACK_SIZE];
    ptrdiff_t hiStack[SORT_STACK_SIZE];
    int top = 0;
    ptrdiff_t lo = 0;
    ptrdiff_t hi = num - 1;

    for (;;) {
        const ptrdiff_t size = hi - lo + 1;
        bool goOn = false; /* a part of this range is sorted next */

        if (size <= SHORT_SORT_SIZE) {
            XShortSort(item(lo), item(hi), entry(lo), entry(hi), width, stride, comp);
        }
        else {
            /* the median of the first, middle and last items is the pivot */
            ptrdiff_t mid = lo + size / 2;
            if (cmp(lo, mid) > 0)
                swap(lo, mid);
            if (cmp(lo, hi) > 0)
                swap(lo, hi);
            if (cmp(mid, hi) > 0)
                swap(mid, hi);

            /* partition: items that do not sort after the pivot go left */
            ptrdiff_t loguy = lo;
            ptrdiff_t higuy = hi;
            for (;;) {
                if (mid > loguy) {
                    do {
                        loguy++;
                    } while (loguy < mid && cmp(loguy, mid) <= 0);
                }
                if (mid <= loguy) {
                    do {
                        loguy++;
                    } while (loguy <= hi && cmp(loguy, mid) <= 0);
                }
                do {
                    higuy--;
                } while (higuy > mid && cmp(higuy, mid) > 0);

                if (higuy < loguy)
                    break;

                swap(loguy, higuy);
                if (mid == higuy)
                    mid = loguy;
            }

            /* leave out the items equal to the pivot */
            higuy++;
            if (mid < higuy) {
                do {
                    higuy--;
                } while (higuy > mid && cmp(higuy, mid) == 0);
            }
            if (mid >= higuy) {
                do {
                    higuy--;
                } while (higuy > lo && cmp(higuy, mid) == 0);
            }

            /* keep the larger part for later and go on with the smaller one */
            if (higuy - lo < hi - loguy) {
                if (loguy < hi) {
                    loStack[top] = loguy;
                    hiStack[top] = hi;
                    top++;
                }
                if (lo < higuy) {
                    hi = higuy;
                    goOn = true;
                }
            }
            else {
                if (lo < higuy) {
                    loStack[top] = lo;
                    hiStack[top] = higuy;
                    top++;
                }
                if (loguy < hi) {
                    lo = loguy;
                    goOn = true;
                }
            }
        }

        if (goOn)
            continue;
        if (top == 0)
            return;
        top--;
        lo = loStack[top];
        hi = hiStack[top];
    }
}

int CompXFloat(const void* a, const void* b)
{
    const float x = *static_cast<const float*>(a);
    const float y = *static_cast<const float*>(b);
    if (x > y)
        return -1;
    if (x == y)
        return 0;
    return 1;
}

double GetClockSec()
{
    struct timeval now;
    gettimeofday(&now, NULL);
    return ((double)now.tv_sec * 1000000.0 + (double)now.tv_usec) / 1000000.0;
}

double GetClock()
{
    return GetClockSec() * 1000.0;
}

void XSleep(int sleepTime)
{
    /* whole seconds only; a negative time must not become a huge unsigned count */
    const int seconds = sleepTime / 1000;
    if (seconds > 0)
        sleep((unsigned int)seconds);
}

unsigned int GetNextPower2(unsigned int n)
{
    if (n == 0)
        return 1;
    if ((n & (n - 1)) == 0)
        return n;

    /* doubling past 2^31 would wrap to 0 and never end */
    VEK_CHECK(n < 0x80000000u, "No power of two above the number fits in 32 bits!");
    unsigned int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool IsNAN(float x)
{
    return x != x;
}

bool IsNAN(double x)
{
    return x != x;
}

bool IsINF(float x)
{
    return !IsNAN(x) && IsNAN(x - x);
}

bool IsINF(double x)
{
    return !IsNAN(x) && IsNAN(x - x);
}

bool IsFloatValid(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof(b));
    return (b & 0x7F800000u) != 0x7F800000u;
}

namespace {

/* eight words, handled by plain integer operations on each */
typedef uint32_t Words8 __attribute__((vector_size(32)));

} // namespace

bool AreFloatsValid(const float* d, size_t num)
{
    /* an exponent of all ones, and no other, carries into the sign bit when its lowest bit is
     * added; the carries of eight words a step are or-ed, so the pass needs no branch */
    const char* bytes = reinterpret_cast<const char*>(d);
    Words8 carries = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    for (; i + 8 <= num; i += 8) {
        Words8 w;
        std::memcpy(&w, bytes + i * sizeof(float), sizeof(w));
        carries |= (w & 0x7F800000U) + 0x00800000U;
    }
    uint32_t carry = 0;
    for (int k = 0; k < 8; k++)
        carry |= carries[k];
    for (; i < num; i++) {
        uint32_t w;
        std::memcpy(&w, bytes + i * sizeof(float), sizeof(w));
        carry |= (w & 0x7F800000U) + 0x00800000U;
    }
    return (carry & 0x80000000U) == 0;
}

float GetFirstDigitNum(float x)
{
    if (x == 0)
        return 0;
    if (x < 0)
        x = -x;
    /* the loops below would never end for infinity, nor say anything about NaN */
    if (!IsFloatValid(x))
        return x;
    if (x == 1)
        return 1;

    float base = 1;
    float b = x;
    if (x > 1) {
        do {
            b = b / 10;
            base = base * 10;
        } while (b > 1);
        base = base / 10;
    }
    else {
        do {
            b = b * 10;
            base = base / 10;
        } while (b < 1);
    }

    /* a tiny x can take base down to 0; the quotient is then no digit */
    const float q = x / base;
    const int d = q < 2147483648.0f ? (int)q : 0;
    return d > 0 ? base * d : base;
}

char* GetNextWord(char* line)
{
    if (line == NULL)
        return NULL;
    while (*line == ' ' || *line == '\t')
        line++;
    if (*line == '\0' || *line == '\n' || *line == '\r')
        return NULL;
    return line;
}

void ToLowercase(char* s)
{
    if (s == NULL)
        return;
    for (; *s != '\0'; s++) {
        if (*s >= 'A' && *s <= 'Z')
            *s = (char)(*s - 'A' + 'a');
    }
}

int SplitALine(char* line, const char* separator, XList* list)
{
    list->Clear();

    if (line == NULL || separator == NULL || *line == '\0')
        return 0;

    const size_t sepLength = std::strlen(separator);
    if (sepLength == 0) {
        list->Add(CopyString(line, std::strlen(line)));
        return list->count;
    }

    const char* p = line;
    for (;;) {
        const char* q = std::strstr(p, separator);
        if (q == NULL) {
            list->Add(CopyString(p, std::strlen(p)));
            break;
        }
        list->Add(CopyString(p, (size_t)(q - p)));
        p = q + sepLength;
    }
    return list->count;
}

} // namespace vek
