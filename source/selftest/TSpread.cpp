/*
 * Checks the writing of slices from a collection back into a larger source tensor at indexed
 * positions. The first case overwrites slices of a source filled with zeros; the second adds rows
 * to existing data through two different functions that must agree.
 */
#include "TSpread.h"

#include "../tensor/core/getandset/SetData.h"
#include "../tensor/core/movement/Spread.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

/* two slices of a collection written over slices 0 and 1 of dimension 0 of a zero source */
bool TestSpread1()
{
    const float collectionData[24] = {1, 1, 1, 0, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 4, 5, 1, 1, 1, 1, 1, 1};
    // slices 0 and 1 take the first 2 * 4 * 3 = 24 items; the other 24 stay 0
    float answer[48] = {0};
    for (int i = 0; i < 24; i++)
        answer[i] = collectionData[i];
    int srcIndex[2] = {0, 1};
    int collIndex[2] = {0, 1};
    XTensor* source = NewCaseTensor({4, 4, 3});
    XTensor* collection = NewCaseTensor({2, 4, 3}, collectionData);

    // slices 2 and 3 are never written by the spread, so they must be 0 beforehand to match the
    // answer
    _SetDataFixedFloat(source, 0.0F);
    _Spread(source, collection, 0, srcIndex, 2, collIndex);
    const bool ok = Matches(*source, answer, Within(1e-5F));

    delete source;
    delete collection;
    return ok;
}

/* both accumulating spreads add collection rows 0 and 1 into rows 0 and 2; row 1 is untouched */
bool TestSpread2()
{
    const float sData[9] = {0, 0, 2, 2, 1, 3, 2, 2, 4};
    const float collectionData[6] = {0, -1, 2, 1, 2, 0};
    const int srcIndexData[2] = {0, 2};
    const int collIndexData[2] = {0, 1};
    // row 0 is 0, 0, 2 plus 0, -1, 2; row 2 is 2, 2, 4 plus 1, 2, 0
    const float answer[9] = {0, -1, 4, 2, 1, 3, 3, 4, 4};
    XTensor* s1 = NewCaseTensor({3, 3}, sData);
    // a spread changes its source, so the second one needs a fresh copy
    XTensor* s2 = NewCaseTensor({3, 3}, sData);
    XTensor* collection = NewCaseTensor({2, 3}, collectionData);
    XTensor* srcIndex = NewCaseTensor({2}, srcIndexData, X_INT);
    XTensor* collIndex = NewCaseTensor({2}, collIndexData, X_INT);

    _SpreadForCopyIndexed(s1, collection, 0, srcIndex, collIndex, 1);
    // takes no collection index; it agrees with the call above because collIndex is simply 0, 1
    _SpreadForGather(s2, collection, srcIndex);
    const bool ok = Matches(*s1, answer, EXACTLY) && Matches(*s2, answer, EXACTLY);

    delete s1;
    delete s2;
    delete collection;
    delete srcIndex;
    delete collIndex;
    return ok;
}

bool TestSpread()
{
    return RunTestGroup("[TEST Spread] spread a collection tensor to source tensor \n", {{1, TestSpread1}});
}

} // namespace vek
