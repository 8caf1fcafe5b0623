/* The encoder of the Transformer sample: the embedding, then nlayer layers of
 * self-attention and feed-forward sublayers, each followed by dropout (training
 * only), the residual sum and layer normalisation (post-normalisation). */
#ifndef PLOVIK_T2TENCODER_H
#define PLOVIK_T2TENCODER_H

#include <memory>

#include "T2TAttention.h"
#include "T2TEmbedding.h"
#include "T2TFNN.h"
#include "T2TLN.h"
#include "T2TUtility.h"

namespace transformer {

class T2TEncoder {
  public:
    /* maskEncDec is for encoders that attend to another sequence */
    virtual vek::XTensor Make(vek::XTensor& input, vek::XTensor& mask, vek::XTensor& maskEncDec,
                              bool isTraining) = 0;
};

class AttEncoder final : public T2TEncoder {
  public:
    int devID;
    vek::XMem* mem;
    int nlayer;
    /* stored, never used */
    int hSize;
    int eSize;
    /* source vocabulary size */
    int vSize;
    /* dropout on the embedding and on each sublayer output in training */
    float dropoutP;
    /* passed on to the attention layers */
    int ignored;
    T2TEmbedder embedder;
    T2TFNN* fnnLayers;
    T2TAttention* selfAttentions;
    T2TLN* fnnNorms;
    T2TLN* attNorms;

    AttEncoder();
    ~AttEncoder();
    AttEncoder(const AttEncoder&) = delete;
    AttEncoder& operator=(const AttEncoder&) = delete;

    /* reads "nlayer", "hsize", "esize", "vsize", "dropout"; stops unless there is a
     * layer and a vocabulary; builds the embedder and the layers */
    void InitModel(int argc, char** argv, bool isMasked, int myIgnored, int myDevID = -1,
                   vek::XMem* myMem = nullptr);

    /* the encoding of the word ids; maskEncDec is not read */
    vek::XTensor Make(vek::XTensor& input, vek::XTensor& mask, vek::XTensor& maskEncDec,
                      bool isTraining) override;
    vek::XTensor Make(vek::XTensor& input, vek::XTensor& mask, bool isTraining);
};

/* The running value of a layer stack is held on the heap, so that each graph result
 * takes the place of the one before without a copy of its values. */
using Held = std::unique_ptr<vek::XTensor>;

/* the embedding of the ids, dropped out when training with p > 0 */
Held EmbedAndDrop(T2TEmbedder& embedder, vek::XTensor& input, float p, bool isTraining);

/* x = norm(output + x), the sublayer output first dropped out when training with p > 0 */
void AddAndNormalise(Held& x, vek::XTensor output, T2TLN& norm, float p, bool isTraining);

/* The steps of InitModel that the encoder and the decoder share; Stack is AttEncoder or
 * AttDecoder. */

/* stores the device, pool and ignored id; reads "nlayer", "hsize", "esize", the vocabulary
 * size under vocabKey and "dropout" */
template <typename Stack>
void ReadStackOptions(Stack& s, int argc, char** argv, const char* vocabKey, int myIgnored, int myDevID,
                      vek::XMem* myMem)
{
    s.devID = myDevID;
    s.ignored = myIgnored;
    s.mem = myMem;

    LoadParamInt(argc, argv, "nlayer", &s.nlayer, 6);
    LoadParamInt(argc, argv, "hsize", &s.hSize, 512);
    LoadParamInt(argc, argv, "esize", &s.eSize, 512);
    LoadParamInt(argc, argv, vocabKey, &s.vSize, -1);
    LoadParamFloat(argc, argv, "dropout", &s.dropoutP, 0.0F);
}

/* the nlayer self-attentions, feed-forward layers and their two normalisations, made in
 * that order; each layer's are built by InitSelfAndFNNLayer */
template <typename Stack>
void NewSelfAndFNNLayers(Stack& s)
{
    s.selfAttentions = new T2TAttention[s.nlayer];
    s.fnnLayers = new T2TFNN[s.nlayer];
    s.attNorms = new T2TLN[s.nlayer];
    s.fnnNorms = new T2TLN[s.nlayer];
}

/* layer i's self-attention, feed-forward layer and their two normalisations, built in that
 * order */
template <typename Stack>
void InitSelfAndFNNLayer(Stack& s, int i, int argc, char** argv, bool isMasked)
{
    s.selfAttentions[i].InitModel(argc, argv, isMasked, s.ignored, s.devID, s.mem);
    s.fnnLayers[i].InitModel(argc, argv, s.devID, s.mem);
    s.attNorms[i].InitModel(argc, argv, s.devID, s.mem);
    s.fnnNorms[i].InitModel(argc, argv, s.devID, s.mem);
}

} // namespace transformer

#endif
