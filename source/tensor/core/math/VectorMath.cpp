/*
 * Computes exp, log, sin, cos and tan over arrays, with vector code where the build, processor and
 * C library allow it and scalar loops elsewhere. Pick asks VectorWidth for the widest permitted
 * width and takes a kernel from a table indexed by shift mode and function; MapVector and the two
 * float exp functions call what it returns. The functions yielding doubles take their width from
 * the caller instead. The width limit and the fallback counter are atomics shared by all threads,
 * and the processor support is determined once, on first use.
 */
#include "VectorMath.h"

#include <atomic>
#include <cmath>
#include <cstring>

#ifdef PLOVIK_HAVE_MVEC
#include <gnu/libc-version.h>

#include "VectorMathCalls.h"
#include "VectorMathChecked.h"
#endif

namespace vek {

namespace {

// Widest vector that VectorWidth may choose, counted in elements; 0 forces the scalar loops.
std::atomic<int> widthLimit{8};

/* the plain loops the vector ones stand for */
/* the shift of the arguments: none, one for all, one per element */
enum Shift { NO_SHIFT = 0, ONE_SHIFT, EACH_SHIFT };

// SHIFT is a template constant, so its test costs nothing per element. The subtraction happens in
// float, before widening to double, exactly as in the vector blocks; doing it in double would give
// other results. shifts is read for EACH_SHIFT alone and may be null otherwise.
template <int F, int SHIFT>
void MapScalar(const float* in, float shift, const float* shifts, float* out, int64_t n)
{
    for (int64_t i = 0; i < n; i++) {
        const float x = SHIFT == NO_SHIFT ? in[i] : in[i] - (SHIFT == ONE_SHIFT ? shift : shifts[i]);
        out[i] = (float)ScalarOf<F>((double)x);
    }
}

// One signature for every shift mode lets a single table hold all kernels; each ignores the shift
// argument it does not use.
typedef void (*Kernel)(const float* in, float shift, const float* shifts, float* out, int64_t n);
std::atomic<int64_t> fallbacks{0};

#ifdef PLOVIK_HAVE_MVEC

/* the checked flags by function: [f][0] four wide, [f][1] eight wide */
constexpr bool CHECKED[VM_FUNCTION_NUM][2] = {{VEK_VM_EXP_AVX2 != 0, VEK_VM_EXP_AVX512 != 0},
                                              {VEK_VM_LOG_AVX2 != 0, VEK_VM_LOG_AVX512 != 0},
                                              {VEK_VM_SIN_AVX2 != 0, VEK_VM_SIN_AVX512 != 0},
                                              {VEK_VM_COS_AVX2 != 0, VEK_VM_COS_AVX512 != 0},
                                              {VEK_VM_TAN_AVX2 != 0, VEK_VM_TAN_AVX512 != 0}};

/* The processor features are those that pick the checked code inside the C library (its AVX2
   variants need FMA too, its AVX-512 ones DQ); the processor test is a plain one, made once,
   as the other fast kernels make it. */
struct Support {
    // Index 0 stands for four wide and 1 for eight wide. runs tells what the processor can
    // execute; usable also demands the matching library version and a checked flag.
    bool runs[2] = {false, false};
    bool usable[VM_FUNCTION_NUM][2] = {};
    Support()
    {
        runs[0] = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        runs[1] = runs[0] && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
        // The version is compared at run time because a program can be started with another glibc
        // than the one it was built against.
        const bool sameLibrary = std::strcmp(gnu_get_libc_version(), VEK_VM_LIBC_VERSION) == 0;
        for (int f = 0; f < VM_FUNCTION_NUM; f++) {
            for (int w = 0; w < 2; w++)
                usable[f][w] = sameLibrary && runs[w] && CHECKED[f][w];
        }
    }
};

const Support& GetSupport()
{
    // A local static is constructed once, even when several threads arrive together.
    static const Support support;
    return support;
}

/* Four floats: the argument in float (shifted or not), the function in double (Settled4), the
   result rounded to float; a NaN result is recomputed by the scalar function from the same argument.
   The arguments are kept aside first, as out may be in. */
template <int F, int SHIFT>
VEK_AVX2 inline void Block4(const float* in, float shift, const float* shifts, float* out)
{
    __m128 x = _mm_loadu_ps(in);
    if (SHIFT == ONE_SHIFT)
        x = _mm_sub_ps(x, _mm_set1_ps(shift));
    else if (SHIFT == EACH_SHIFT)
        x = _mm_sub_ps(x, _mm_loadu_ps(shifts));
    const __m128 r = Settled4<F>(x);
    // A NaN is unordered with itself, so each NaN lane sets one bit: results {1, NaN, 2, NaN} give
    // mask 10, and lanes 1 and 3 are recomputed.
    const int nan = _mm_movemask_ps(_mm_cmpunord_ps(r, r));
    if (nan == 0) {
        _mm_storeu_ps(out, r);
        return;
    }
    float args[4];
    _mm_storeu_ps(args, x);
    _mm_storeu_ps(out, r);
    for (int i = 0; i < 4; i++) {
        if (nan & (1 << i))
            out[i] = (float)ScalarOf<F>((double)args[i]);
    }
}

// The eight-wide twin of Block4; the mask here has eight bits. Both must treat shifts and NaN
// alike, or results would depend on the width picked.
template <int F, int SHIFT>
VEK_AVX512 inline void Block8(const float* in, float shift, const float* shifts, float* out)
{
    __m256 x = _mm256_loadu_ps(in);
    if (SHIFT == ONE_SHIFT)
        x = _mm256_sub_ps(x, _mm256_set1_ps(shift));
    else if (SHIFT == EACH_SHIFT)
        x = _mm256_sub_ps(x, _mm256_loadu_ps(shifts));
    const __m256 r = Settled8<F>(x);
    const int nan = _mm256_movemask_ps(_mm256_cmp_ps(r, r, _CMP_UNORD_Q));
    if (nan == 0) {
        _mm256_storeu_ps(out, r);
        return;
    }
    float args[8];
    _mm256_storeu_ps(args, x);
    _mm256_storeu_ps(out, r);
    for (int i = 0; i < 8; i++) {
        if (nan & (1 << i))
            out[i] = (float)ScalarOf<F>((double)args[i]);
    }
}

// With n = 10, blocks start at 0 and 4 and the last 2 floats take the padded path. Without the
// padding the final load and store would run past the arrays.
template <int F, int SHIFT>
VEK_AVX2 void Map4(const float* in, float shift, const float* shifts, float* out, int64_t n)
{
    int64_t i = 0;
    // The offset stays 0 unless there is one shift per element, since shifts may be null in the
    // other modes.
    for (; i + 4 <= n; i += 4)
        Block4<F, SHIFT>(in + i, shift, shifts + (SHIFT == EACH_SHIFT ? i : 0), out + i);
    if (i < n) {
        /* the last floats through a padded block */
        float a[4] = {};
        // Zero shifts for the padding lanes; r takes all four results, and those of the padding
        // are dropped.
        float d[4] = {};
        float r[4];
        std::memcpy(a, in + i, (size_t)(n - i) * sizeof(float));
        if (SHIFT == EACH_SHIFT)
            std::memcpy(d, shifts + i, (size_t)(n - i) * sizeof(float));
        Block4<F, SHIFT>(a, shift, d, r);
        std::memcpy(out + i, r, (size_t)(n - i) * sizeof(float));
    }
}

// Works as Map4 does with blocks of eight: n = 13 makes one full block and a padded one holding 5
// floats.
template <int F, int SHIFT>
VEK_AVX512 void Map8(const float* in, float shift, const float* shifts, float* out, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        Block8<F, SHIFT>(in + i, shift, shifts + (SHIFT == EACH_SHIFT ? i : 0), out + i);
    if (i < n) {
        float a[8] = {};
        float d[8] = {};
        float r[8];
        std::memcpy(a, in + i, (size_t)(n - i) * sizeof(float));
        if (SHIFT == EACH_SHIFT)
            std::memcpy(d, shifts + i, (size_t)(n - i) * sizeof(float));
        Block8<F, SHIFT>(a, shift, d, r);
        std::memcpy(out + i, r, (size_t)(n - i) * sizeof(float));
    }
}

// Stores the results of RawExp4 as doubles, with neither rounding to float nor a scalar pass over
// NaN results. out needs room for n doubles and must not overlap in, whose elements are half as
// large.
VEK_AVX2 void ExpDoubles4(const float* in, float shift, double* out, int64_t n)
{
    const __m128 s = _mm_set1_ps(shift);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, RawExp4(_mm_sub_ps(_mm_loadu_ps(in + i), s)));
    if (i < n) {
        float a[4] = {};
        double r[4];
        std::memcpy(a, in + i, (size_t)(n - i) * sizeof(float));
        _mm256_storeu_pd(r, RawExp4(_mm_sub_ps(_mm_loadu_ps(a), s)));
        std::memcpy(out + i, r, (size_t)(n - i) * sizeof(double));
    }
}

// As ExpDoubles4, eight at a time; the shift is again subtracted in float.
VEK_AVX512 void ExpDoubles8(const float* in, float shift, double* out, int64_t n)
{
    const __m256 s = _mm256_set1_ps(shift);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm512_storeu_pd(out + i, RawExp8(_mm256_sub_ps(_mm256_loadu_ps(in + i), s)));
    if (i < n) {
        float a[8] = {};
        double r[8];
        std::memcpy(a, in + i, (size_t)(n - i) * sizeof(float));
        _mm512_storeu_pd(r, RawExp8(_mm256_sub_ps(_mm256_loadu_ps(a), s)));
        std::memcpy(out + i, r, (size_t)(n - i) * sizeof(double));
    }
}

// Takes doubles and gives doubles through glibc's vector logarithm, storing its results as they
// come. Each block is loaded before it is stored, so out may be in.
VEK_AVX2 void LogDoubles4(const double* in, double* out, int64_t n)
{
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4v_log(_mm256_loadu_pd(in + i)));
    if (i < n) {
        // Padding with 1 gives the spare lanes a logarithm of 0; a zero there would be a pole of
        // the function.
        double a[4] = {1.0, 1.0, 1.0, 1.0};
        double r[4];
        std::memcpy(a, in + i, (size_t)(n - i) * sizeof(double));
        _mm256_storeu_pd(r, _ZGVdN4v_log(_mm256_loadu_pd(a)));
        std::memcpy(out + i, r, (size_t)(n - i) * sizeof(double));
    }
}

