/*
 * Turns a batch of word ids into scaled word vectors with a position vector added to each.
 * InitModel has to run first: it sets the sizes, fills the word table with random values and calls
 * MakePosEmbedding for the fixed table; Make then reads both.
 */
#include "T2TEmbedding.h"

#include <cmath>
#include <vector>

#include "T2TUtility.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/movement/Gather.h"
#include "tensor/core/shape/Unsqueeze.h"

using namespace vek;

namespace transformer {

T2TEmbedder::T2TEmbedder() : devID(-1), mem(nullptr), vSize(-1), eSize(-1), maxLength(-1), d(-1) {}

void T2TEmbedder::CheckWidth(int d)
{
    VEK_CHECK(d > 2, "set \"-d\" above 2");
}

void T2TEmbedder::InitModel(int argc, char** argv, int myDevID, XMem* myMem, bool isEnc)
{
    devID = myDevID;
    mem = myMem;

    LoadParamInt(argc, argv, isEnc ? "vsize" : "vsizetgt", &vSize, -1);
    LoadParamInt(argc, argv, "maxlen", &maxLength, 512);
    LoadParamInt(argc, argv, "d", &eSize, 512);
    LoadParamInt(argc, argv, "d", &d, 512);
    CheckWidth(d);

    InitTensor2D(&embeddingWeight, vSize, eSize, X_FLOAT, devID, mem);
    // With eSize 512 the deviation is 1 / 22.6 = 0.044; Make multiplies by sqrt(512), which brings
    // the word vectors back to a deviation of 1.
    embeddingWeight.SetDataRandn(0.0F, 1.0F / sqrtf((float)eSize));

    MakePosEmbedding(eSize, d, maxLength);
}

void T2TEmbedder::MakePosEmbedding(int eSize, int d, int length)
{
    CheckWidth(d);
    InitTensor2D(&posTable, length, eSize, X_FLOAT, devID, mem);

    std::vector<float> table((size_t)length * eSize, 0.0F);
    const int half = eSize / 2;
    for (int pos = 0; pos < length; pos++) {
        float* row = table.data() + (size_t)pos * eSize;
        for (int k = 0; k < half; k++) {
            // For eSize = d = 512, k = 0 gives e = 0 and the divisor 1, and k = 255 gives e = 510
            // / 510 = 1 and the divisor 10000.
            const float e = (float)(2 * k) / (float)(d - 2);
            const double den = pow(10000.0, (double)e);
            row[k] = (float)sin((double)pos / den);
            row[half + k] = (float)cos((double)pos / den);
        }
    }
    posTable.SetData(table.data(), (int)table.size());
}

XTensor T2TEmbedder::Make(XTensor& input)
{
    VEK_CHECK(input.order > 1, "Wrong input tensor size!");
    VEK_CHECK(input.dimSize[input.order - 1] < maxLength, "The sequence is too long!");
    VEK_CHECK(vSize > 0, "set vocabulary size by \"-vsize\"");
    VEK_CHECK(eSize > 0, "set embedding size by \"-esize\"");

    const int batch = input.dimSize[0];
    const int length = input.dimSize[1];

    /* the first rows of the position table, read in place, for every sequence; off the graph */
    const int posSizes[3] = {batch, length, eSize};
    XTensor posEmbedding(3, posSizes, X_FLOAT, 1.0F, devID, mem);
    const int rowSizes[2] = {-length, -eSize};
    XTensor rows(2, rowSizes, X_FLOAT, 1.0F, devID, mem);
    // rows only borrows the table's memory, so its pointer must be null again before rows is
    // destroyed, or the table's values would be released with it.
    rows.data = posTable.data;
    _Unsqueeze(&rows, &posEmbedding, 0, batch);
    rows.data = nullptr;

    XTensor wordEmbedding = Gather(embeddingWeight, input);
    XTensor scaled = ScaleAndShift(wordEmbedding, sqrtf((float)eSize), 0.0F);
    return scaled + posEmbedding;
}

} // namespace transformer
