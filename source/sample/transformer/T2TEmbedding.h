/* The word and position embedding of the Transformer sample.
 *
 * A word id picks its row of the Gaussian word table, scaled by sqrt(eSize); the
 * row of its position in the fixed position table is added. Position row pos holds
 * sin(pos / 10000^(2k / (d - 2))) in column k and the cosine of the same in column
 * half + k, for k < half = eSize / 2 (all sines first; an odd eSize leaves the last
 * column 0). The position table is neither trained nor saved.
 */
#ifndef PLOVIK_T2TEMBEDDING_H
#define PLOVIK_T2TEMBEDDING_H

#include "tensor/XMem.h"
#include "tensor/XTensor.h"

namespace transformer {

class T2TEmbedder {
  public:
    int devID;
    vek::XMem* mem;
    /* vocabulary size */
    int vSize;
    /* embedding size */
    int eSize;
    /* rows of the position table; sequences must be shorter */
    int maxLength;
    /* the d of the position formula */
    int d;
    /* [vSize x eSize] */
    vek::XTensor embeddingWeight;
    /* [maxLength x eSize], fixed */
    vek::XTensor posTable;

    T2TEmbedder();

    /* reads "vsize" (isEnc) or "vsizetgt" (otherwise), "maxlen", "d" (eSize and d);
     * creates the word table and builds the position table */
    void InitModel(int argc, char** argv, int myDevID = -1, vek::XMem* myMem = nullptr, bool isEnc = true);

    /* posTable [length x eSize] from the position formula with the given d */
    void MakePosEmbedding(int eSize, int d, int length);

    /* the embedding [batch, len, eSize] of the X_INT word ids [batch, len] */
    vek::XTensor Make(vek::XTensor& input);

    /* stops unless the position formula can divide by d - 2 */
    static void CheckWidth(int d);
};

} // namespace transformer

#endif
