/* The case pattern of the reduction self-test groups: a wrong result of either form, in any of a
   case's reductions, makes the case false; and the large case the group never calls still passes. */
#include <gtest/gtest.h>

#include "selftest/TReduceCase.h"
#include "selftest/TReduceSum.h"
#include "tensor/core/reduce/ReduceMax.h"
#include "tensor/core/reduce/ReduceMean.h"

using namespace vek;

namespace {

using Into = void (*)(const XTensor*, XTensor*, int);
using Graph = XTensor (*)(const XTensor&, int);

/* the maxima of M along dimension 0 and then 1, each form given: the mean stands for a faulty one */
bool MaxCase(Into into0, Graph graph0, Into into1, Graph graph1)
{
    const float answer0[4] = {4, 5, 6, 7};
    const float answer1[2] = {3, 7};
    return CheckReductions(
        {2, 4}, kInputM,
        {PlainReduction(0, {4}, answer0, into0, graph0), PlainReduction(1, {2}, answer1, into1, graph1)});
}

} // namespace

TEST(ReduceCases, AWrongFormInAnyReductionFailsTheCase)
{
    struct Row {
        Into into0;
        Graph graph0;
        Into into1;
        Graph graph1;
        bool verdict;
    };
    const Row rows[] = {
        {_ReduceMax, ReduceMax, _ReduceMax, ReduceMax, true},
        {_ReduceMean, ReduceMax, _ReduceMax, ReduceMax, false},
        {_ReduceMax, ReduceMean, _ReduceMax, ReduceMax, false},
        {_ReduceMax, ReduceMax, _ReduceMean, ReduceMax, false},
        {_ReduceMax, ReduceMax, _ReduceMax, ReduceMean, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(r.verdict, MaxCase(r.into0, r.graph0, r.into1, r.graph1)) << "row " << i;
    }
}

/* 1,000,000 x 50 ones (200 MB) summed along the rows of 50 */
TEST(ReduceCases, UncalledCaseThreeStillPasses)
{
    EXPECT_TRUE(TestReduceSum3());
}
