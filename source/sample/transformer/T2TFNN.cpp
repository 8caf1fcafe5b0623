/*
 * Applies two linear maps with a rectifier between them. InitModel creates and fills the weights
 * and biases that Make reads, so it has to be called first.
 */
#include "T2TFNN.h"

#include <cmath>

#include "T2TUtility.h"
#include "tensor/core/arithmetic/MulAndShift.h"
#include "tensor/function/Dropout.h"
#include "tensor/function/Rectify.h"

using namespace vek;

namespace transformer {

T2TFNN::T2TFNN() : devID(-1), mem(nullptr), inSize(-1), outSize(-1), hSize(-1), dropoutP(0.0F) {}

void T2TFNN::InitModel(int argc, char** argv, int myDevID, XMem* myMem)
{
    devID = myDevID;
    mem = myMem;

    float minmax = 0.0F;
    LoadParamInt(argc, argv, "d", &inSize, 512);
    LoadParamInt(argc, argv, "d", &outSize, 512);
    // The default depends on outSize, so outSize is read before it: 512 gives 2048.
    LoadParamInt(argc, argv, "fnnh", &hSize, outSize * 4);
    LoadParamFloat(argc, argv, "fnnminmax", &minmax, 0.1F);
    LoadParamFloat(argc, argv, "dropoutfnn", &dropoutP, 0.0F);

    InitTensor2D(&w1, inSize, hSize, X_FLOAT, devID, mem);
    InitTensor1D(&b1, hSize, X_FLOAT, devID, mem);
    InitTensor2D(&w2, hSize, outSize, X_FLOAT, devID, mem);
    InitTensor1D(&b2, outSize, X_FLOAT, devID, mem);

    // Each weight gets a uniform range that narrows as its two widths grow: 512 and 2048 give
    // sqrt(6 / 2560) = 0.048.
    const float bound1 = sqrtf(6.0F / (float)(hSize + inSize));
    const float bound2 = sqrtf(6.0F / (float)(hSize + outSize));
    w1.SetDataRand(-bound1, bound1);
    b1.SetZeroAll();
    w2.SetDataRand(-bound2, bound2);
    b2.SetZeroAll();
}

XTensor T2TFNN::Make(XTensor& input, bool isTraining)
{
    XTensor hidden = Rectify(MulAndShift(input, w1, b1, 1.0F));
    if (isTraining && dropoutP > 0)
        return MulAndShift(Dropout(hidden, dropoutP, -1, -1), w2, b2, 1.0F);
    return MulAndShift(hidden, w2, b2, 1.0F);
}

} // namespace transformer
