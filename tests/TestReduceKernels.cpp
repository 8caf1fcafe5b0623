#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ReduceReference.h"
#include "tensor/core/reduce/ReduceKernels.h"
#include "support/Bits.h"

using namespace vek;

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

using support::Bits;

/* the first output whose bytes differ, or "". Two NaNs count as equal: when an add meets
   two NaNs (say +NaN from pow and -NaN from sqrt) which one it passes on depends on the
   operand order the compiler picked, which IEEE arithmetic leaves open. */
std::string FirstDifference(const std::vector<float>& want, const std::vector<float>& got)
{
    for (size_t i = 0; i < want.size(); i++) {
        if (Bits(want[i]) != Bits(got[i]) && !(std::isnan(want[i]) && std::isnan(got[i]))) {
            char line[128];
            std::snprintf(line, sizeof(line), "output %zu: want %a (0x%08x), got %a (0x%08x)", i, want[i],
                          Bits(want[i]), got[i], Bits(got[i]));
            return line;
        }
    }
    return "";
}

/* The block model of one reduction. */
struct Blocks {
    int64_t blockNum;
    int64_t strideNum;
    int64_t stride;
    int64_t InputNum() const { return blockNum * strideNum * stride; }
    int64_t OutputNum() const { return blockNum * stride; }
};

/* the block model of reducing dimension dim of a shape */
Blocks Along(const std::vector<int64_t>& sizes, size_t dim)
{
    Blocks m = {1, sizes[dim], 1};
    for (size_t i = 0; i < dim; i++)
        m.blockNum *= sizes[i];
    for (size_t i = dim + 1; i < sizes.size(); i++)
        m.stride *= sizes[i];
    return m;
}

std::string Describe(const std::vector<int64_t>& sizes, size_t dim)
{
    std::string s = "shape (";
    for (size_t i = 0; i < sizes.size(); i++)
        s += (i ? ", " : "") + std::to_string(sizes[i]);
    return s + ") along " + std::to_string(dim);
}

/* values in [-3, 3] with zeros of both signs, infinities and NaNs among them */
std::vector<float> RandomValues(std::mt19937& gen, int64_t n, bool specials)
{
    std::uniform_real_distribution<float> value(-3.0F, 3.0F);
    std::uniform_int_distribution<int> pick(0, 39);
    std::vector<float> v((size_t)n);
    for (float& x : v) {
        const int p = specials ? pick(gen) : 39;
        x = p == 0 ? NaN : p == 1 ? Inf : p == 2 ? 0.0F : p == 3 ? -0.0F : value(gen);
    }
    return v;
}

/* shifts: a quarter exactly 0 (either sign), the rest in [-3, 3] */
std::vector<float> RandomShifts(std::mt19937& gen, int64_t n)
{
    std::uniform_real_distribution<float> value(-3.0F, 3.0F);
    std::uniform_int_distribution<int> pick(0, 7);
    std::vector<float> v((size_t)n);
    for (float& x : v) {
        const int p = pick(gen);
        x = p == 0 ? 0.0F : p == 1 ? -0.0F : value(gen);
    }
    return v;
}

const float POWERS[] = {1.0F, 2.0F, 0.5F, 3.0F, -1.0F, 1.5F, 0.0F};

/* shapes of orders 1 to 4 whose strides fall on both sides of the line/row split and whose
   line counts leave every group size (8, 4, 2, 1) of the line path in use */
std::vector<std::vector<int64_t>> RandomShapes(std::mt19937& gen, int count)
{
    const int64_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 15, 17};
    std::uniform_int_distribution<int> order(1, 4);
    std::uniform_int_distribution<int> size(0, (int)(sizeof(sizes) / sizeof(sizes[0])) - 1);
    std::vector<std::vector<int64_t>> shapes;
    for (int i = 0; i < count; i++) {
        std::vector<int64_t> shape((size_t)order(gen));
        for (int64_t& s : shape)
            s = sizes[size(gen)];
        shapes.push_back(shape);
    }
    /* a run of outputs longer than one accumulation chunk, and empty dimensions */
    shapes.push_back({2, 3, 8200});
    shapes.push_back({2, 0, 9});
    shapes.push_back({0, 5});
    return shapes;
}

