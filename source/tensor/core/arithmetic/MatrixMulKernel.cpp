#include "MatrixMulKernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace vek {

namespace {

/* element (i, p) of op(a) and element (p, j) of op(b) */
inline float OpA(bool transposed, const float* a, int64_t lda, int64_t i, int64_t p)
{
    return transposed ? a[p * lda + i] : a[i * lda + p];
}

inline float OpB(bool transposed, const float* b, int64_t ldb, int64_t p, int64_t j)
{
    return transposed ? b[j * ldb + p] : b[p * ldb + j];
}

/* Both operands as stored: the loop of one job of the parallel product. */
void ReferenceAsStored(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b,
                       int64_t ldb, float* c, int64_t ldc, float alpha, float beta)
{
    for (int64_t i = 0; i < m; i++) {
        for (int64_t j = 0; j < n; j++) {
            float sum = 0;
            if (alpha == 1.0F) {
                for (int64_t p = 0; p < k; p++)
                    sum += a[i * lda + p] * b[p * ldb + j];
            }
            else {
                for (int64_t p = 0; p < k; p++)
                    sum += (a[i * lda + p] * b[p * ldb + j]) * alpha;
            }
            float& out = c[i * ldc + j];
            if (beta == 0)
                out = sum;
            else
                out = beta * out + sum;
        }
    }
}

/* A transposed operand: one pass over c, alpha on every term, beta on the earlier c. With beta 0 the
   earlier c is not read, so that memory that was never written cannot turn the result into NaN. */
void ReferenceSinglePass(bool transA, bool transB, int64_t m, int64_t n, int64_t k, const float* a,
                         int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc, float alpha,
                         float beta)
{
    for (int64_t i = 0; i < m; i++) {
        for (int64_t j = 0; j < n; j++) {
            float sum = 0;
            for (int64_t p = 0; p < k; p++)
                sum += (OpA(transA, a, lda, i, p) * OpB(transB, b, ldb, p, j)) * alpha;
            float& out = c[i * ldc + j];
            if (beta == 0)
                out = sum;
            else
                out = out * beta + sum;
        }
    }
}

/* ---- the blocked kernel --------------------------------------------------------------------------
 * c is computed in tiles of MR x NR outputs, each register lane being the one accumulator of its
 * output: 6 x 16 with two AVX registers of eight per row, or, where the processor has AVX-512, 8 x 32
 * with two registers of sixteen per row. The inner size is cut into blocks of at most KC; a
 * tile's partial sums are kept, as floats, in a buffer between blocks, which is exact because the
 * accumulator is a float anyway, and beta is applied once the last block is in. Operands are copied
 * into packed blocks (zero padded at the edges; the padded lanes are never stored):
 *   A block: MC rows x one k block, strips of MR rows, each strip k-major (MR values per p);
 *   B block: one k block x NC columns, strips of NR columns, each strip k-major (NR values per p). */
constexpr int64_t KC = 256;
constexpr int64_t MC = 96;
constexpr int64_t NC = 2048;
constexpr int64_t PARTIAL_MAX = int64_t{1} << 22;

/* 64-byte aligned floats that keep their memory between products: Reserve grows it when a product
   needs more and otherwise leaves it as it is */
struct AlignedFloats {
    AlignedFloats() = default;
    ~AlignedFloats() { Release(); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;

    float* Reserve(size_t count)
    {
        if (count > capacity) {
            Release();
            data = static_cast<float*>(::operator new(count * sizeof(float), std::align_val_t(64)));
            capacity = count;
        }
        return data;
    }
    void Release()
    {
        if (data != nullptr)
            ::operator delete(data, std::align_val_t(64));
        data = nullptr;
        capacity = 0;
    }

    float* data = nullptr;
    size_t capacity = 0;
};

/* The packed blocks of this thread, kept from one product to the next so that a run of small products
   allocates nothing. Partial sums beyond PARTIAL_KEPT floats are given back after the product. */
constexpr size_t PARTIAL_KEPT = size_t{1} << 18;

struct PackBuffers {
    AlignedFloats a;
    AlignedFloats b;
    AlignedFloats partial;
};

PackBuffers& ThreadBuffers()
{
    static thread_local PackBuffers buffers;
    return buffers;
}

inline int64_t RoundUp(int64_t x, int64_t unit)
{
    return (x + unit - 1) / unit * unit;
}

#define VEK_AVX2 __attribute__((target("avx2")))
#define VEK_AVX512 __attribute__((target("avx2,avx512f")))

/* Packing copies a source row at a time when the packed strips run across the source rows, PACK_ROWS
   rows at once, so that both the rows read and the pieces of strip written stay in the first-level
   cache. */
constexpr int64_t PACK_ROWS = 8;

/* the values src[0 .. count-1] then zeros up to width, into dst */
template <int64_t Width>
VEK_AVX2 inline void CopyPadded(const float* src, int64_t count, float* dst)
{
    if (count == Width) {
        std::memcpy(dst, src, Width * sizeof(float));
        return;
    }
    for (int64_t e = 0; e < count; e++)
        dst[e] = src[e];
    for (int64_t e = count; e < Width; e++)
        dst[e] = 0;
}

/* Strips of Width outputs from `lines` source lines (stride ld) that each hold one inner index p for
   all `extent` outputs: strip(s, p)[e] = src[p][s + e], zero padded past extent. */
template <int64_t Width>
VEK_AVX2 void PackAcross(const float* src, int64_t ld, int64_t lines, int64_t extent, float* dst)
{
    for (int64_t p0 = 0; p0 < lines; p0 += PACK_ROWS) {
        const int64_t pEnd = std::min(lines, p0 + PACK_ROWS);
        for (int64_t s = 0; s < extent; s += Width) {
            float* strip = dst + s * lines;
            const int64_t count = std::min(Width, extent - s);
            for (int64_t p = p0; p < pEnd; p++)
                CopyPadded<Width>(src + p * ld + s, count, strip + p * Width);
        }
    }
}

/* out[q][e] = src[e * ld + q] for the 8 x 8 floats at src; rows from `valid` on are not read and give
   zeros */
VEK_AVX2 __attribute__((always_inline)) inline void Transpose8x8(const float* src, int64_t ld, int64_t valid,
                                                                 __m256 out[8])
{
    __m256 r[8];
    if (valid == 8) {
#pragma GCC unroll 8
        for (int e = 0; e < 8; e++)
            r[e] = _mm256_loadu_ps(src + e * ld);
    }
    else {
#pragma GCC unroll 8
        for (int e = 0; e < 8; e++)
            r[e] = (e < valid) ? _mm256_loadu_ps(src + e * ld) : _mm256_setzero_ps();
    }
    __m256 t[8];
#pragma GCC unroll 4
    for (int e = 0; e < 8; e += 2) {
        t[e] = _mm256_unpacklo_ps(r[e], r[e + 1]);
        t[e + 1] = _mm256_unpackhi_ps(r[e], r[e + 1]);
    }
    __m256 u[8];
#pragma GCC unroll 2
    for (int e = 0; e < 8; e += 4) {
        u[e] = _mm256_shuffle_ps(t[e], t[e + 2], 0x44);
        u[e + 1] = _mm256_shuffle_ps(t[e], t[e + 2], 0xEE);
        u[e + 2] = _mm256_shuffle_ps(t[e + 1], t[e + 3], 0x44);
        u[e + 3] = _mm256_shuffle_ps(t[e + 1], t[e + 3], 0xEE);
    }
#pragma GCC unroll 4
    for (int q = 0; q < 4; q++) {
        out[q] = _mm256_permute2f128_ps(u[q], u[q + 4], 0x20);
        out[q + 4] = _mm256_permute2f128_ps(u[q], u[q + 4], 0x31);
    }
}

/* the first Lanes floats of v to dst (Lanes 6 or 8) */
template <int64_t Lanes>
VEK_AVX2 __attribute__((always_inline)) inline void StoreLanes(float* dst, __m256 v)
{
    if (Lanes == 8) {
        _mm256_storeu_ps(dst, v);
    }
    else {
        _mm_storeu_ps(dst, _mm256_castps256_ps128(v));
        _mm_storel_pi(reinterpret_cast<__m64*>(dst + 4), _mm256_extractf128_ps(v, 1));
    }
}

/* Strips of Width outputs from `extent` source lines (stride ld) that each hold one output for all
   `lines` inner indices: strip(s, p)[e] = src[s + e][p], zero padded past extent. Eight inner indices
   at a time go through an 8 x 8 transposition in registers. */
template <int64_t Width>
VEK_AVX2 void PackAlong(const float* src, int64_t ld, int64_t lines, int64_t extent, float* dst)
{
    constexpr int64_t Group = (Width < 8) ? Width : 8;
    static_assert(Width % Group == 0 && (Group == 6 || Group == 8), "strips of 6 or of 8s");
    const int64_t lines8 = lines / 8 * 8;
    for (int64_t s = 0; s < RoundUp(extent, Width); s += Width) {
        float* strip = dst + s * lines;
        for (int64_t g = 0; g < Width; g += Group) {
            const int64_t valid = std::max<int64_t>(0, std::min(Group, extent - s - g));
            const float* lines0 = src + (s + g) * ld;
            for (int64_t p = 0; p < lines8; p += 8) {
                __m256 t[8];
                Transpose8x8(lines0 + p, ld, valid, t);
#pragma GCC unroll 8
                for (int64_t q = 0; q < 8; q++)
                    StoreLanes<Group>(strip + (p + q) * Width + g, t[q]);
            }
        }
        for (int64_t e = 0; e < Width; e++) {
            for (int64_t p = lines8; p < lines; p++)
                strip[p * Width + e] = (s + e < extent) ? src[(s + e) * ld + p] : 0;
        }
    }
}

/* rows i0 .. i0+rows-1 and inner indices p0 .. p0+kLen-1 of op(a), in strips of MR rows */
template <int64_t MR>
VEK_AVX2 void PackA(bool transA, const float* a, int64_t lda, int64_t i0, int64_t rows, int64_t p0,
                    int64_t kLen, float* dst)
{
    if (transA)
        PackAcross<MR>(a + p0 * lda + i0, lda, kLen, rows, dst);
    else
        PackAlong<MR>(a + i0 * lda + p0, lda, kLen, rows, dst);
}

/* inner indices p0 .. p0+kLen-1 and columns j0 .. j0+cols-1 of op(b), in strips of NR columns */
template <int64_t NR>
VEK_AVX2 void PackB(bool transB, const float* b, int64_t ldb, int64_t p0, int64_t kLen, int64_t j0,
                    int64_t cols, float* dst)
{
    if (transB)
        PackAlong<NR>(b + j0 * ldb + p0, ldb, kLen, cols, dst);
    else
        PackAcross<NR>(b + p0 * ldb + j0, ldb, kLen, cols, dst);
}

/* One tile's work over one k block. Op(a)(r, p) is pa[p * aStep + r] and op(b)(p, e) is pb[p * bStep + e]:
   aStep MR and bStep NR for packed strips, the row stride for an operand read as stored. The
   accumulators start from the partial sums at `in` (rows ldi floats apart; from 0 when it is null), and
   the sums go to `out`, rows ldo floats apart. Memory the next steps touch is asked for early: the
   partial sums of the next tile (rows ldNext apart; null if none) and the tile of c that this one
   finishes (null if it does not). */
struct TileArgs {
    int64_t kLen;
    const float* pa;
    int64_t aStep;
    const float* pb;
    int64_t bStep;
    float alpha, beta;
    const float* in;
    int64_t ldi;
    float* out;
    int64_t ldo;
    const float* next;
    int64_t ldNext;
    const float* cAhead;
    int64_t ldc;
};

/* the cache lines of rows x nr floats, rows ld apart */
inline void PrefetchRows(const float* p, int64_t ld, int64_t rows, int64_t nr)
{
    for (int64_t r = 0; r < rows; r++) {
        for (int64_t j = 0; j < nr; j += 16)
            _mm_prefetch(reinterpret_cast<const char*>(p + r * ld + j), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + r * ld + nr - 1), _MM_HINT_T0);
    }
}

inline void PrefetchAhead(const TileArgs& t, int64_t rows, int64_t nr)
{
    if (t.next != nullptr)
        PrefetchRows(t.next, t.ldNext, rows, nr);
    if (t.cAhead != nullptr)
        PrefetchRows(t.cAhead, t.ldc, rows, nr);
}

/* A tile of Rows x NR outputs (Rows at most MR): 6 x 16 in AVX registers of eight. Each term is a*b, times
   alpha when Scaled, then added; the sums are stored as they are, or, when Beta, as beta * out + sum. */
struct TileAVX2 {
    static constexpr int64_t MR = 6;
    static constexpr int64_t NR = 16;

