#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "tensor/XDataType.h"

using namespace vek;

TEST(DataType, NamesAndParsing)
{
    const struct {
        TENSOR_DATA_TYPE type;
        const char* name;
    } rows[] = {
        {X_INT, "X_INT"},         {X_INT8, "X_INT8"},     {X_FLOAT, "X_FLOAT"},
        {X_FLOAT16, "X_FLOAT16"}, {X_DOUBLE, "X_DOUBLE"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(r.name, GetDataTypeName(r.type));
        EXPECT_EQ(r.type, GetDataType(r.name));
    }
    EXPECT_EQ(X_FLOAT, DEFAULT_DTYPE);
    EXPECT_STREQ("NULL", GetDataTypeName((TENSOR_DATA_TYPE)7));
    EXPECT_STREQ("NULL", GetDataTypeName((TENSOR_DATA_TYPE)-1));

    /* only the whole name matches */
    for (const char* bad : {"X_FLOAT ", "X_FLOA", "x_float", ""})
        EXPECT_EXIT(GetDataType(bad), ::testing::ExitedWithCode(1),
                    "^\\[ERROR\\] \\(XDataType\\.cpp line [0-9]+\\): Unknown data type!\n$")
            << "'" << bad << "'";
}

namespace {

float FloatOfBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

uint32_t BitsOfFloat(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

/* the half pattern of a float, worked in double from its value: the sign, then the
 * largest half not above the magnitude (truncation), infinity from 2^16 up */
unsigned short ReferenceHalf(float f)
{
    const unsigned short sign = std::signbit(f) ? 0x8000 : 0;
    if (std::isnan(f))
        return (unsigned short)(sign | 0x7E00 | ((BitsOfFloat(f) >> 13) & 0x3FF));
    const double v = std::fabs((double)f);
    if (v >= 65536.0)
        return (unsigned short)(sign | 0x7C00);
    if (v < std::ldexp(1.0, -14))
        return (unsigned short)(sign | (unsigned)std::floor(std::ldexp(v, 24)));
    int e = 0;
    const double m = std::frexp(v, &e); /* v = m * 2^e, m in [0.5, 1) */
    const unsigned fraction = (unsigned)std::floor((m * 2.0 - 1.0) * 1024.0);
    return (unsigned short)(sign | ((unsigned)(e - 1 + 15) << 10) | fraction);
}

/* the value of a half pattern, in double */
double ReferenceValue(unsigned short h)
{
    const double sign = (h & 0x8000) != 0 ? -1.0 : 1.0;
    const int e = (h >> 10) & 0x1F;
    const int m = h & 0x3FF;
    if (e == 0)
        return sign * std::ldexp((double)m, -24);
    if (e == 31)
        return m == 0 ? sign * HUGE_VAL : std::nan("");
    return sign * std::ldexp(1.0 + m / 1024.0, e - 15);
}

} // namespace

TEST(DataType, HalfPrecisionBitPatterns)
{
    /* IEEE half encodings worked by hand: sign | exponent - 127 + 15 | top 10 mantissa bits;
     * below 2^-14 the truncated multiple of 2^-24 with exponent field 0 */
    const float inf = HUGE_VALF;
    const struct {
        float value;
        unsigned short half;
        float back;
    } rows[] = {
        {1.0f, 0x3C00, 1.0f},
        {-1.0f, 0xBC00, -1.0f},
        {65504.0f, 0x7BFF, 65504.0f},  /* the largest half value */
        {65535.0f, 0x7BFF, 65504.0f},  /* 2^15 * 1.1111111111|111111: truncated, still finite */
        {3.14159f, 0x4248, 3.140625f}, /* low mantissa bits truncated */
        {0.5f, 0x3800, 0.5f},
        {0.0f, 0x0000, 0.0f},
        {-0.0f, 0x8000, -0.0f},
        {0x1p-14f, 0x0400, 0x1p-14f},         /* the smallest normal half */
        {0x1p-15f, 0x0200, 0x1p-15f},         /* subnormal: 512 * 2^-24 */
        {0x1p-24f, 0x0001, 0x1p-24f},         /* the smallest subnormal half */
        {-0x1.8p-24f, 0x8001, -0x1p-24f},     /* 1.5 * 2^-24 truncates to 2^-24 */
        {0x1.ff8p-15f, 0x03FF, 0x1.ff8p-15f}, /* the largest subnormal, 1023 * 2^-24 */
        {0x1p-25f, 0x0000, 0.0f},             /* below the half range */
        {-1e-30f, 0x8000, -0.0f},
        {0x1p-149f, 0x0000, 0.0f}, /* a subnormal float */
        {65536.0f, 0x7C00, inf},   /* above the half range */
        {-1e10f, 0xFC00, -inf},
        {3.4028235e38f, 0x7C00, inf},
        {inf, 0x7C00, inf},
        {-inf, 0xFC00, -inf},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.half, FloatToFloat16(r.value)) << r.value;
        EXPECT_EQ(r.half, ReferenceHalf(r.value)) << r.value;
        EXPECT_EQ(BitsOfFloat(r.back), BitsOfFloat(Float16ToFloat(FloatToFloat16(r.value)))) << r.value;
    }

    /* NaNs stay NaNs, quiet, with their sign */
    const struct {
        uint32_t bits;
        unsigned short half;
    } nans[] = {
        {0x7FC00000u, 0x7E00},
        {0xFFC00000u, 0xFE00},
        {0x7F800001u, 0x7E00},
        {0x7FFFFFFFu, 0x7FFF},
    };
    for (const auto& n : nans) {
        EXPECT_EQ(n.half, FloatToFloat16(FloatOfBits(n.bits))) << std::hex << n.bits;
        EXPECT_TRUE(std::isnan(Float16ToFloat(n.half))) << std::hex << n.half;
    }
}

/* every half pattern reads back as its value and converts back to itself; floats of
 * every exponent convert as the reference in double has them */
TEST(DataType, HalfPrecisionAgainstAReferenceInDouble)
{
    for (uint32_t h = 0; h <= 0xFFFF; h++) {
        const float f = Float16ToFloat((unsigned short)h);
        const double want = ReferenceValue((unsigned short)h);
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(f)) << std::hex << h;
            ASSERT_TRUE(std::isnan(Float16ToFloat(FloatToFloat16(f)))) << std::hex << h;
            continue;
        }
        ASSERT_EQ(want, (double)f) << std::hex << h;
        ASSERT_EQ(std::signbit(want), std::signbit(f)) << std::hex << h;
        ASSERT_EQ(h, FloatToFloat16(f)) << std::hex << h;
    }
    for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += 0x1357) {
        const float f = FloatOfBits((uint32_t)b);
        ASSERT_EQ(ReferenceHalf(f), FloatToFloat16(f)) << std::hex << b;
    }
}

