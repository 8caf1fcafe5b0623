/* The position-wise feed-forward layer of the Transformer sample:
 * max(0, x w1 + b1) w2 + b2, with optional dropout on the hidden layer in training. */
#ifndef PLOVIK_T2TFNN_H
#define PLOVIK_T2TFNN_H

#include "tensor/XMem.h"
#include "tensor/XTensor.h"

namespace transformer {

class T2TFNN {
  public:
    int devID;
    vek::XMem* mem;
    int inSize;
    int outSize;
    int hSize;
    /* [inSize x hSize], [hSize], [hSize x outSize], [outSize] */
    vek::XTensor w1;
    vek::XTensor b1;
    vek::XTensor w2;
    vek::XTensor b2;
    /* dropout on the hidden layer in training */
    float dropoutP;

    T2TFNN();

    /* reads "d" (inSize, outSize), "fnnh" (hSize, default 4 outSize), "fnnminmax",
     * "dropoutfnn"; creates and fills the four tensors */
    void InitModel(int argc, char** argv, int myDevID = -1, vek::XMem* myMem = nullptr);

    vek::XTensor Make(vek::XTensor& input, bool isTraining);
};

} // namespace transformer

#endif
