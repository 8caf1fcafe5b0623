/*
 * Normalises its input along the last dimension and then applies a gain and a bias. InitModel
 * creates these two vectors, which Make needs.
 */
#include "T2TLN.h"

#include "T2TUtility.h"
#include "tensor/core/math/Power.h"
#include "tensor/core/reduce/ReduceMean.h"
#include "tensor/core/reduce/ReduceVariance.h"
#include "tensor/core/shape/Unsqueeze.h"

using namespace vek;

namespace transformer {

T2TLN::T2TLN() : devID(-1), mem(nullptr), d(0) {}

void T2TLN::InitModel(int argc, char** argv, int myDevID, XMem* myMem)
{
    devID = myDevID;
    mem = myMem;
    LoadParamInt(argc, argv, "d", &d, 512);

    InitTensor1D(&gain, d, X_FLOAT, devID, mem);
    InitTensor1D(&bias, d, X_FLOAT, devID, mem);
    gain.SetDataRand(1.0F, 1.0F);
    bias.SetZeroAll();
}

XTensor T2TLN::Make(XTensor& x)
{
    const int n = x.order - 1;
    const int length = x.dimSize[n];

    XTensor mean = ReduceMean(x, n);
    XTensor variance = ReduceVariance(x, n, mean);
    XTensor standard = Power(variance, 0.5F);
    // The reductions drop dimension n, so mean and deviation are repeated length times to match x
    // again: [2, 3, 512] gives [2, 3] and then [2, 3, 512].
    XTensor meanFilled = Unsqueeze(mean, n, length);
    XTensor standardFilled = Unsqueeze(standard, n, length);
    XTensor normalised = (x - meanFilled) / standardFilled;
    return normalised * gain + bias;
}

} // namespace transformer
