#include "TCopyIndexed.h"

#include <vector>

#include "../tensor/core/movement/CopyIndexed.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* for every index i and k < copyNum, slice srcIndex[i] + k of dimension 2 of
   the source goes to slice tgtIndex[i] + k of the target, in every block of the
   earlier dimensions */
struct CopyIndexedCase {
    std::vector<int> srcIndex;
    std::vector<int> tgtIndex;
    int copyNum;
    Shape target;
    std::vector<float> answer;
};

const CopyIndexedCase CASE1 = {{0, 2}, {0, 1}, 1, {3, 2, 2}, {0, 2, 2, 3, 1, 4, 3, 2, -1, 2, 1, 0}};
/* the target slices in reverse order */
const CopyIndexedCase CASE2 = {{0, 2}, {1, 0}, 1, {3, 2, 2}, {2, 0, 3, 2, 4, 1, 2, 3, 2, -1, 0, 1}};
/* two consecutive slices with one index */
const CopyIndexedCase CASE3 = {{0}, {0}, 2, {3, 2, 2}, {0, -1, 2, 1, 1, 2, 3, 1, -1, 3, 1, -1}};
/* overlapping source runs: source slice 1 lands in target slices 1 and 2 */
const CopyIndexedCase CASE5 = {{0, 1}, {0, 2}, 2, {3, 2, 4}, {0, -1, -1, 2, 2,  1, 1, 3, 1, 2,  2,  4,
                                                              3, 1,  1,  2, -1, 3, 3, 2, 1, -1, -1, 0}};

/* the source (3 x 2 x 3) copied along dimension 2 by the index-array form, the
   index-tensor form and the graph form; the three results compared exactly */
bool CheckCopyIndexed(const CopyIndexedCase& c)
{
    const float sData[18] = {0, -1, 2, 2, 1, 3, 1, 2, 4, 3, 1, 2, -1, 3, 2, 1, -1, 0};
    const int indexSize = (int)c.srcIndex.size();
    std::vector<int> srcIndex = c.srcIndex;
    std::vector<int> tgtIndex = c.tgtIndex;

    XTensor* s = NewCaseTensor({3, 2, 3}, sData);
    XTensor* t = NewCaseTensor(c.target);
    XTensor* t2 = NewCaseTensor(c.target);
    XTensor* sIndex = NewCaseTensor({indexSize}, srcIndex.data(), X_INT);
    XTensor* tIndex = NewCaseTensor({indexSize}, tgtIndex.data(), X_INT);
    XTensor result;

    t->SetZeroAll();
    t2->SetZeroAll();
    _CopyIndexed(s, t, 2, srcIndex.data(), indexSize, tgtIndex.data(), c.copyNum);
    _CopyIndexed(s, t2, 2, sIndex, tIndex, c.copyNum);
    result = CopyIndexed(*s, 2, *sIndex, *tIndex, c.copyNum);
    const bool ok = Matches(*t, c.answer.data(), EXACTLY) && Matches(*t2, c.answer.data(), EXACTLY) &&
                    Matches(result, c.answer.data(), EXACTLY);

    delete s;
    delete t;
    delete t2;
    delete sIndex;
    delete tIndex;
    return ok;
}

} // namespace

bool TestCopyIndexed1()
{
    return CheckCopyIndexed(CASE1);
}

bool TestCopyIndexed2()
{
    return CheckCopyIndexed(CASE2);
}

bool TestCopyIndexed3()
{
    return CheckCopyIndexed(CASE3);
}

/* repeats case 1 exactly */
bool TestCopyIndexed4()
{
    return CheckCopyIndexed(CASE1);
}

bool TestCopyIndexed5()
{
    return CheckCopyIndexed(CASE5);
}

bool TestCopyIndexed()
{
    return RunTestGroup("[TEST CopyIndexed] copy indexed sub-tensors \n", {{1, TestCopyIndexed1},
                                                                           {2, TestCopyIndexed2},
                                                                           {3, TestCopyIndexed3},
                                                                           {4, TestCopyIndexed4},
                                                                           {5, TestCopyIndexed5}});
}

} // namespace vek
