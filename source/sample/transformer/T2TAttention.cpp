/*
 * Computes scaled dot-product attention over several heads. InitModel has to run first, since it
 * sets the sizes and creates the weights that Make multiplies by. Make produces key, query and
 * value by one of two routes, three separate products or one fused product cut in three, and both
 * routes end in Attend, which does the head splitting, scoring and output projection.
 */
#include "T2TAttention.h"

#include <cmath>

#include "T2TUtility.h"
#include "tensor/XList.h"
#include "tensor/core/arithmetic/MatrixMul.h"
#include "tensor/core/arithmetic/MatrixMulBatched.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/shape/Merge.h"
#include "tensor/core/shape/Split.h"
#include "tensor/function/Dropout.h"
#include "tensor/function/Softmax.h"

using namespace vek;

namespace transformer {

T2TAttention::T2TAttention()
    : devID(-1), mem(nullptr), nhead(-1), dk(-1), dv(-1), d(-1), isMasked(false), ignored(0), dropoutP(0.0F)
{
}

void T2TAttention::CheckHeads(int d, int nhead)
{
    // nhead > 0 is tested before the remainder, so a zero never reaches the division. With d =
    // 512, 8 heads pass (64 columns each), while 6 stop the program because 2 columns would be
    // left over.
    VEK_CHECK(nhead > 0 && d > 0 && d % nhead == 0, "set \"-d\" to a multiple of \"-nhead\"");
}

void T2TAttention::InitModel(int argc, char** argv, bool myIsMasked, int myIgnored, int myDevID, XMem* myMem)
{
    devID = myDevID;
    mem = myMem;
    isMasked = myIsMasked;
    ignored = myIgnored;

    float minmax = 0.0F;
    LoadParamInt(argc, argv, "nhead", &nhead, 8);
    // dk, dv and d all come from the same option, so they are equal; the three-way cut in Make and
    // the [d x d] outWeight rely on that.
    LoadParamInt(argc, argv, "d", &dk, 512);
    LoadParamInt(argc, argv, "d", &dv, 512);
    LoadParamInt(argc, argv, "d", &d, 512);
    LoadParamFloat(argc, argv, "attminmax", &minmax, 0.1F);
    LoadParamFloat(argc, argv, "dropoutatt", &dropoutP, 0.0F);
    CheckHeads(d, nhead);

    InitTensor2D(&keyWeight, d, dk, X_FLOAT, devID, mem);
    InitTensor2D(&queryWeight, d, dk, X_FLOAT, devID, mem);
    InitTensor2D(&valueWeight, d, dv, X_FLOAT, devID, mem);
    InitTensor2D(&outWeight, d, d, X_FLOAT, devID, mem);
    InitTensor2D(&fusedWeight, d, 3 * d, X_FLOAT, devID, mem);

    // Each bound is sqrt(6 / (rows + columns)) of its matrix. For d = 512, bk is sqrt(6 / 1024),
    // about 0.077; fusedWeight has d + 3d = 2048, giving about 0.054.
    const float bk = sqrtf(6.0F / (float)(d + dk));
    const float bv = sqrtf(6.0F / (float)(d + dv));
    const float bo = sqrtf(6.0F / (float)(2 * d));
    const float bf = sqrtf(6.0F / (float)(4 * d));
    keyWeight.SetDataRand(-bk, bk);
    queryWeight.SetDataRand(-bk, bk);
    valueWeight.SetDataRand(-bv, bv);
    outWeight.SetDataRand(-bo, bo);
    fusedWeight.SetDataRand(-bf, bf);
}

XTensor T2TAttention::Make(XTensor& k, XTensor& q, XTensor& v, XTensor& mask, bool isTraining, bool selfatt)
{
    if (!selfatt) {
        XTensor key = MatrixMul(k, keyWeight);
        XTensor query = MatrixMul(q, queryWeight);
        XTensor value = MatrixMul(v, valueWeight);
        return Attend(key, query, value, mask, isTraining);
    }

    /* one product, cut into query, key and value (the pieces are not temporary) */
    XTensor p = MatrixMul(k, fusedWeight);
    // A self-attention input must have three dimensions: [batch, len, 512] becomes [batch, len,
    // 1536] in p, and each piece gets 1536 / 3 = 512 columns.
    const int sizes[3] = {p.dimSize[0], p.dimSize[1], p.dimSize[2] / 3};
    XTensor query;
    XTensor key;
    XTensor value;
    InitTensor(&query, 3, sizes, X_FLOAT, 1.0F, devID, mem);
    InitTensor(&key, 3, sizes, X_FLOAT, 1.0F, devID, mem);
    InitTensor(&value, 3, sizes, X_FLOAT, 1.0F, devID, mem);
    XList pieces(3);
    // The order of adding decides which third of p each tensor receives. Changing it would make an
    // already trained fusedWeight give queries where keys are expected.
    pieces.Add(&query);
    pieces.Add(&key);
    pieces.Add(&value);
    Split(p, pieces, p.order - 1, 3);
    return Attend(key, query, value, mask, isTraining);
}

XTensor T2TAttention::Attend(XTensor& key, XTensor& query, XTensor& value, XTensor& mask, bool isTraining)
{
    /* heads along a new leading dimension */
    XTensor keyHeads = Split(key, key.order - 1, nhead);
    // With d = 512 and 8 heads, [batch, len, 512] turns into [8, batch, len, 64].
    XTensor queryHeads = Split(query, query.order - 1, nhead);
    XTensor valueHeads = Split(value, value.order - 1, nhead);

    /* the mask is added before the scaling */
    const float scale = 1.0F / sqrtf((float)dk / (float)nhead);
    // Transposing the keys gives one score per query and key position: [8, batch, len(q), len(k)].
    // For dk = 512 the scale is 1 / sqrt(64) = 0.125, so a mask entry also reaches the softmax at
    // an eighth of its value.
    XTensor dot = MatrixMulBatched(queryHeads, X_NOT_TRANSPOSED, keyHeads, X_TRANSPOSED, 1.0F);
    XTensor scaled = isMasked ? ScaleAndShift(dot + mask, scale, 0.0F) : ScaleAndShift(dot, scale, 0.0F);
    XTensor att = Softmax(scaled, -1);
    XTensor heads = isTraining && dropoutP > 0
                        ? MatrixMulBatched(Dropout(att, dropoutP, -1, -1), valueHeads, 1.0F)
                        : MatrixMulBatched(att, valueHeads, 1.0F);
    XTensor merged = Merge(heads, heads.order - 1, -1);
    return MatrixMul(merged, outWeight);
}

} // namespace transformer
