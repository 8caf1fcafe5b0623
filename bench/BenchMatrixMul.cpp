/* The raw-array matrix product side by side: the library's fast kernel, its plain reference loop and
 * OpenBLAS's sgemm on one thread, on square sizes for every transposition pair and on the shapes of the
 * sample models (a layer's forward product and the two gradient products).
 * Rows are named shape/MxNxK/pair/implementation (c is M x N, the inner size K) and report GFLOP/s
 * (2*M*N*K per product); on a processor with AVX-512 the avx2 rows show the AVX2 tile that processors
 * without it run. The small rows show the cost per call. The reference loop is skipped above
 * M*N*K = 1024^3 and on the alpha/beta rows.
 * On a shared machine: pin it to one core and interleave repetitions, e.g.
 *   taskset -c 9 BenchMatrixMul --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true */
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tensor/core/arithmetic/MatrixMulKernel.h"

namespace {

struct Shape {
    std::string name;
    int transA, transB; /* 1 = as stored, 0 = transposed */
    int64_t m, n, k;
    float alpha, beta;
};

struct Operands {
    int64_t lda, ldb, ldc;
    std::vector<float> a, b, c;

    explicit Operands(const Shape& s)
        : lda(s.transA ? s.k : s.m), ldb(s.transB ? s.n : s.k), ldc(s.n), a(static_cast<size_t>(s.m * s.k)),
          b(static_cast<size_t>(s.k * s.n)), c(static_cast<size_t>(s.m * s.n))
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> value(-1.0F, 1.0F);
        for (float& x : a)
            x = value(rng);
        for (float& x : b)
            x = value(rng);
        for (float& x : c)
            x = value(rng);
    }
};

enum class Impl { Fast, AVX2, Reference, OpenBLAS };

