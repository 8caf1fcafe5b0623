/* Multi-head attention of the Transformer sample.
 *
 * Self-attention projects its one input with fusedWeight [d x 3d] into query, key
 * and value (columns 0 .. d-1, d .. 2d-1 and 2d .. 3d-1); encoder-decoder attention
 * projects keys, queries and values with their own weights. Each projection is
 * split into nhead heads along the last dimension; the scores Q K^T (plus the mask
 * when the layer is masked) are scaled by 1 / sqrt(dk / nhead), turned into weights
 * by a softmax over the keys, optionally dropped out in training, applied to V; the
 * heads are merged back and projected by outWeight. Every layer creates all five
 * weights; each kind of layer uses and trains only its own.
 */
#ifndef PLOVIK_T2TATTENTION_H
#define PLOVIK_T2TATTENTION_H

#include "tensor/XMem.h"
#include "tensor/XTensor.h"

namespace transformer {

class T2TAttention {
  public:
    int devID;
    vek::XMem* mem;
    int nhead;
    /* [d x dk], [d x dk], [d x dv]: the projections of encoder-decoder attention */
    vek::XTensor keyWeight;
    vek::XTensor queryWeight;
    vek::XTensor valueWeight;
    /* [d x d]: after the heads are merged */
    vek::XTensor outWeight;
    /* [d x 3d]: query, key and value of self-attention at once */
    vek::XTensor fusedWeight;
    int dk;
    int dv;
    int d;
    /* the mask is added to the scores */
    bool isMasked;
    /* stored, never used */
    int ignored;
    /* dropout on the attention weights in training */
    float dropoutP;

    T2TAttention();

    /* reads "nhead", "d" (dk, dv, d), "attminmax", "dropoutatt"; stops unless nhead
     * divides d; creates and fills the five weights */
    void InitModel(int argc, char** argv, bool myIsMasked, int myIgnored, int myDevID = -1,
                   vek::XMem* myMem = nullptr);

    /* the attention of q over k and v, [..., len(q), d]; self-attention reads only k;
     * mask has the scores' shape [nhead, batch, len(q), len(k)] */
    vek::XTensor Make(vek::XTensor& k, vek::XTensor& q, vek::XTensor& v, vek::XTensor& mask, bool isTraining,
                      bool selfatt);

    /* stops unless d is split into nhead equal heads */
    static void CheckHeads(int d, int nhead);

  private:
    /* the heads, scores, weights and output projection of projected inputs */
    vek::XTensor Attend(vek::XTensor& key, vek::XTensor& query, vek::XTensor& value, vek::XTensor& mask,
                        bool isTraining);
};

} // namespace transformer

#endif