VEK_AVX512 void LogDoubles8(const double* in, double* out, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm512_storeu_pd(out + i, _ZGVeN8v_log(_mm512_loadu_pd(in + i)));
    if (i < n) {
        // Ones again, for the same reason as in LogDoubles4.
        double a[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        double r[8];
        std::memcpy(a, in + i, (size_t)(n - i) * sizeof(double));
        _mm512_storeu_pd(r, _ZGVeN8v_log(_mm512_loadu_pd(a)));
        std::memcpy(out + i, r, (size_t)(n - i) * sizeof(double));
    }
}

// The order of the functions must follow the VM_ values, because Pick uses f directly as the
// index.
#define VEK_KERNELS(Map, SHIFT)                                                                              \
    {                                                                                                        \
        Map<VM_EXP, SHIFT>, Map<VM_LOG, SHIFT>, Map<VM_SIN, SHIFT>, Map<VM_COS, SHIFT>, Map<VM_TAN, SHIFT>   \
    }
// Indexed by width (0 for four, 1 for eight), then by Shift value, then by function.
const Kernel VECTOR[2][3][VM_FUNCTION_NUM] = {
    {VEK_KERNELS(Map4, NO_SHIFT), VEK_KERNELS(Map4, ONE_SHIFT), VEK_KERNELS(Map4, EACH_SHIFT)},
    {VEK_KERNELS(Map8, NO_SHIFT), VEK_KERNELS(Map8, ONE_SHIFT), VEK_KERNELS(Map8, EACH_SHIFT)}};

#else

// Without the vector library every flag stays false, so VectorWidth returns 0 and the scalar table
// is used.
struct Support {
    bool runs[2] = {false, false};
    bool usable[VM_FUNCTION_NUM][2] = {};
};

const Support& GetSupport()
{
    static const Support support;
    return support;
}

#endif

#define VEK_SCALAR(SHIFT)                                                                                    \
    {                                                                                                        \
        MapScalar<VM_EXP, SHIFT>, MapScalar<VM_LOG, SHIFT>, MapScalar<VM_SIN, SHIFT>,                        \
            MapScalar<VM_COS, SHIFT>, MapScalar<VM_TAN, SHIFT>                                               \
    }
// Needs the same Shift and function order as VECTOR, so that one pair of indices selects the same
// computation in either table.
const Kernel SCALAR[3][VM_FUNCTION_NUM] = {VEK_SCALAR(NO_SHIFT), VEK_SCALAR(ONE_SHIFT),
                                           VEK_SCALAR(EACH_SHIFT)};

// The choice is made once per call, so an array is processed by one kernel from start to end even
// if the limit changes meanwhile.
Kernel Pick(VectorFunction f, Shift shift)
{
#ifdef PLOVIK_HAVE_MVEC
    const int w = VectorWidth(f);
    if (w != 0)
        return VECTOR[w == 8 ? 1 : 0][shift][f];
#endif
    return SCALAR[shift][f];
}

} // namespace

