/* The Transformer model of the sample: a language model (encoder and output layer,
 * causal mask) or a translation model (encoder, decoder and output layer, with the
 * causal mask in the decoder and the source padding masking the encoder and the
 * encoder-decoder attention). The order of GetParams is the order of the model
 * file: the output weight; per encoder layer w1, b1, w2, b2, fusedWeight,
 * outWeight, the feed-forward norm's gain and bias, the attention norm's gain and
 * bias; the encoder's word table; then, for translation, per decoder layer w1, b1,
 * w2, b2, the encoder-decoder attention's key, query, value and out weights, its
 * norm's gain and bias, fusedWeight, outWeight, the two other norms as in the
 * encoder; and the decoder's word table. The file holds only the parameters, so it
 * is read into a model built with the same options.
 */
#ifndef PLOVIK_T2TMODEL_H
#define PLOVIK_T2TMODEL_H

#include "T2TDecoder.h"
#include "T2TEncoder.h"
#include "T2TOutput.h"
#include "tensor/XList.h"

namespace transformer {

class T2TModel {
  public:
    int devID;
    /* the model's own pool (-mem), or NULL */
    vek::XMem* mem;
    AttEncoder* encoder;
    /* initialised only for translation */
    AttDecoder* decoder;
    T2TOutput* outputLayer;
    bool isLM;
    bool isMT;
    /* heads, for the mask shapes */
    int nhead;

    T2TModel();
    ~T2TModel();
    T2TModel(const T2TModel&) = delete;
    T2TModel& operator=(const T2TModel&) = delete;

    /* reads "dev", "mem", "memsize", "mt", "lm", "nhead", "freeotf"; creates the pool,
     * initialises the parts and marks every parameter as a trainable variable */
    void InitModel(int argc, char** argv);

    vek::XTensor MakeEncoder(vek::XTensor& input, vek::XTensor& mask, bool isTraining);
    vek::XTensor MakeDecoder(vek::XTensor& inputDec, vek::XTensor& outputEnc, vek::XTensor& mask,
                             vek::XTensor& maskEncDec, bool isTraining);

    /* log-probabilities [batch, len, vocabulary] of the X_INT ids [batch, len]; the
     * padding gives the masks' device and pool */
    void MakeLM(vek::XTensor& input, vek::XTensor& output, vek::XTensor& padding, bool isTraining);
    /* the same for translation; paddingEnc is 1 for a source word and 0 for padding */
    void MakeMT(vek::XTensor& inputEnc, vek::XTensor& inputDec, vek::XTensor& output,
                vek::XTensor& paddingEnc, vek::XTensor& paddingDec, bool isTraining);

    /* clears the list and fills it with the trained parameters in the fixed order */
    void GetParams(vek::XList& list);

    /* the model file: every parameter dumped with the label "param:" */
    void Dump(const char* fn);
    void Read(const char* fn);

    /* the causal mask [nhead, batch, len, len] of ids [batch, len]: 0 where the key
     * is not after the query, -1e9 where it is; off the graph */
    void MakeCausalMask(const vek::XTensor& input, const vek::XTensor& padding, vek::XTensor& mask);
    /* the padding mask [nhead, batch, rows, len] of a padding [batch, len]: 0 for a
     * word, -1e9 for padding, the same in every row; off the graph */
    void MakePaddingMask(const vek::XTensor& padding, int rows, vek::XTensor& mask);
};

} // namespace transformer

#endif