    template <bool Scaled, int64_t Rows, bool Beta>
    VEK_AVX2 static void Run(const TileArgs& t)
    {
        PrefetchAhead(t, Rows, NR);
        __m256 acc[Rows][2];
#pragma GCC unroll 6
        for (int r = 0; r < Rows; r++) {
            acc[r][0] = (t.in == nullptr) ? _mm256_setzero_ps() : _mm256_loadu_ps(t.in + r * t.ldi);
            acc[r][1] = (t.in == nullptr) ? _mm256_setzero_ps() : _mm256_loadu_ps(t.in + r * t.ldi + 8);
        }
        const __m256 scale = _mm256_set1_ps(t.alpha);
        const float* pa = t.pa;
        const float* pb = t.pb;
        const int64_t aStep = t.aStep, bStep = t.bStep;
        /* two inner indices per pass: the loop's own instructions are a noticeable share of the
           multiplications and additions */
#pragma GCC unroll 2
        for (int64_t p = 0; p < t.kLen; p++) {
            const __m256 b0 = _mm256_loadu_ps(pb);
            const __m256 b1 = _mm256_loadu_ps(pb + 8);
#pragma GCC unroll 6
            for (int r = 0; r < Rows; r++) {
                const __m256 av = _mm256_broadcast_ss(pa + r);
                __m256 t0 = _mm256_mul_ps(av, b0);
                __m256 t1 = _mm256_mul_ps(av, b1);
                if (Scaled) {
                    t0 = _mm256_mul_ps(t0, scale);
                    t1 = _mm256_mul_ps(t1, scale);
                }
                acc[r][0] = _mm256_add_ps(acc[r][0], t0);
                acc[r][1] = _mm256_add_ps(acc[r][1], t1);
            }
            pa += aStep;
            pb += bStep;
        }
        const __m256 vb = _mm256_set1_ps(t.beta);
#pragma GCC unroll 6
        for (int r = 0; r < Rows; r++) {
#pragma GCC unroll 2
            for (int h = 0; h < 2; h++) {
                float* o = t.out + r * t.ldo + 8 * h;
                _mm256_storeu_ps(o, Beta ? _mm256_add_ps(_mm256_mul_ps(vb, _mm256_loadu_ps(o)), acc[r][h])
                                         : acc[r][h]);
            }
        }
    }
};

/* The same over tiles of up to 8 x 32 in AVX-512 registers of sixteen: multiply, then add, never
   fused. */
struct TileAVX512 {
    static constexpr int64_t MR = 8;
    static constexpr int64_t NR = 32;