TEST(DataType, ConvertDataType)
{
    float f[3] = {1.0f, -1.0f, 3.14159f};
    unsigned short h[3] = {0, 0, 0};
    ConvertDataType(-1, f, X_FLOAT, h, X_FLOAT16, 3);
    EXPECT_EQ(0x3C00, h[0]);
    EXPECT_EQ(0xBC00, h[1]);
    EXPECT_EQ(0x4248, h[2]);

    float back[3] = {0, 0, 0};
    ConvertDataType(-1, h, X_FLOAT16, back, X_FLOAT, 3);
    EXPECT_EQ(1.0f, back[0]);
    EXPECT_EQ(-1.0f, back[1]);
    EXPECT_EQ(3.140625f, back[2]);

    /* equal types: the target is left untouched */
    float target[2] = {7.0f, 8.0f};
    ConvertDataType(-1, f, X_FLOAT, target, X_FLOAT, 2);
    EXPECT_EQ(7.0f, target[0]);
    EXPECT_EQ(8.0f, target[1]);

    int ints[2] = {1, 2};
    EXPECT_EXIT(ConvertDataType(-1, ints, X_INT, target, X_FLOAT, 2), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] \\(XDataType\\.cpp line [0-9]+\\): Unsupported data types for conversion!\n$");
    EXPECT_EXIT(ConvertDataType(0, f, X_FLOAT, h, X_FLOAT16, 2), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling '\\(devID < 0\\)' \\(XDataType\\.cpp line [0-9]+\\): "
                "This code must be run on CPUs!\n$");
}
