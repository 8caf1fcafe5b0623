/*
 * Runs the decoder stack: the target input is embedded, then passes through nlayer layers, each
 * made of self-attention, attention over the encoder output and a feed-forward step. A single
 * running tensor x links these steps, and AddAndNormalise updates it after each one. InitModel
 * must come before Make, as it allocates the per-layer arrays that Make indexes.
 */
#include "T2TDecoder.h"

#include "T2TUtility.h"

using namespace vek;

namespace transformer {

AttDecoder::AttDecoder()
    : devID(-1), mem(nullptr), nlayer(-1), hSize(-1), eSize(-1), vSize(-1), dropoutP(0.0F), ignored(0),
      fnnLayers(nullptr), selfAttentions(nullptr), fnnNorms(nullptr), attNorms(nullptr),
      encDecAttentions(nullptr), encDecNorms(nullptr)
{
}

// The arrays start as null pointers, so destroying a decoder whose InitModel never ran is
// harmless.
AttDecoder::~AttDecoder()
{
    delete[] selfAttentions;
    delete[] fnnLayers;
    delete[] attNorms;
    delete[] fnnNorms;
    delete[] encDecAttentions;
    delete[] encDecNorms;
}

void AttDecoder::InitModel(int argc, char** argv, bool isMasked, int myIgnored, int myDevID, XMem* myMem)
{
    ReadStackOptions(*this, argc, argv, "vsizetgt", myIgnored, myDevID, myMem);

    // These checks need the options read above and must precede the allocations below, which use
    // nlayer as the array length.
    VEK_CHECK(nlayer >= 1, "We have one encoding layer at least!");
    VEK_CHECK(vSize > 1, "set vocabulary size by \"-vsizetgt\"");

    embedder.InitModel(argc, argv, devID, mem, false);

    NewSelfAndFNNLayers(*this);
    encDecAttentions = new T2TAttention[nlayer];
    encDecNorms = new T2TLN[nlayer];
    for (int i = 0; i < nlayer; i++) {
        InitSelfAndFNNLayer(*this, i, argc, argv, isMasked);
        // Encoder-decoder attention is masked whatever isMasked says, so maskEncDec is added to
        // its scores in every layer; isMasked is passed on only to the self-attention and
        // feed-forward setup.
        encDecAttentions[i].InitModel(argc, argv, true, ignored, devID, mem);
        encDecNorms[i].InitModel(argc, argv, devID, mem);
    }
}

XTensor AttDecoder::Make(XTensor& inputDec, XTensor& outputEnc, XTensor& mask, XTensor& maskEncDec,
                         bool isTraining)
{
    Held x = EmbedAndDrop(embedder, inputDec, dropoutP, isTraining);
    for (int i = 0; i < nlayer; i++) {
        AddAndNormalise(x, selfAttentions[i].Make(*x, *x, *x, mask, isTraining, true), attNorms[i], dropoutP,
                        isTraining);
        // Queries come from the decoder state, keys and values from the encoder, so the scores are
        // target length by source length and the result keeps the target length.
        AddAndNormalise(x, encDecAttentions[i].Make(outputEnc, *x, outputEnc, maskEncDec, isTraining, false),
                        encDecNorms[i], dropoutP, isTraining);
        AddAndNormalise(x, fnnLayers[i].Make(*x, isTraining), fnnNorms[i], dropoutP, isTraining);
    }
    return XTensor(*x);
}

} // namespace transformer
