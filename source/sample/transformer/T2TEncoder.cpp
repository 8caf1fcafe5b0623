/*
 * Runs word ids through the embedding and then, layer by layer, through self-attention and
 * feed-forward sublayers. One heap tensor x carries the running value: EmbedAndDrop creates it and
 * AddAndNormalise replaces it after each sublayer. InitModel must come before Make, as it reads
 * the options and then allocates and builds the nlayer layers.
 */
#include "T2TEncoder.h"

#include "T2TUtility.h"
#include "tensor/core/arithmetic/Sum.h"
#include "network/XNet.h"
#include "tensor/function/Dropout.h"

using namespace vek;

namespace transformer {

Held EmbedAndDrop(T2TEmbedder& embedder, XTensor& input, float p, bool isTraining)
{
    Held x(new XTensor(embedder.Make(input)));
    if (isTraining && p > 0)
        x.reset(new XTensor(Dropout(*x, p, -1, -1)));
    return x;
}

void AddAndNormalise(Held& x, XTensor output, T2TLN& norm, float p, bool isTraining)
{
    XTensor sum = isTraining && p > 0 ? Sum(Dropout(output, p, -1, -1), *x, 1.0F) : Sum(output, *x, 1.0F);
    // The new tensor is complete before reset deletes the old one, which sum was made from.
    x.reset(new XTensor(norm.Make(sum)));
    /* what the layers below hold and no rule of the pass back reads goes now, not at
     * the end of the step */
    if (isTraining)
        XNet::ReleaseUnreadData(*x);
}

AttEncoder::AttEncoder()
    : devID(-1), mem(nullptr), nlayer(-1), hSize(-1), eSize(-1), vSize(-1), dropoutP(0.0F), ignored(0),
      fnnLayers(nullptr), selfAttentions(nullptr), fnnNorms(nullptr), attNorms(nullptr)
{
}

AttEncoder::~AttEncoder()
{
    delete[] selfAttentions;
    delete[] fnnLayers;
    delete[] attNorms;
    delete[] fnnNorms;
}

void AttEncoder::InitModel(int argc, char** argv, bool isMasked, int myIgnored, int myDevID, XMem* myMem)
{
    ReadStackOptions(*this, argc, argv, "vsize", myIgnored, myDevID, myMem);

    // A count below 1 is stopped here, before NewSelfAndFNNLayers uses it as an array length.
    VEK_CHECK(nlayer >= 1, "We have one encoding layer at least!");
    VEK_CHECK(vSize > 1, "set vocabulary size by \"-vsize\"");

    embedder.InitModel(argc, argv, devID, mem, true);

    NewSelfAndFNNLayers(*this);
    for (int i = 0; i < nlayer; i++)
        InitSelfAndFNNLayer(*this, i, argc, argv, isMasked);
}

XTensor AttEncoder::Make(XTensor& input, XTensor& mask, XTensor& maskEncDec, bool isTraining)
{
    Held x = EmbedAndDrop(embedder, input, dropoutP, isTraining);
    for (int i = 0; i < nlayer; i++) {
        AddAndNormalise(x, selfAttentions[i].Make(*x, *x, *x, mask, isTraining, true), attNorms[i], dropoutP,
                        isTraining);
        AddAndNormalise(x, fnnLayers[i].Make(*x, isTraining), fnnNorms[i], dropoutP, isTraining);
    }
    return XTensor(*x);
}

XTensor AttEncoder::Make(XTensor& input, XTensor& mask, bool isTraining)
{
    // An empty tensor fills the place of maskEncDec, which the four-argument Make does not read.
    XTensor nothing;
    return Make(input, mask, nothing, isTraining);
}

} // namespace transformer
