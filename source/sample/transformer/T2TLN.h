/* Layer normalisation of the Transformer sample, along the last dimension:
 * (x - mean) / sqrt(variance) * gain + bias, with the population variance and no
 * epsilon (a constant row gives non-finite values). */
#ifndef PLOVIK_T2TLN_H
#define PLOVIK_T2TLN_H

#include "tensor/XMem.h"
#include "tensor/XTensor.h"

namespace transformer {

class T2TLN {
  public:
    int devID;
    vek::XMem* mem;
    /* [d] each: 1 and 0 after InitModel */
    vek::XTensor gain;
    vek::XTensor bias;
    int d;

    T2TLN();

    /* reads "d"; creates gain (all 1) and bias (all 0) */
    void InitModel(int argc, char** argv, int myDevID = -1, vek::XMem* myMem = nullptr);

    vek::XTensor Make(vek::XTensor& input);
};

} // namespace transformer

#endif
