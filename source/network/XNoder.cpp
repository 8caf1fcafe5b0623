#include "XNoder.h"

#include "../tensor/core/arithmetic/Sum.h"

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

bool XNoder::MakeGrad(XTensor* node)
{
    if (node == nullptr)
        return false;
    if (node->grad != nullptr && XTensor::IsSameShaped(node, node->grad))
        return false;
    delete node->grad;
    node->grad = NewTensor(node, true);
    /* storage of the heap comes zero-filled already; a pool's does not */
    if (node->grad->mem != nullptr)
        node->grad->SetZeroAll();
    return true;
}

void XNoder::AddToGrad(XTensor* node, const std::function<void(XTensor* out)>& write)
{
    /* writing over a gradient of zeros is adding to it */
    if (MakeGrad(node)) {
        write(node->grad);
        return;
    }
    XTensor* grad = node->grad;
    XTensor* part = NewTensorBuf(grad, grad->devID, grad->mem);
    /* a writer may leave elements alone (a loss that gives nothing, a sparse gold) */
    part->SetZeroAll();
    write(part);
    _Sum(grad, part, grad, 1.0F);
    DelTensorBuf(part);
}

} // namespace vek
