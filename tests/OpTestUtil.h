/* Helpers for the tests of the tensor operations: dense float tensors made from a
 * shape and values, values read back, bit patterns, and the recorded edge. */
#ifndef PLOVIK_OPTESTUTIL_H
#define PLOVIK_OPTESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/Bits.h"
#include "support/Tensors.h"
#include "tensor/XTensor.h"

namespace optest {

using vek::XTensor;

/* a heap float tensor of the shape, filled with the values (zeros when none are given) */
inline XTensor* Make(std::vector<int> shape, std::vector<float> values = {})
{
    XTensor* t = vek::NewTensor((int)shape.size(), shape.data());
    if (values.empty())
        values.assign((size_t)t->unitNum, 0.0F);
    EXPECT_EQ((size_t)t->unitNum, values.size());
    t->SetData(values.data(), (int)values.size());
    return t;
}

inline std::vector<float> Values(const XTensor& t)
{
    const float* p = static_cast<const float*>(t.data);
    return std::vector<float>(p, p + t.unitNum);
}

using support::Bits;
using support::FromBits;

/* the values as bit patterns, so that -0 and NaN compare exactly */
inline std::vector<uint32_t> BitValues(const XTensor& t)
{
    return Bits(Values(t));
}

/* a heap sparse float tensor of the shape and dense ratio storing the (key, value) items */
inline XTensor* MakeSparse(std::vector<int> shape, float denseRatio, std::vector<std::pair<int, float>> items)
{
    XTensor* t = vek::NewTensor((int)shape.size(), shape.data(), vek::X_FLOAT, denseRatio);
    EXPECT_TRUE(t->isSparse);
    char* p = static_cast<char*>(t->data);
    const int count = (int)items.size();
    std::memcpy(p, &count, sizeof(int));
    for (int i = 0; i < count; i++) {
        std::memcpy(p + 4 + 8 * i, &items[i].first, sizeof(int));
        std::memcpy(p + 8 + 8 * i, &items[i].second, sizeof(float));
    }
    t->nonZeroNum = count;
    return t;
}

/* the (key, value) items stored in a sparse tensor */
inline std::vector<std::pair<int, float>> SparseItems(const XTensor& t)
{
    const char* p = static_cast<const char*>(t.data);
    int count;
    std::memcpy(&count, p, sizeof(int));
    std::vector<std::pair<int, float>> items(count);
    for (int i = 0; i < count; i++) {
        std::memcpy(&items[i].first, p + 4 + 8 * i, sizeof(int));
        std::memcpy(&items[i].second, p + 8 + 8 * i, sizeof(float));
    }
    return items;
}

/* text matched literally inside a regular expression */
inline std::string Literal(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (std::strchr(".[]()*+?{}|^$\\", ch) != NULL)
            out += '\\';
        out += ch;
    }
    return out;
}

/* the report of a failed check: condition, file base name, message */
inline std::string CheckError(const std::string& cond, const std::string& file, const std::string& msg)
{
    return Literal("[ERROR] calling '" + cond + "' (" + file + " line ") + "[0-9]+" + Literal("): " + msg);
}

/* the report of an unconditional failure */
inline std::string FailError(const std::string& file, const std::string& msg)
{
    return Literal("[ERROR] (" + file + " line ") + "[0-9]+" + Literal("): " + msg);
}

/* the tail of either report, "(<file> line <n>): <msg>", whatever its condition */
inline std::string ReportAt(const std::string& file, const std::string& msg)
{
    return Literal("(" + file + " line ") + "[0-9]+" + Literal("): " + msg);
}

/* the result's incoming edge has the id and exactly these tails, in order */
inline void ExpectEdge(const XTensor& r, int id, std::vector<const XTensor*> tails, int paramNum)
{
    EXPECT_EQ(id, r.income.typeID);
    EXPECT_STREQ(vek::GetOPName(id), r.income.type);
    ASSERT_EQ((int)tails.size(), r.income.tailNum);
    for (size_t i = 0; i < tails.size(); i++)
        EXPECT_EQ(tails[i], r.income.tails[i]) << "tail " << i;
    EXPECT_EQ(paramNum, r.income.paramNum);
    EXPECT_TRUE(r.isTemporary);
}

/* float parameter slot i, compared by bit pattern */
inline void ExpectParamF(const XTensor& r, int i, float value)
{
    EXPECT_EQ(Bits(value), Bits(r.income.GetParam(i))) << "slot " << i;
}

inline void ExpectParamI(const XTensor& r, int i, int value)
{
    EXPECT_EQ(value, r.income.GetParamInt(i)) << "slot " << i;
}

} // namespace optest

#endif
