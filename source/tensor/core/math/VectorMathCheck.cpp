/* Build-time check of the C library's vector exp, log, sin, cos and tan.
 *
 * For every one of the 2^32 float bit patterns x, each vector variant that this processor runs
 * (four doubles with AVX2 and FMA, eight doubles with AVX-512 F and DQ), in the form the library
 * runs it (Settled4, Settled8: the known lanes settled around the call), must give, rounded to
 * float, the same bits as the scalar (float)f((double)x), except where the vector result is a
 * NaN: the library recomputes those lanes with the scalar function. For exp that covers the
 * bound below which the library gives +0 without the call: every float below it must give the
 * scalar +0; the bound itself must too and the next float up not (it is the largest such float),
 * or exp is left unused. The program writes a header
 * with one flag per function and variant and the version of the C library it checked; the
 * library uses a variant only when its flag is set, the processor runs it and the C library at
 * run time is the checked one.
 *
 * Usage: VectorMathCheck <output header> [--trig]; sin, cos and tan are checked only with --trig
 * (their scalar functions take minutes of all cores over all floats), otherwise left unused.
 * The check runs on PLOVIK_JOBS threads when that is set (the build's job count), else on one
 * thread per core. */
#include <gnu/libc-version.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VectorMathCalls.h"

namespace {

constexpr int FUNC_NUM = 5;
const char* const NAMES[FUNC_NUM] = {"EXP", "LOG", "SIN", "COS", "TAN"};
/* floats per piece of work handed to a thread */
constexpr uint64_t PIECE = 1 << 20;
constexpr uint64_t ALL = (uint64_t)1 << 32;

typedef double (*Scalar)(double);
const Scalar SCALARS[FUNC_NUM] = {vek::ScalarOf<vek::VM_EXP>, vek::ScalarOf<vek::VM_LOG>,
                                  vek::ScalarOf<vek::VM_SIN>, vek::ScalarOf<vek::VM_COS>,
                                  vek::ScalarOf<vek::VM_TAN>};

/* the float results of one variant for 8 inputs */
template <int F>
VEK_AVX2 void Avx2Of(const float* in, float* out)
{
    for (int h = 0; h < 8; h += 4)
        _mm_storeu_ps(out + h, vek::Settled4<F>(_mm_loadu_ps(in + h)));
}

template <int F>
VEK_AVX512 void Avx512Of(const float* in, float* out)
{
    _mm256_storeu_ps(out, vek::Settled8<F>(_mm256_loadu_ps(in)));
}

typedef void (*Variant)(const float* in, float* out);
const Variant AVX2[FUNC_NUM] = {Avx2Of<vek::VM_EXP>, Avx2Of<vek::VM_LOG>, Avx2Of<vek::VM_SIN>,
                                Avx2Of<vek::VM_COS>, Avx2Of<vek::VM_TAN>};
const Variant AVX512[FUNC_NUM] = {Avx512Of<vek::VM_EXP>, Avx512Of<vek::VM_LOG>, Avx512Of<vek::VM_SIN>,
                                  Avx512Of<vek::VM_COS>, Avx512Of<vek::VM_TAN>};

uint32_t Bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof(u));
    return u;
}

/* the vector result agrees when it is a NaN (recomputed by the scalar function) or has the
   scalar result's bits */
bool Agrees(float vector, float scalar)
{
    return std::isnan(vector) || Bits(vector) == Bits(scalar);
}

/* the bound of the settled exp lanes is the largest float whose scalar exp is +0 (the floats
   below it are compared with the scalar +0 by the main check) */
bool ExpBoundHolds()
{
    const float above = std::nextafter(vek::EXP_ZERO_BOUND, 0.0F);
    return Bits((float)std::exp((double)vek::EXP_ZERO_BOUND)) == 0 && (float)std::exp((double)above) != 0.0F;
}

struct Check {
    bool avx2;
    bool avx512;
    int funcNum = 2;
    std::atomic<uint64_t> next{0};
    /* failures per function and variant (0: AVX2, 1: AVX-512) */
    std::atomic<uint64_t> failures[FUNC_NUM][2] = {};

