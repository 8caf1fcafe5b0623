/*
 * Projects hidden vectors onto the target vocabulary and turns the scores into log-probabilities.
 * InitModel must first create outputWeight, by which both forms of Make multiply.
 */
#include "T2TOutput.h"

#include <cmath>

#include "T2TUtility.h"
#include "tensor/core/arithmetic/MatrixMul.h"
#include "tensor/function/LogSoftmax.h"

using namespace vek;

namespace transformer {

T2TOutput::T2TOutput() : devID(-1), mem(nullptr), vSize(-1), inSize(-1), hSize(-1) {}

void T2TOutput::InitModel(int argc, char** argv, int myDevID, XMem* myMem)
{
    devID = myDevID;
    mem = myMem;

    float minmax = 0.0F;
    LoadParamInt(argc, argv, "vsizetgt", &vSize, -1);
    LoadParamInt(argc, argv, "d", &inSize, 512);
    LoadParamInt(argc, argv, "d", &hSize, 512);
    LoadParamFloat(argc, argv, "outputminmax", &minmax, 0.08F);
    VEK_CHECK(vSize > 0, "set vocabulary size by \"-vsizetgt\"");

    InitTensor2D(&outputWeight, hSize, vSize, X_FLOAT, devID, mem);
    // With hSize 512 the deviation is 1 / sqrt(512) = 0.044.
    outputWeight.SetDataRandn(0.0F, 1.0F / sqrtf((float)hSize));
}

void T2TOutput::Make(XTensor& input, XTensor& output)
{
    /* written into the caller's tensor rather than assigned from a new one */
    LogSoftmax(MatrixMul(input, outputWeight, 1.0F), output, input.order - 1);
}

XTensor T2TOutput::Make(XTensor& input)
{
    // Here -1 selects the last dimension, the one the other form names as order - 1.
    return LogSoftmax(MatrixMul(input, outputWeight, 1.0F), -1);
}

} // namespace transformer
