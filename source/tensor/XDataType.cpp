#include "XDataType.h"

#include <cstdint>
#include <cstring>

#include "XGlobal.h"

namespace vek {

namespace {

const char* const typeNames[] = {"X_INT", "X_INT8", "X_FLOAT", "X_FLOAT16", "X_DOUBLE"};
const int typeNum = sizeof(typeNames) / sizeof(typeNames[0]);

} // namespace

const char* GetDataTypeName(TENSOR_DATA_TYPE type)
{
    if (type >= 0 && type < typeNum)
        return typeNames[type];
    return "NULL";
}

TENSOR_DATA_TYPE GetDataType(const char* typeName)
{
    for (int i = 0; typeName != nullptr && i < typeNum; i++) {
        if (std::strcmp(typeName, typeNames[i]) == 0)
            return (TENSOR_DATA_TYPE)i;
    }
    VEK_FAIL("Unknown data type!");
}

unsigned short FloatToFloat16(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    uint32_t h = ((b >> 16) & 0x8000u) | ((((b & 0x7F800000u) - 0x38000000u) >> 13) & 0x7C00u) |
                 ((b >> 13) & 0x3FFu);
    return (unsigned short)h;
}

float Float16ToFloat(unsigned short h)
{
    uint32_t b = (((uint32_t)h & 0x8000u) << 16) | ((((uint32_t)h & 0x7C00u) + 0x1C000u) << 13) |
                 (((uint32_t)h & 0x3FFu) << 13);
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

void ConvertDataType(int devID, void* s, TENSOR_DATA_TYPE typeS, void* t, TENSOR_DATA_TYPE typeT, int size)
{
    VEK_CHECK((devID < 0), "This code must be run on CPUs!");

    if (typeS == typeT)
        return;

    if (typeS == X_FLOAT && typeT == X_FLOAT16) {
        const float* sp = static_cast<const float*>(s);
        unsigned short* tp = static_cast<unsigned short*>(t);
        for (int i = 0; i < size; i++)
            tp[i] = FloatToFloat16(sp[i]);
    }
    else if (typeS == X_FLOAT16 && typeT == X_FLOAT) {
        const unsigned short* sp = static_cast<const unsigned short*>(s);
        float* tp = static_cast<float*>(t);
        for (int i = 0; i < size; i++)
            tp[i] = Float16ToFloat(sp[i]);
    }
    else {
        VEK_FAIL("Unsupported data types for conversion!");
    }
}

} // namespace vek