    template <bool Scaled, int64_t Rows, bool Beta>
    VEK_AVX512 static void Run(const TileArgs& t)
    {
        PrefetchAhead(t, Rows, NR);
        __m512 acc[Rows][2];
#pragma GCC unroll 8
        for (int r = 0; r < Rows; r++) {
            acc[r][0] = (t.in == nullptr) ? _mm512_setzero_ps() : _mm512_loadu_ps(t.in + r * t.ldi);
            acc[r][1] = (t.in == nullptr) ? _mm512_setzero_ps() : _mm512_loadu_ps(t.in + r * t.ldi + 16);
        }
        const __m512 scale = _mm512_set1_ps(t.alpha);
        const float* pa = t.pa;
        const float* pb = t.pb;
        const int64_t aStep = t.aStep, bStep = t.bStep;
        for (int64_t p = 0; p < t.kLen; p++) {
            const __m512 b0 = _mm512_loadu_ps(pb);
            const __m512 b1 = _mm512_loadu_ps(pb + 16);
#pragma GCC unroll 8
            for (int r = 0; r < Rows; r++) {
                const __m512 av = _mm512_set1_ps(pa[r]);
                __m512 t0 = _mm512_mul_ps(av, b0);
                __m512 t1 = _mm512_mul_ps(av, b1);
                if (Scaled) {
                    t0 = _mm512_mul_ps(t0, scale);
                    t1 = _mm512_mul_ps(t1, scale);
                }
                acc[r][0] = _mm512_add_ps(acc[r][0], t0);
                acc[r][1] = _mm512_add_ps(acc[r][1], t1);
            }
            pa += aStep;
            pb += bStep;
        }
        const __m512 vb = _mm512_set1_ps(t.beta);
#pragma GCC unroll 8
        for (int r = 0; r < Rows; r++) {
#pragma GCC unroll 2
            for (int h = 0; h < 2; h++) {
                float* o = t.out + r * t.ldo + 16 * h;
                _mm512_storeu_ps(o, Beta ? _mm512_add_ps(_mm512_mul_ps(vb, _mm512_loadu_ps(o)), acc[r][h])
                                         : acc[r][h]);
            }
        }
    }
};

/* the tile of `rows` rows (1 .. MR), each count compiled on its own */
template <typename Tile, bool Scaled, bool Beta, int64_t Rows = Tile::MR>
inline void RunRows(int64_t rows, const TileArgs& t)
{
    if constexpr (Rows > 1) {
        if (rows < Rows) {
            RunRows<Tile, Scaled, Beta, Rows - 1>(rows, t);
            return;
        }
    }
    Tile::template Run<Scaled, Rows, Beta>(t);
}

template <typename Tile>
inline void RunTile(int64_t rows, bool scaled, bool beta, const TileArgs& t)
{
    if (scaled && beta)
        RunRows<Tile, true, true>(rows, t);
    else if (scaled)
        RunRows<Tile, true, false>(rows, t);
    else if (beta)
        RunRows<Tile, false, true>(rows, t);
    else
        RunRows<Tile, false, false>(rows, t);
}

/* the finished sums of a tile into rows x cols of c: c = sum when beta is 0 (c unread), else
   beta * c + sum */
template <int64_t MR, int64_t NR>
VEK_AVX2 void FinishTile(const float* tile, int64_t rows, int64_t cols, float* c, int64_t ldc, float beta)
{
    if (rows == MR && cols == NR) {
        const __m256 vb = _mm256_set1_ps(beta);
        for (int64_t r = 0; r < MR; r++) {
            for (int64_t h = 0; h < NR; h += 8) {
                __m256 v = _mm256_load_ps(tile + r * NR + h);
                float* out = c + r * ldc + h;
                if (beta != 0)
                    v = _mm256_add_ps(_mm256_mul_ps(vb, _mm256_loadu_ps(out)), v);
                _mm256_storeu_ps(out, v);
            }
        }
        return;
    }
    for (int64_t r = 0; r < rows; r++) {
        for (int64_t j = 0; j < cols; j++) {
            const float sum = tile[r * NR + j];
            float& out = c[r * ldc + j];
            out = (beta == 0) ? sum : beta * out + sum;
        }
    }
}

/* Loops, outer to inner: column panels of NC; bands of rows whose partial sums are kept; k blocks, each
   packing its piece of the B panel once; blocks of MC rows, each packing its piece of A; then the tiles,
   NR columns by MR rows (the last row strip only as many rows as are left).
 * Partial sums between k blocks: with beta 0 they are kept in c itself, whose earlier contents are
   not needed, so that the rows need no bands; otherwise in a buffer, in bands of rows of at most
   PARTIAL_MAX floats. A tile of all NR columns reads and writes c directly; only the last, narrower
   column strip goes through a staged copy.
 * An operand that is already laid out as the tile reads it is read where it is: b as stored exactly
   one strip wide, and a stored transposed with at most one strip of rows. */
template <typename Tile>
void MatrixMulBlocked(bool transA, bool transB, int64_t m, int64_t n, int64_t k, const float* a, int64_t lda,
                      const float* b, int64_t ldb, float* c, int64_t ldc, float alpha, float beta)
{
    constexpr int64_t MR = Tile::MR;
    constexpr int64_t NR = Tile::NR;
    static_assert(MC % MR == 0 && NC % NR == 0, "blocks of whole tiles");
    const int64_t kBlocks = (k + KC - 1) / KC;
    const int64_t kc = (k + kBlocks - 1) / kBlocks; /* even blocks: 300 gives 150 + 150, not 256 + 44 */
    const int64_t nc = std::min(NC, RoundUp(n, NR));
    const int64_t mc = std::min(MC, RoundUp(m, MR));
    const bool partialInBuffer = kBlocks > 1 && beta != 0;
    const int64_t band = !partialInBuffer ? m : std::min(m, std::max(mc, PARTIAL_MAX / nc / mc * mc));
    const int64_t colStrips = nc / NR;
    /* b as stored, exactly one strip wide, and a stored transposed, one strip high at most, are already
       the strips that the tile reads, at a step of their row stride */
    const bool bInPlace = !transB && n == NR;
    const bool aInPlace = transA && m <= MR;
    PackBuffers& buffers = ThreadBuffers();
    float* const bBlock = bInPlace ? nullptr : buffers.b.Reserve(static_cast<size_t>(kc * nc));
    float* const aBlock = aInPlace ? nullptr : buffers.a.Reserve(static_cast<size_t>(mc * kc));
    const size_t partialCount = partialInBuffer ? static_cast<size_t>(RoundUp(band, MR) * nc) : 0;
    float* const partial = buffers.partial.Reserve(partialCount);
    alignas(64) float staged[MR * NR];
    const bool scaled = (alpha != 1.0F);
    TileArgs t{};
    t.aStep = aInPlace ? lda : MR;
    t.bStep = bInPlace ? ldb : NR;
    t.alpha = alpha;
    t.beta = beta;
    t.ldc = ldc;

    for (int64_t jc = 0; jc < n; jc += nc) {
        const int64_t cols = std::min(nc, n - jc);
        for (int64_t is = 0; is < m; is += band) {
            const int64_t bandEnd = std::min(m, is + band);
            for (int64_t pc = 0; pc < k; pc += kc) {
                t.kLen = std::min(kc, k - pc);
                const bool first = (pc == 0);
                const bool last = (pc + t.kLen == k);
                if (!bInPlace)
                    PackB<NR>(transB, b, ldb, pc, t.kLen, jc, cols, bBlock);
                for (int64_t ic = is; ic < bandEnd; ic += mc) {
                    const int64_t rows = std::min(mc, bandEnd - ic);
                    if (!aInPlace)
                        PackA<MR>(transA, a, lda, ic, rows, pc, t.kLen, aBlock);
                    for (int64_t jr = 0; jr < cols; jr += NR) {
                        t.pb = bInPlace ? b + pc * ldb : bBlock + jr * t.kLen;
                        const int64_t tileCols = std::min(NR, cols - jr);
                        const bool whole = (tileCols == NR);
                        for (int64_t ir = 0; ir < rows; ir += MR) {
                            t.pa = aInPlace ? a + pc * lda : aBlock + ir * t.kLen;
                            const int64_t tileRows = std::min(MR, rows - ir);
                            float* const cTile = c + (ic + ir) * ldc + jc + jr;
                            const bool moreRows = ir + MR < rows;
                            /* where this tile's partial sums are kept, and the next tile's (the next row
                               strip) */
                            float* kept = cTile;
                            int64_t ldk = ldc;
                            int64_t nextStrip = MR * ldc;
                            if (partialInBuffer) {
                                const int64_t strip = (ic - is + ir) / MR;
                                kept = partial + (strip * colStrips + jr / NR) * MR * NR;
                                ldk = NR;
                                nextStrip = colStrips * MR * NR;
                            }
                            t.next = (!first && moreRows) ? kept + nextStrip : nullptr;
                            t.ldNext = ldk;
                            t.cAhead = (last && whole && partialInBuffer) ? cTile : nullptr;
                            if (whole) {
                                /* from and to where the partial sums are kept, and the last block into
                                   c: as they are with beta 0, else as beta * c + sum */
                                t.in = first ? nullptr : kept;
                                t.ldi = ldk;
                                t.out = last ? cTile : kept;
                                t.ldo = last ? ldc : ldk;
                                RunTile<Tile>(tileRows, scaled, last && beta != 0, t);
                                continue;
                            }
                            /* a narrower tile: its partial sums kept in c come in through the staged
                               copy (zeros in the columns past c's edge) */
                            if (!first && !partialInBuffer) {
                                for (int64_t r = 0; r < tileRows; r++) {
                                    for (int64_t j = 0; j < NR; j++)
                                        staged[r * NR + j] = (j < tileCols) ? cTile[r * ldc + j] : 0.0F;
                                }
                            }
                            t.in = first ? nullptr : partialInBuffer ? kept : staged;
                            t.ldi = NR;
                            t.out = (last || !partialInBuffer) ? staged : kept;
                            t.ldo = NR;
                            RunTile<Tile>(tileRows, scaled, false, t);
                            if (last)
                                FinishTile<MR, NR>(staged, tileRows, tileCols, cTile, ldc, beta);
                            else if (!partialInBuffer)
                                FinishTile<MR, NR>(staged, tileRows, tileCols, cTile, ldc, 0.0F);
                        }
                    }
                }
            }
        }
    }
    if (partialCount > PARTIAL_KEPT)
        buffers.partial.Release();
}

constexpr int64_t SMALL_WORK = 512;
constexpr int64_t NARROW_FOR_AVX512 = 24;

bool HasPath(MatrixMulPath path)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    switch (path) {
    case MatrixMulPath::Plain:
        return true;
    case MatrixMulPath::AVX2:
        return avx2;
    case MatrixMulPath::AVX512:
        return avx512;
    }
    return false;
}