    /* The scalar function runs only for the lanes where a variant's result is not a NaN: a NaN
       lane agrees whatever the scalar result (the library recomputes it), so the inputs that
       give NaNs (the negative ones of log, the NaNs) cost no scalar call. */
    void Piece(int f, uint64_t first)
    {
        float in[8], out[2][8];
        uint64_t bad[2] = {0, 0};
        for (uint64_t u = first; u < first + PIECE; u += 8) {
            for (int i = 0; i < 8; i++) {
                const uint32_t b = (uint32_t)(u + i);
                std::memcpy(&in[i], &b, sizeof(b));
                out[0][i] = out[1][i] = NAN;
            }
            if (avx2)
                AVX2[f](in, out[0]);
            if (avx512)
                AVX512[f](in, out[1]);
            for (int i = 0; i < 8; i++) {
                if (std::isnan(out[0][i]) && std::isnan(out[1][i]))
                    continue;
                const float scalar = (float)SCALARS[f]((double)in[i]);
                bad[0] += !Agrees(out[0][i], scalar);
                bad[1] += !Agrees(out[1][i], scalar);
            }
        }
        failures[f][0] += bad[0];
        failures[f][1] += bad[1];
    }

    void Work()
    {
        const uint64_t pieces = ALL / PIECE;
        for (;;) {
            const uint64_t p = next.fetch_add(1);
            if (p >= pieces * (uint64_t)funcNum)
                return;
            Piece((int)(p / pieces), (p % pieces) * PIECE);
        }
    }
};

/* the number of threads: PLOVIK_JOBS (a positive number) when it is set, else one per core;
   0 for a value that is not a positive number */
unsigned ThreadCount()
{
    const char* jobs = std::getenv("PLOVIK_JOBS");
    if (jobs != nullptr && *jobs != '\0') {
        char* end = nullptr;
        const long n = std::strtol(jobs, &end, 10);
        return *end == '\0' && n > 0 && n <= 4096 ? (unsigned)n : 0;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

} // namespace

int main(int argc, char** argv)
{
    const bool trig = argc == 3 && std::strcmp(argv[2], "--trig") == 0;
    if (argc != 2 && !trig) {
        std::fprintf(stderr, "usage: VectorMathCheck <output header> [--trig]\n");
        return 1;
    }
    const unsigned n = ThreadCount();
    if (n == 0) {
        std::fprintf(stderr, "VectorMathCheck: PLOVIK_JOBS must be a positive number of threads, not '%s'\n",
                     std::getenv("PLOVIK_JOBS"));
        return 1;
    }
    Check check;
    check.funcNum = trig ? FUNC_NUM : 2;
    check.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    check.avx512 = check.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    if (check.avx2 || check.avx512) {
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < n; i++)
            threads.emplace_back([&check] { check.Work(); });
        for (std::thread& t : threads)
            t.join();
        if (!ExpBoundHolds()) {
            check.failures[0][0]++;
            check.failures[0][1]++;
        }
    }

    std::string text = "/* Written by VectorMathCheck at build time: the vector variants of the C library's\n"
                       "   functions that gave the scalar function's float for every float input. */\n"
                       "#define VEK_VM_LIBC_VERSION \"";
    text += gnu_get_libc_version();
    text += "\"\n";
    for (int f = 0; f < FUNC_NUM; f++) {
        const bool run = f < check.funcNum;
        const bool ok2 = run && check.avx2 && check.failures[f][0] == 0;
        const bool ok512 = run && check.avx512 && check.failures[f][1] == 0;
        text += std::string("#define VEK_VM_") + NAMES[f] + "_AVX2 " + (ok2 ? "1" : "0") + "\n";
        text += std::string("#define VEK_VM_") + NAMES[f] + "_AVX512 " + (ok512 ? "1" : "0") + "\n";
        std::printf("vector %s: AVX2 %s, AVX-512 %s\n", NAMES[f],
                    !run || !check.avx2 ? "not checked" : (ok2 ? "same floats" : "differs"),
                    !run || !check.avx512 ? "not checked" : (ok512 ? "same floats" : "differs"));
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fputs(text.c_str(), out) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "VectorMathCheck: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
