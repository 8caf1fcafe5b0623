/* Helpers of the tests of the neural functions: random shapes and values, a bitwise float
 * comparison that lets NaN match NaN, and a set of heap tensors deleted together. */
#ifndef PLOVIK_FUNCTIONTESTUTIL_H
#define PLOVIK_FUNCTIONTESTUTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "OpTestUtil.h"
#include "support/Bits.h"
#include "support/Tensors.h"
#include "tensor/XTensor.h"

namespace functest {

using vek::XTensor;

/* equal bit patterns, or both NaN */
inline void ExpectSameFloats(const std::vector<float>& expected, const std::vector<float>& actual,
                             const std::string& what)
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); i++) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << what << " at " << i;
        else
            EXPECT_EQ(support::Bits(expected[i]), support::Bits(actual[i]))
                << what << " at " << i << ": " << expected[i] << " against " << actual[i];
    }
}

inline std::vector<float> RandomValues(std::mt19937& gen, int n, float lo, float hi)
{
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v((size_t)n);
    for (float& x : v)
        x = u(gen);
    return v;
}

/* the fixed shapes, then count random shapes of order 1 to 4 with sizes 1 to 5 */
inline std::vector<std::vector<int>> Shapes(unsigned seed, std::vector<std::vector<int>> shapes, int count)
{
    std::mt19937 gen(seed);
    for (int n = 0; n < count; n++) {
        std::vector<int> shape(1 + gen() % 4);
        for (int& d : shape)
            d = 1 + (int)(gen() % 5);
        shapes.push_back(shape);
    }
    return shapes;
}

inline int UnitNum(const std::vector<int>& shape)
{
    int n = 1;
    for (int d : shape)
        n *= d;
    return n;
}

/* heap tensors held until the set goes */
struct Tensors {
    std::vector<support::TensorPtr> list;
    XTensor* Add(XTensor* t)
    {
        list.push_back(support::Hold(t));
        return t;
    }
};

} // namespace functest

#endif
