#include <gtest/gtest.h>

#include <cstring>

#include "PlovikTensor.h"

using namespace vek;

TEST(DataType, NamesAndParsing)
{
    const struct { TENSOR_DATA_TYPE type; const char* name; } rows[] = {
        {X_INT, "X_INT"}, {X_INT8, "X_INT8"}, {X_FLOAT, "X_FLOAT"}, {X_FLOAT16, "X_FLOAT16"},
        {X_DOUBLE, "X_DOUBLE"},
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

TEST(DataType, HalfPrecisionBitPatterns)
{
    /* IEEE half encodings worked by hand: sign | exponent - 127 + 15 | top 10 mantissa bits */
    const struct { float value; unsigned short half; float back; } rows[] = {
        {1.0f, 0x3C00, 1.0f},
        {-1.0f, 0xBC00, -1.0f},
        {65504.0f, 0x7BFF, 65504.0f},     /* the largest half value */
        {3.14159f, 0x4248, 3.140625f},    /* low mantissa bits truncated */
        {0.5f, 0x3800, 0.5f},
        {0.0f, 0x4000, 2.0f},             /* zero is not special: it becomes the pattern of 2.0 */
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.half, FloatToFloat16(r.value)) << r.value;
        EXPECT_EQ(r.back, Float16ToFloat(FloatToFloat16(r.value))) << r.value;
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