void ExpectSumMatches(const Blocks& m, const std::vector<float>& in, const float* shift, float power,
                      bool isExp)
{
    std::vector<float> want((size_t)m.OutputNum()), got((size_t)m.OutputNum(), 12345.0F);
    reference::ReduceSum(in.data(), want.data(), shift, m.blockNum, m.strideNum, m.stride, power, isExp);
    ReduceSumKernel(in.data(), got.data(), shift, m.blockNum, m.strideNum, m.stride, power, isExp);
    EXPECT_EQ("", FirstDifference(want, got))
        << "power " << power << (isExp ? " with exp" : "") << (shift ? " shifted" : "");
}

} // namespace

TEST(ReduceKernels, SumIsByteExactOverShapesDimensionsShiftsAndPowers)
{
    std::mt19937 gen(2113);
    for (const std::vector<int64_t>& shape : RandomShapes(gen, 40)) {
        for (size_t dim = 0; dim < shape.size(); dim++) {
            SCOPED_TRACE(Describe(shape, dim));
            const Blocks m = Along(shape, dim);
            const std::vector<float> in = RandomValues(gen, m.InputNum(), true);
            const std::vector<float> shift = RandomShifts(gen, m.OutputNum());
            for (float power : POWERS) {
                for (bool isExp : {false, true}) {
                    ExpectSumMatches(m, in, nullptr, power, isExp);
                    ExpectSumMatches(m, in, shift.data(), power, isExp);
                }
            }
        }
    }
}

TEST(ReduceKernels, MaxIsByteExactOverShapesAndDimensions)
{
    std::mt19937 gen(38);
    for (const std::vector<int64_t>& shape : RandomShapes(gen, 40)) {
        for (size_t dim = 0; dim < shape.size(); dim++) {
            SCOPED_TRACE(Describe(shape, dim));
            const Blocks m = Along(shape, dim);
            std::vector<float> in = RandomValues(gen, m.InputNum(), true);
            /* some terms below the starting maximum */
            for (size_t i = 0; i < in.size(); i += 5)
                in[i] = -2e38F;
            std::vector<float> want((size_t)m.OutputNum()), got((size_t)m.OutputNum(), 12345.0F);
            reference::ReduceMax(in.data(), want.data(), m.blockNum, m.strideNum, m.stride);
            ReduceMaxKernel(in.data(), got.data(), m.blockNum, m.strideNum, m.stride);
            EXPECT_EQ("", FirstDifference(want, got));
        }
    }
}

namespace {

/* One line of terms with its worked-out result; each case is run with the line laid out
   as 15 rows (the line path, groups of 8, 4, 2 and 1), as 3 columns (the line path with a
   stride) and as 19 columns (the row path, vector lanes and a scalar tail). */
struct HandCase {
    const char* name;
    std::vector<float> line;
    bool shifted;
    float shift;
    float power;
    bool isExp;
    float want;
};

const float CANCEL[16] = {1e8F, 1, 1, 1, 1, 1, 1, 1, -1e8F, 1, 1, 1, 1, 1, 1, 1};

const HandCase handCases[] = {
    /* 1e8 swallows each 1 (float spacing 8 there), the -1e8 cancels, then seven 1s */
    {"cancellation", std::vector<float>(CANCEL, CANCEL + 16), false, 0, 1.0F, false, 7.0F},
    /* the 1s vanish against 2^24 and the shift comes off once: 16777216 - 3 */
    {"power 1 shifted once", {16777216.0F, 1, 1}, true, 1.0F, 1.0F, false, 16777213.0F},
    {"a shift of 0 is no shift", {16777216.0F, 1, 1}, true, 0.0F, 1.0F, false, 16777216.0F},
    {"row of M shifted by 1", {0, 1, 2, 3}, true, 1.0F, 1.0F, false, 2.0F},
    {"squares around 2", {1, 2, 3}, true, 2.0F, 2.0F, false, 2.0F},
    {"squares around -1", {0, 1, 2, 3}, true, -1.0F, 2.0F, false, 30.0F},
    {"square roots", {4, 9, 16}, false, 0, 0.5F, false, 9.0F},
    {"square root of a negative", {-1, 4}, false, 0, 0.5F, false, NaN},
    {"cubes around 1", {2, 3}, true, 1.0F, 3.0F, false, 9.0F},
    {"power -1 of 4 and 2", {4, 2}, false, 0, -1.0F, false, 0.75F},
    {"exp of the shifted maximum", {1, 1}, true, 1.0F, 1.0F, true, 2.0F},
    {"exp of squares", {3, 3}, true, 3.0F, 2.0F, true, 2.0F},
    {"exp of square roots", {4, 4}, true, 4.0F, 0.5F, true, 2.0F},
    {"exp of a power", {5}, true, 5.0F, 3.0F, true, 1.0F},
};

/* the three layouts of a line: (blocks, positions, stride) with every output the line */
std::vector<Blocks> Layouts(int64_t n)
{
    return {{15, n, 1}, {1, n, 3}, {1, n, 19}};
}

std::vector<float> LaidOut(const std::vector<float>& line, const Blocks& m)
{
    std::vector<float> in((size_t)m.InputNum());
    for (int64_t b = 0; b < m.blockNum; b++)
        for (int64_t r = 0; r < m.strideNum; r++)
            for (int64_t k = 0; k < m.stride; k++)
                in[(size_t)((b * m.strideNum + r) * m.stride + k)] = line[(size_t)r];
    return in;
}

void ExpectAll(const std::vector<float>& got, float want)
{
    for (size_t i = 0; i < got.size(); i++) {
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got[i])) << "output " << i << ": " << got[i];
        else
            EXPECT_EQ(Bits(want), Bits(got[i])) << "output " << i << ": want " << want << ", got " << got[i];
    }
}

} // namespace

