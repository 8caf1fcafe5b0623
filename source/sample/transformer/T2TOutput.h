/* The output layer of the Transformer sample: log-softmax(x outputWeight) over the
 * target vocabulary, without a bias. */
#ifndef PLOVIK_T2TOUTPUT_H
#define PLOVIK_T2TOUTPUT_H

#include "tensor/XMem.h"
#include "tensor/XTensor.h"

namespace transformer {

class T2TOutput {
  public:
    int devID;
    vek::XMem* mem;
    /* target vocabulary size */
    int vSize;
    int inSize;
    int hSize;
    /* [hSize x vSize] */
    vek::XTensor outputWeight;

    T2TOutput();

    /* reads "vsizetgt" (stops unless it is given), "d" (inSize, hSize), "outputminmax";
     * creates and fills the weight */
    void InitModel(int argc, char** argv, int myDevID = -1, vek::XMem* myMem = nullptr);

    /* output = the log-probabilities of the input, with their graph edge */
    void Make(vek::XTensor& input, vek::XTensor& output);
    /* the same as a new tensor */
    vek::XTensor Make(vek::XTensor& input);
};

} // namespace transformer

#endif
