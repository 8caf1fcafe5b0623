/* The decoder of the Transformer sample: the target embedding, then nlayer layers
 * of self-attention, encoder-decoder attention (keys and values from the encoding,
 * queries from the decoder) and feed-forward sublayers, each followed by dropout
 * (training only), the residual sum and layer normalisation. */
#ifndef PLOVIK_T2TDECODER_H
#define PLOVIK_T2TDECODER_H

#include "T2TEncoder.h"

namespace transformer {

class AttDecoder {
  public:
    int devID;
    vek::XMem* mem;
    int nlayer;
    /* stored, never used */
    int hSize;
    int eSize;
    /* target vocabulary size */
    int vSize;
    float dropoutP;
    int ignored;
    T2TEmbedder embedder;
    T2TFNN* fnnLayers;
    T2TAttention* selfAttentions;
    T2TLN* fnnNorms;
    T2TLN* attNorms;
    T2TAttention* encDecAttentions;
    T2TLN* encDecNorms;

    AttDecoder();
    ~AttDecoder();
    AttDecoder(const AttDecoder&) = delete;
    AttDecoder& operator=(const AttDecoder&) = delete;

    /* reads "nlayer", "hsize", "esize", "vsizetgt", "dropout"; stops unless there is a
     * layer and a vocabulary; builds the embedder and the layers */
    void InitModel(int argc, char** argv, bool isMasked, int myIgnored, int myDevID = -1,
                   vek::XMem* myMem = nullptr);

    /* the decoding of the target ids over the encoding */
    vek::XTensor Make(vek::XTensor& inputDec, vek::XTensor& outputEnc, vek::XTensor& mask,
                      vek::XTensor& maskEncDec, bool isTraining);
};

} // namespace transformer

#endif