TEST(ReduceKernels, SumsMatchWorkedValuesInEveryLayout)
{
    for (const HandCase& c : handCases) {
        for (const Blocks& m : Layouts((int64_t)c.line.size())) {
            SCOPED_TRACE(std::string(c.name) + ", stride " + std::to_string(m.stride));
            const std::vector<float> in = LaidOut(c.line, m);
            const std::vector<float> shift((size_t)m.OutputNum(), c.shift);
            std::vector<float> got((size_t)m.OutputNum(), 12345.0F);
            ReduceSumKernel(in.data(), got.data(), c.shifted ? shift.data() : nullptr, m.blockNum,
                            m.strideNum, m.stride, c.power, c.isExp);
            ExpectAll(got, c.want);
        }
    }
}

TEST(ReduceKernels, MaxSkipsNaNAndStartsBelowEveryFiniteLine)
{
    const struct {
        std::vector<float> line;
        float want;
    } cases[] = {
        {{NaN, 3, -1}, 3.0F}, {{NaN, NaN}, -1e38F},   {{-2e38F, -3e38F}, -1e38F},
        {{0, 5, 2, 3}, 5.0F}, {{-0.0F, 0.0F}, -0.0F}, {{-Inf, Inf}, Inf},
    };
    for (const auto& c : cases) {
        for (const Blocks& m : Layouts((int64_t)c.line.size())) {
            SCOPED_TRACE("want " + std::to_string(c.want) + ", stride " + std::to_string(m.stride));
            const std::vector<float> in = LaidOut(c.line, m);
            std::vector<float> got((size_t)m.OutputNum(), 12345.0F);
            ReduceMaxKernel(in.data(), got.data(), m.blockNum, m.strideNum, m.stride);
            ExpectAll(got, c.want);
        }
    }
    EXPECT_EQ(0xFE967699u, Bits(-1e38F));
}

/* The 2 x 4 tensor 0 .. 7 along both dimensions, shifted and not. */
TEST(ReduceKernels, SumsOfTheTwoByFourTensor)
{
    const std::vector<float> m = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<float> cols(4), rows(2);
    ReduceSumKernel(m.data(), cols.data(), nullptr, 1, 2, 4, 1.0F, false);
    EXPECT_EQ((std::vector<float>{4, 6, 8, 10}), cols);
    ReduceSumKernel(m.data(), rows.data(), nullptr, 2, 4, 1, 1.0F, false);
    EXPECT_EQ((std::vector<float>{6, 22}), rows);

    const std::vector<float> colShift = {1, -1, -1, 0}, rowShift = {-1, 1};
    ReduceSumKernel(m.data(), cols.data(), colShift.data(), 1, 2, 4, 2.0F, false);
    EXPECT_EQ((std::vector<float>{10, 40, 58, 58}), cols);
    ReduceSumKernel(m.data(), rows.data(), rowShift.data(), 2, 4, 1, 2.0F, false);
    EXPECT_EQ((std::vector<float>{30, 86}), rows);

    std::vector<float> maxCols(4), maxRows(2);
    const std::vector<float> mixed = {0, 5, 2, 3, 4, 1, 6, 7};
    ReduceMaxKernel(mixed.data(), maxCols.data(), 1, 2, 4);
    EXPECT_EQ((std::vector<float>{4, 5, 6, 7}), maxCols);
    ReduceMaxKernel(mixed.data(), maxRows.data(), 2, 4, 1);
    EXPECT_EQ((std::vector<float>{5, 7}), maxRows);
}
