#include "TSplit.h"

#include "../tensor/core/shape/Split.h"
#include "TCase.h"
#include "TGroup.h"

namespace vek {

namespace {

/* the twelve input values of every case */
const float D[12] = {0, 1, 2, 3, 4, 5, 0.1F, 1.1F, 2.1F, 3.1F, 4.1F, 5.1F};

/* s (sShape = D) split along whereToSplit into two pieces stacked in t */
bool CheckSplit(const Shape& sShape, const Shape& tShape, const float* answer, int whereToSplit)
{
    return CheckShapedForms(
        {{sShape, D}}, true, EXACTLY,
        {{tShape, answer, [=](const XList& in, XTensor* t) { _Split(CaseItem(in, 0), t, whereToSplit, 2); },
          [=](const XList& in) { return Split(*CaseItem(in, 0), whereToSplit, 2); }}});
}

} // namespace

/* splitting the first dimension keeps the order */
bool TestSplit1()
{
    return CheckSplit({4, 3}, {2, 2, 3}, D, 0);
}

/* piece k takes columns 2k and 2k + 1 of every row */
bool TestSplit2()
{
    const float answer[12] = {0, 1, 4, 5, 2.1F, 3.1F, 2, 3, 0.1F, 1.1F, 4.1F, 5.1F};
    return CheckSplit({3, 4}, {2, 3, 2}, answer, 1);
}

/* the list forms: into zeroed pieces, and by the graph form into pieces that already
   hold data of their own */
bool TestSplit3()
{
    const float answer1[6] = {0, 1, 4, 5, 2.1F, 3.1F};
    const float answer2[6] = {2, 3, 0.1F, 1.1F, 4.1F, 5.1F};
    XTensor* big = NewCaseTensor({3, 4}, D);
    XTensor* t1 = NewCaseTensor({3, 2});
    XTensor* t2 = NewCaseTensor({3, 2});
    XTensor* u1 = NewCaseTensor({3, 2});
    XTensor* u2 = NewCaseTensor({3, 2});
    t1->SetZeroAll();
    t2->SetZeroAll();
    XList* smalls = new XList();
    smalls->Add(t1);
    smalls->Add(t2);
    XList list;
    list.Add(u1);
    list.Add(u2);

    _Split(big, smalls, 1, 2);
    Split(*big, list, 1, 2);
    const bool ok = Matches(*t1, answer1, EXACTLY) &&
                    Matches(*static_cast<XTensor*>(list.GetItem(0)), answer1, EXACTLY) &&
                    Matches(*t2, answer2, EXACTLY) &&
                    Matches(*static_cast<XTensor*>(list.GetItem(1)), answer2, EXACTLY);

    delete big;
    delete t1;
    delete t2;
    delete u1;
    delete u2;
    delete smalls;
    return ok;
}

bool TestSplit()
{
    return RunTestGroup("[TEST SPLIT] split a big tensor into small tensors \n",
                        {{1, TestSplit1}, {2, TestSplit2}, {3, TestSplit3}});
}

} // namespace vek