bool VectorWidthUsable(VectorFunction f, int width)
{
    if (width == 0)
        return true;
    // Refusing other widths here keeps them from being taken for the four-wide column below.
    if (width != 4 && width != 8)
        return false;
    return GetSupport().usable[f][width == 8 ? 1 : 0];
}

int VectorWidth(VectorFunction f)
{
    // Loaded once, so both widths are tried against the same limit. A limit of 6 rules out 8 and
    // still admits 4; anything below 4 leads to 0.
    const int limit = widthLimit.load(std::memory_order_relaxed);
    for (int w = 8; w > 0; w -= 4) {
        if (w <= limit && VectorWidthUsable(f, w))
            return w;
    }
    return 0;
}

int SetVectorWidthLimit(int width)
{
    // The old limit comes back so that a caller can restore it. The value is stored as given, and
    // it applies to every thread's later calls.
    return widthLimit.exchange(width);
}

void MapVector(VectorFunction f, const float* in, float* out, int64_t n)
{
    // NO_SHIFT kernels leave both shift arguments unused, hence the 0 and the null pointer.
    Pick(f, NO_SHIFT)(in, 0.0F, nullptr, out, n);
}

void ExpShifted(const float* in, float shift, float* out, int64_t n)
{
    Pick(VM_EXP, ONE_SHIFT)(in, shift, nullptr, out, n);
}

