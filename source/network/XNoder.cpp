#include "XNoder.h"

namespace vek {

bool XNoder::IsGrad(XTensor* node)
{
    return node != nullptr && node->isGrad;
}

bool XNoder::IsRoot(XTensor* node)
{
    return node != nullptr && node->outgo.tailNum == 0;
}

bool XNoder::IsLeaf(XTensor* node)
{
    return node != nullptr && node->income.tailNum == 0;
}

void XNoder::MakeGrad(XTensor* node)
{
    if (node == nullptr)
        return;
    if (node->grad != nullptr && XTensor::IsSameShaped(node, node->grad))
        return;
    delete node->grad;
    node->grad = NewTensor(node, true);
    /* storage of the heap comes zero-filled already; a pool's does not */
    if (node->grad->mem != nullptr)
        node->grad->SetZeroAll();
}

} // namespace vek