MatrixMulPath BestPath()
{
    static const MatrixMulPath best = HasPath(MatrixMulPath::AVX512) ? MatrixMulPath::AVX512
                                      : HasPath(MatrixMulPath::AVX2) ? MatrixMulPath::AVX2
                                                                     : MatrixMulPath::Plain;
    return best;
}

} // namespace

void MatrixMulReference(int transA, int transB, int64_t m, int64_t n, int64_t k, const float* a, int64_t lda,
                        const float* b, int64_t ldb, float* c, int64_t ldc, float alpha, float beta)
{
    if (transA == 1 && transB == 1)
        ReferenceAsStored(m, n, k, a, lda, b, ldb, c, ldc, alpha, beta);
    else if ((transA == 0 || transA == 1) && (transB == 0 || transB == 1))
        ReferenceSinglePass(transA == 0, transB == 0, m, n, k, a, lda, b, ldb, c, ldc, alpha, beta);
}

bool MatrixMulHasPath(MatrixMulPath path)
{
    return HasPath(path);
}

void MatrixMulOnPath(MatrixMulPath path, int transA, int transB, int64_t m, int64_t n, int64_t k,
                     const float* a, int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc,
                     float alpha, float beta)
{
    if ((transA != 0 && transA != 1) || (transB != 0 && transB != 1) || m <= 0 || n <= 0)
        return;
    if (k <= 0 || path == MatrixMulPath::Plain || !HasPath(path))
        MatrixMulReference(transA, transB, m, n, k, a, lda, b, ldb, c, ldc, alpha, beta);
    else if (path == MatrixMulPath::AVX512)
        MatrixMulBlocked<TileAVX512>(transA == 0, transB == 0, m, n, k, a, lda, b, ldb, c, ldc, alpha, beta);
    else
        MatrixMulBlocked<TileAVX2>(transA == 0, transB == 0, m, n, k, a, lda, b, ldb, c, ldc, alpha, beta);
}

void MatrixMulFast(int transA, int transB, int64_t m, int64_t n, int64_t k, const float* a, int64_t lda,
                   const float* b, int64_t ldb, float* c, int64_t ldc, float alpha, float beta)
{
    /* below about 8 x 8 x 8 the packing costs more than the plain loops' arithmetic */
    const bool tiny = m > 0 && n > 0 && m * n < SMALL_WORK && m * n * k < SMALL_WORK;
    MatrixMulPath path = tiny ? MatrixMulPath::Plain : BestPath();
    /* a narrow c would leave most of the 32 columns of the AVX-512 tile empty */
    if (path == MatrixMulPath::AVX512 && n < NARROW_FOR_AVX512)
        path = MatrixMulPath::AVX2;
    MatrixMulOnPath(path, transA, transB, m, n, k, a, lda, b, ldb, c, ldc, alpha, beta);
}

} // namespace vek
