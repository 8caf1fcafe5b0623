#include "Broadcast.h"

#include "../shape/Unsqueeze.h"

namespace vek {

namespace {

/* a data-less header of the sizes (order 0 included) and b's element type, viewing data */
XTensor* NewView(int order, const int* sizes, const XTensor* b, const void* data)
{
    int num = 1;
    for (int i = 0; i < order; i++)
        num *= sizes[i];
    /* a negative size gives a header without data; the sizes come by reshaping */
    const int flat = -num;
    XTensor* view = NewTensor(1, &flat, b->dataType, b->denseRatio, b->devID, NULL);
    view->Reshape(order, sizes);
    view->data = const_cast<void*>(data);
    return view;
}

void DelView(XTensor* view)
{
    view->data = NULL;
    DelTensor(view);
}

} // namespace

BroadcastExpansion::BroadcastExpansion(const XTensor* a, const XTensor* b) : stepNum(0)
{
    const int order = a->order;
    const void* source = b->data;
    for (int d = 0; d < order; d++) {
        if (a->dimSize[d] == b->dimSize[d])
            continue;

        /* the run [d, g) and its expansion size */
        int g = d + 1;
        while (g < order && a->dimSize[g] != b->dimSize[g])
            g++;
        int size = 1;
        for (int i = d; i < g; i++)
            size *= a->dimSize[i];

        /* source: a's sizes before the run (expanded already), then b's after it; the target
         * has the run's size between them */
        int sourceSizes[MAX_TENSOR_DIM_NUM];
        int targetSizes[MAX_TENSOR_DIM_NUM];
        int sourceOrder = 0;
        for (int i = 0; i < d; i++)
            sourceSizes[sourceOrder++] = a->dimSize[i];
        for (int i = g; i < order; i++)
            sourceSizes[sourceOrder++] = b->dimSize[i];
        for (int i = 0; i < d; i++)
            targetSizes[i] = a->dimSize[i];
        targetSizes[d] = size;
        for (int i = d; i < sourceOrder; i++)
            targetSizes[i + 1] = sourceSizes[i];

        XTensor* view = NewView(sourceOrder, sourceSizes, b, source);
        XTensor* target =
            NewTensorBuf(sourceOrder + 1, targetSizes, b->dataType, b->denseRatio, b->devID, b->mem);
        _Unsqueeze(view, target, d, size);
        DelView(view);
        steps[stepNum++] = target;
        source = target->data;

        /* dimension g has equal sizes */
        d = g;
    }
    if (stepNum > 0)
        steps[stepNum - 1]->Reshape(order, a->dimSize);
}

BroadcastExpansion::~BroadcastExpansion()
{
    while (stepNum > 0)
        DelTensorBuf(steps[--stepNum]);
}

} // namespace vek