void ExpShiftedBy(const float* in, const float* shift, float* out, int64_t n)
{
    // Each element has its own shift, so shift must hold n floats; the scalar 0 is ignored.
    Pick(VM_EXP, EACH_SHIFT)(in, 0.0F, shift, out, n);
}

void VectorExpShiftedDoubles(int width, const float* in, float shift, double* out, int64_t n)
{
#ifdef PLOVIK_HAVE_MVEC
    // The width asked for is tested against runs alone, not the limit or the usable flags. A width
    // that cannot run, or any value other than 4 and 8, ends in the scalar loop below.
    if (width == 8 && GetSupport().runs[1])
        return ExpDoubles8(in, shift, out, n);
    if (width == 4 && GetSupport().runs[0])
        return ExpDoubles4(in, shift, out, n);
#endif
    (void)width;
    // Subtracts in float and then widens, as the vector versions do.
    for (int64_t i = 0; i < n; i++)
        out[i] = std::exp((double)(in[i] - shift));
}

void VectorLogDoubles(int width, const double* in, double* out, int64_t n)
{
#ifdef PLOVIK_HAVE_MVEC
    // Chosen by the same rule as in VectorExpShiftedDoubles, with std::log as the last resort.
    if (width == 8 && GetSupport().runs[1])
        return LogDoubles8(in, out, n);
    if (width == 4 && GetSupport().runs[0])
        return LogDoubles4(in, out, n);
#endif
    (void)width;
    for (int64_t i = 0; i < n; i++)
        out[i] = std::log(in[i]);
}

void CountScalarFallbacks(int64_t n)
{
    // Relaxed order is enough for a tally: no addition is lost, but the count orders no other
    // memory between threads.
    fallbacks.fetch_add(n, std::memory_order_relaxed);
}

int64_t ScalarFallbacks()
{
    return fallbacks.load(std::memory_order_relaxed);
}

} // namespace vek
