/* Helpers for the tests of the index-driven operations (gather, spread, one-hot,
 * sort, top-k): int tensors made from a shape and values, and values read back. */
#ifndef PLOVIK_INDEXTESTUTIL_H
#define PLOVIK_INDEXTESTUTIL_H

#include <gtest/gtest.h>

#include <vector>

#include "tensor/XTensor.h"

namespace indextest {

using vek::XTensor;

/* a heap X_INT tensor of the shape, filled with the values (zeros when none are given) */
inline XTensor* MakeInts(std::vector<int> shape, std::vector<int> values = {})
{
    XTensor* t = vek::NewTensor((int)shape.size(), shape.data(), vek::X_INT);
    if (!values.empty()) {
        EXPECT_EQ((size_t)t->unitNum, values.size());
        t->SetData(values.data(), (int)values.size());
    }
    return t;
}

inline std::vector<int> Ints(const XTensor& t)
{
    const int* p = static_cast<const int*>(t.data);
    return std::vector<int>(p, p + t.unitNum);
}

/* the row-major offset of an element of a tensor of the given sizes */
inline size_t Offset(const std::vector<int>& shape, const std::vector<int>& at)
{
    size_t offset = 0;
    for (size_t i = 0; i < shape.size(); i++)
        offset = offset * shape[i] + at[i];
    return offset;
}

/* calls f(position) for every element position of the shape, in row-major order */
template <typename F>
void ForEachPosition(const std::vector<int>& shape, F f)
{
    size_t num = 1;
    for (int s : shape)
        num *= s;
    std::vector<int> at(shape.size(), 0);
    for (size_t n = 0; n < num; n++) {
        f(at);
        for (int i = (int)shape.size() - 1; i >= 0; i--) {
            if (++at[i] < shape[i])
                break;
            at[i] = 0;
        }
    }
}

} // namespace indextest

#endif