void Run(benchmark::State& state, Shape s, Impl impl)
{
    Operands o(s);
    for (auto _ : state) {
        switch (impl) {
        case Impl::Fast:
            vek::MatrixMulFast(s.transA, s.transB, s.m, s.n, s.k, o.a.data(), o.lda, o.b.data(), o.ldb,
                               o.c.data(), o.ldc, s.alpha, s.beta);
            break;
        case Impl::AVX2:
            vek::MatrixMulOnPath(vek::MatrixMulPath::AVX2, s.transA, s.transB, s.m, s.n, s.k, o.a.data(),
                                 o.lda, o.b.data(), o.ldb, o.c.data(), o.ldc, s.alpha, s.beta);
            break;
        case Impl::Reference:
            vek::MatrixMulReference(s.transA, s.transB, s.m, s.n, s.k, o.a.data(), o.lda, o.b.data(), o.ldb,
                                    o.c.data(), o.ldc, s.alpha, s.beta);
            break;
        case Impl::OpenBLAS:
            cblas_sgemm(CblasRowMajor, s.transA ? CblasNoTrans : CblasTrans,
                        s.transB ? CblasNoTrans : CblasTrans, static_cast<blasint>(s.m),
                        static_cast<blasint>(s.n), static_cast<blasint>(s.k), s.alpha, o.a.data(),
                        static_cast<blasint>(o.lda), o.b.data(), static_cast<blasint>(o.ldb), s.beta,
                        o.c.data(), static_cast<blasint>(o.ldc));
            break;
        }
        benchmark::DoNotOptimize(o.c.data());
        benchmark::ClobberMemory();
    }
    state.counters["GFLOP/s"] = benchmark::Counter(2e-9 * double(s.m) * double(s.n) * double(s.k),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

const char* PairName(int transA, int transB)
{
    static const char* names[2][2] = {{"aT*bT", "aT*b"}, {"a*bT", "a*b"}};
    return names[transA][transB];
}

std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    const int pairs[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (int64_t n : {64, 256, 1024, 2048}) {
        for (const auto& p : pairs)
            shapes.push_back({"square", p[0], p[1], n, n, n, 1.0F, 0.0F});
    }
    /* small products, where the cost per call outweighs the arithmetic, and an attention head's */
    for (int64_t n : {4, 8, 12, 16, 24, 32}) {
        shapes.push_back({"small", 1, 1, n, n, n, 1.0F, 0.0F});
        shapes.push_back({"small", 1, 0, n, n, n, 1.0F, 0.0F});
    }
    shapes.push_back({"head", 1, 1, 32, 32, 64, 1.0F, 0.0F});
    shapes.push_back({"head", 1, 0, 32, 32, 64, 1.0F, 0.0F});
    /* a layer x (4096 x 512) times w (512 x h): forward x*w, input gradient dy*wT, weight gradient xT*dy */
    for (int64_t h : {512, 10000}) {
        const std::string name = "w512x" + std::to_string(h);
        shapes.push_back({name, 1, 1, 4096, h, 512, 1.0F, 0.0F});
        shapes.push_back({name, 1, 0, 4096, 512, h, 1.0F, 0.0F});
        shapes.push_back({name, 0, 1, 512, h, 4096, 1.0F, 0.0F});
    }
    /* the shapes of the speed goals, NN, NT and TN (M x N x K) */
    const int64_t goals[][3] = {{256, 256, 256},   {1024, 1024, 1024}, {4096, 512, 512},
                                {4096, 512, 2048}, {4096, 2048, 512},  {4096, 512, 10000}};
    for (const auto& g : goals) {
        for (const auto& p : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}})
            shapes.push_back({"goal", p.first, p.second, g[0], g[1], g[2], 1.0F, 0.0F});
    }
    /* the feed-forward sample's training products, 512 wide with an inner or outer size of 10000 */
    for (const auto& g : {std::array<int64_t, 3>{512, 512, 10000}, std::array<int64_t, 3>{512, 10000, 512}}) {
        for (const auto& p : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}})
            shapes.push_back({"feedforward", p.first, p.second, g[0], g[1], g[2], 1.0F, 0.0F});
    }
    /* the Transformer language model's output layer on padded lines (1045 positions, d 128, a vocabulary
       of 5000): forward x*w, input gradient dy*wT, weight gradient xT*dy; and its FNN's first layer */
    for (const auto& g : {std::array<int64_t, 2>{5000, 128}, std::array<int64_t, 2>{512, 128}}) {
        const std::string name = "lm" + std::to_string(g[1]) + "x" + std::to_string(g[0]);
        shapes.push_back({name, 1, 1, 1045, g[0], g[1], 1.0F, 0.0F});
        shapes.push_back({name, 1, 0, 1045, g[1], g[0], 1.0F, 0.0F});
        shapes.push_back({name, 0, 1, g[1], g[0], 1045, 1.0F, 0.0F});
    }
    /* the cost of a scale other than 1 (one more multiplication per term) and of accumulating into c */
    for (const auto& p : pairs)
        shapes.push_back({"alpha0.5beta1", p[0], p[1], 1024, 1024, 1024, 0.5F, 1.0F});
    return shapes;
}

/* wall-clock time: the product runs on the calling thread only. The reference loop is measured once
   whatever --benchmark_repetitions says: it is one to two orders of magnitude slower, and a single
   product of 1024^3 takes it seconds. */
void Register(const std::string& name, const Shape& s, Impl impl)
{
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), Run, s, impl);
    b->UseRealTime();
    if (impl == Impl::Reference)
        b->Repetitions(1);
}

} // namespace

int main(int argc, char** argv)
{
    /* OpenBLAS starts its worker threads when it is loaded, and idle workers spin beside the measured
       thread; with OPENBLAS_NUM_THREADS=1 in the environment it starts none, so run again with it. */
    const char* blasThreads = std::getenv("OPENBLAS_NUM_THREADS");
    if (blasThreads == nullptr || std::strcmp(blasThreads, "1") != 0) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    openblas_set_num_threads(1);
    for (const Shape& s : Shapes()) {
        const std::string base = s.name + "/" + std::to_string(s.m) + "x" + std::to_string(s.n) + "x" +
                                 std::to_string(s.k) + "/" + PairName(s.transA, s.transB) + "/";
        const bool small = double(s.m) * double(s.n) * double(s.k) <= 1024.0 * 1024.0 * 1024.0;
        Register(base + "fast", s, Impl::Fast);
        if (vek::MatrixMulHasPath(vek::MatrixMulPath::AVX512))
            Register(base + "avx2", s, Impl::AVX2);
        if (small && s.alpha == 1.0F)
            Register(base + "reference", s, Impl::Reference);
        Register(base + "openblas", s, Impl::OpenBLAS);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
