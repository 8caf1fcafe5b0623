/*
 * Carries the gradient of a shape, movement or selection node back to its input. MakeGrad looks
 * the rule up by operation id in FindRule, and the rule takes its inputs and scalar parameters
 * from the node's income edge. Some rules hand XNoder::AddToGrad a writer; others make the input's
 * gradient first and add to it themselves, in places through a scratch tensor. A list split works
 * in two stages: its pieces are only marked, and PostProcessing later merges their gradients on
 * the split tensor, so the pieces have to be handled before it.
 */
#include "XBackwardShape.h"

#include "../tensor/XList.h"
#include "../tensor/XName.h"
#include "../tensor/core/arithmetic/Sum.h"
#include "../tensor/core/movement/CopyValues.h"
#include "../tensor/core/movement/Spread.h"
#include "../tensor/core/reduce/ReduceSum.h"
#include "../tensor/core/shape/Merge.h"
#include "../tensor/core/shape/Split.h"
#include "../tensor/core/shape/Transpose.h"
#include "XNoder.h"

namespace vek {

namespace {

/* A header without data of the sizes given, on like's data type, dense ratio, device
   and pool, pointed at data owned elsewhere; it lets go of the data when it goes. */
class DataView {
  public:
    DataView(const XTensor* like, int order, const int* sizes)
    {
        int header[MAX_TENSOR_DIM_NUM];
        for (int i = 0; i < order; i++)
            header[i] = sizes[i];
        // A negative first size asks XTensor for a header without storage: sizes 3 x 4 go in as
        // -3, 4. The sign is set in a copy, as sizes may be a live tensor's own dimSize. The order
        // must be at least 1.
        header[0] = -header[0];
        tensor = new XTensor(order, header, like->dataType, like->denseRatio, like->devID, like->mem);
    }
    ~DataView()
    {
        // Cleared before the delete, so that the tensor's destructor finds no data to free: the
        // memory belongs to a gradient or a scratch tensor.
        tensor->data = nullptr;
        delete tensor;
    }
    // A copy would share the header, and both destructors would delete it.
    DataView(const DataView&) = delete;
    DataView& operator=(const DataView&) = delete;

    // There is one header per view, so each call also moves the tensor returned by the call
    // before. The offset counts bytes, not elements.
    XTensor* At(void* data, size_t byteOffset = 0)
    {
        tensor->data = static_cast<char*>(data) + byteOffset;
        return tensor;
    }

  private:
    XTensor* tensor;
};

using Rule = void (*)(XTensor*, bool);

/* the rule of an operation id; NULL for an id without one */
Rule FindRule(int id)
{
    // MakeGrad and HasRule both ask this table, so an id entered here is known to both.
    switch (id) {
    case M_COPYINDEXED:
        return XShapeGrad::GradCopyIndexed;
    case M_GATHER:
        return XShapeGrad::GradGather;
    case S_MERGE:
        return XShapeGrad::GradMerge;
    case S_MERGE_LIST:
        return XShapeGrad::GradMergeList;
    case S_RESHAPE:
        return XShapeGrad::GradReshape;
    case S_SPLIT:
        return XShapeGrad::GradSplit;
    case S_SPLIT_LIST:
        return XShapeGrad::GradSplitList;
    case S_TRANSPOSE:
        return XShapeGrad::GradTranspose;
    case S_UNSQUEEZE:
        return XShapeGrad::GradUnsqueeze;
    default:
        return nullptr;
    }
}

/* a scratch tensor shaped like the reference, from its pool's buffer or the heap */
XTensor* NewScratch(const XTensor* reference)
{
    // The caller gives it back with DelTensorBuf. XNet::Backward checks the pool's bufUsed before
    // each node, so a rule must not keep scratch space.
    return NewTensorBuf(reference, reference->devID, reference->mem);
}

} // namespace

bool XShapeGrad::IsShapeOP(XTensor* node)
{
    // Tests the family bit alone; whether the id has a rule is for HasRule to say.
    return node != nullptr && (node->income.typeID & DATA_BASE) != 0;
}

void XShapeGrad::MakeGrad(XTensor* node, bool isEfficient)
{
    VEK_CHECK(node->grad != NULL, "No gradient found!");

    const Rule rule = FindRule(node->income.typeID);
    if (rule == nullptr)
        VEK_FAIL("TODO!");
    rule(node, isEfficient);
}

bool XShapeGrad::HasRule(int id)
{
    return FindRule(id) != nullptr;
}

void XShapeGrad::PostProcessing(XTensor* node, int typeId, bool isEfficient)
{
    // For any other id there is nothing to prepare, and the call has no effect.
    if (typeId == S_SPLIT_LIST)
        GradSplitListPost(node, isEfficient);
}

void XShapeGrad::GradMerge(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 1, "Wrong input tensor number for MERGE!");
    XTensor* input = income.tails[0];
    VEK_CHECK(node->order == input->order - 1, "Wrong tensor orders!");

    // whereToMerge must be greater than leadingDim: the index whereToMerge - leadingDim - 1 used
    // below has to start at 0.
    const int whereToMerge = income.GetParamInt(0);
    const int leadingDim = income.GetParamInt(1);

    // Dimensions before leadingDim only repeat the same work. An input of 2 x 3 x 4 x 5 with
    // leadingDim 1 and whereToMerge 2 has 2 blocks of 60 elements, each handled alone.
    int blockNum = 1;
    for (int i = 0; i < leadingDim; i++)
        blockNum *= input->dimSize[i];
    const size_t blockSize = (size_t)input->GetDataSizeInChar() / blockNum;

    /* one block of the input: its dimensions from leadingDim on; the node's block has
       the leading one folded into dimension whereToMerge */
    const int blockOrder = input->order - leadingDim;
    const int* blockSizes = input->dimSize + leadingDim;
    int nodeBlockSizes[MAX_TENSOR_DIM_NUM] = {0};
    for (int i = 1; i < blockOrder; i++)
        nodeBlockSizes[i - 1] = blockSizes[i];
    // In that example the input block is 3 x 4 x 5; dropping its first size leaves 4 x 5, and
    // folding the 3 into dimension 0 gives 12 x 5, the node's block.
    nodeBlockSizes[whereToMerge - leadingDim - 1] *= input->dimSize[leadingDim];

    DataView inputBlock(input, blockOrder, blockSizes);
    DataView nodeBlock(input, node->order - leadingDim, nodeBlockSizes);

    XNoder::AddToGrad(input, [&](XTensor* out) {
        for (int j = 0; j < blockNum; j++) {
            XTensor* from = nodeBlock.At(node->grad->data, j * blockSize);
            XTensor* to = inputBlock.At(out->data, j * blockSize);
            // Undoes the merge for one block: 12 x 5 is cut into 3 along dimension 0 and lands as
            // 3 x 4 x 5 in the input's layout.
            _Split(from, to, whereToMerge - leadingDim - 1, input->dimSize[leadingDim]);
        }
    });

    node->traverseMark = 2;
}

void XShapeGrad::GradMergeList(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum > 0, "Wrong input tensor number for MERGE!");

    XTensor* last = nullptr;
    XList smallGrads(income.tailNum);
    /* every gradient new, so all zeros (and no input listed twice) */
    bool allNew = true;
    for (int i = 0; i < income.tailNum; i++) {
        XTensor* tail = income.tails[i];
        // An input listed twice already has its gradient at the second visit, so MakeGrad returns
        // false and the adding path below is taken.
        if (!XNoder::MakeGrad(tail))
            allNew = false;
        smallGrads.Add(tail->grad);
        if (i > 0)
            VEK_CHECK(XTensor::IsSameShaped(last, tail), "Input tensors must be of the same size!");
        last = tail;
    }

    const int whereToMerge = income.GetParamInt(0);
    const int pieceNum = income.tailNum;

    if (allNew) {
        // Writes over the gradients, which is right only because all of them are still zero.
        _Split(node->grad, &smallGrads, whereToMerge, pieceNum);
    }
    else {
        /* the pieces stacked along a new leading dimension, then added one by one */
        int sizes[MAX_TENSOR_DIM_NUM + 1];
        sizes[0] = pieceNum;
        for (int i = 0; i < last->order; i++)
            sizes[i + 1] = last->dimSize[i];
        XTensor* temp =
            NewTensorBuf(last->order + 1, sizes, last->dataType, last->denseRatio, last->devID, last->mem);
        _Split(node->grad, temp, whereToMerge, pieceNum);
        DataView piece(last, last->order, last->dimSize);
        // Distance between two pieces in temp. For two 2 x 3 inputs merged along dimension 1, temp
        // is 2 x 2 x 3 and piece 1 starts 6 elements in.
        const size_t pieceBytes = (size_t)last->unitNum * last->unitSize;
        for (int k = 0; k < pieceNum; k++) {
            XTensor* grad = static_cast<XTensor*>(smallGrads.GetItem(k));
            _Sum(grad, piece.At(temp->data, k * pieceBytes), grad, 1.0F);
        }
        DelTensorBuf(temp);
    }

    node->traverseMark = 2;
}

void XShapeGrad::GradSplit(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    const int whereToSplit = income.GetParamInt(0);
    const int splitNum = income.GetParamInt(1);

    VEK_CHECK(income.tailNum == 1, "Wrong input tensor number for SPLIT!");
    XTensor* input = income.tails[0];
    VEK_CHECK(node->order == input->order + 1, "Wrong tensor orders!");
    VEK_CHECK(splitNum == node->dimSize[0], "Wrong split number!");

    // The node has the piece number as a new dimension 0, which shifts the split dimension by one.
    // An input of 4 x 6 split in 3 along dimension 1 gives 3 x 4 x 2; merging dimension 0 into
    // dimension 2 restores 4 x 6.
    XNoder::AddToGrad(input, [&](XTensor* out) { _Merge(node->grad, out, whereToSplit + 1, 0); });

    node->traverseMark = 2;
}

void XShapeGrad::GradSplitList(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 1, "Wrong input tensor number for SPLIT!");
    // XNet::ClearGrad acts on mark 2 only, so with 1 the piece's gradient stays in place for
    // GradSplitListPost to read.
    node->traverseMark = 1;
}

void XShapeGrad::GradSplitListPost(XTensor* node, bool isEfficient)
{
    XLink& outgo = node->outgo;
    XList pieceGrads(outgo.tailNum);
    XTensor* zeros = nullptr;
    int whereToSplit = -1;
    int splitNum = 0;

    for (int i = 0; i < outgo.tailNum; i++) {
        XTensor* piece = outgo.tails[i];
        XLink& income = piece->income;
        // The split tensor may have ordinary consumers as well; their own rules add their share.
        if (income.typeID != S_SPLIT_LIST)
            continue;
        const int w = income.GetParamInt(0);
        const int splitID = income.GetParamInt(1);
        if (whereToSplit < 0)
            whereToSplit = w;
        splitNum++;
        VEK_CHECK(whereToSplit == w, "Wrong dimension for spliting");
        VEK_CHECK(income.tailNum == 1, "Something wrong with outgoing edge!");
        // Pieces must stand in outgo in the order of their ids 0, 1, 2, because _Merge joins the
        // gradients in list order. A second list split of the same tensor would start again at 0
        // and stop here.
        VEK_CHECK(splitNum - 1 == splitID, "Wrong split id!");

        /* a piece that the pass did not reach adds nothing */
        if (piece->grad != nullptr) {
            pieceGrads.Add(piece->grad);
        }
        else {
            // One zero tensor serves all pieces without a gradient. Leaving such a piece out would
            // shift the later ones to the wrong place in the merge.
            if (zeros == nullptr) {
                zeros = NewTensor(piece, true);
                zeros->SetZeroAll();
            }
            pieceGrads.Add(zeros);
        }
    }

    XNoder::AddToGrad(node, [&](XTensor* out) { _Merge(&pieceGrads, out, whereToSplit); });

    delete zeros;
}

void XShapeGrad::GradReshape(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 1, "Wrong input tensor number for MERGE!");
    XTensor* input = income.tails[0];
    const bool made = XNoder::MakeGrad(input);

    /* G seen with the input's sizes, added into the input's gradient (copied over it when
       that is new, all zeros) */
    XTensor* grad = node->grad;
    // Only the sizes of G change here, not its elements, so no scratch tensor is needed.
    grad->Reshape(input->order, input->dimSize);
    if (made)
        _CopyValues(grad, input->grad);
    else
        _Sum(input->grad, grad, input->grad, 1.0F);
    // G must get the node's own sizes back, since it outlives this rule.
    grad->Reshape(node->order, node->dimSize);

    node->traverseMark = 2;
}

void XShapeGrad::GradTranspose(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 1, "Wrong input tensor number for TRANSPOSE!");

    XTensor* input = income.tails[0];
    XTensor* output = node;
    const int i = income.GetParamInt(0);
    const int j = income.GetParamInt(1);

    XTensor* b = NewScratch(input);
    XNoder::MakeGrad(input);

    // These checks have to come before the sizes are read with lo and hi as bounds.
    VEK_CHECK(input->order > i && i >= 0, "index of dimension is out of scope!");
    VEK_CHECK(input->order > j && j >= 0, "index of dimension is out of scope!");

    const int lo = i < j ? i : j;
    const int hi = i < j ? j : i;
    if (hi - lo <= 1) {
        /* neighbours (or one dimension): the exchange is its own inverse */
        _Transpose(output->grad, b, i, j);
    }
    else {
        /* The forward laid the data out as (before lo, lo + 1 .. hi, lo, after hi) of the
           input's sizes. Seen as (P, M, L, S) with M the sizes lo + 1 .. hi and L the
           size of lo, exchanging the two middle dimensions gives back (P, L, M, S), the
           input's own layout. */
        int p = 1, m = 1, s = 1;
        for (int k = 0; k < lo; k++)
            p *= input->dimSize[k];
        for (int k = lo + 1; k <= hi; k++)
            m *= input->dimSize[k];
        for (int k = hi + 1; k < input->order; k++)
            s *= input->dimSize[k];
        // For an input of 2 x 3 x 4 x 5 with dimensions 0 and 2, the forward layout is 3 x 4 x 2 x
        // 5. Here p = 1, m = 12, l = 2, s = 5, and 1 x 12 x 2 x 5 turns into 1 x 2 x 12 x 5, the
        // order of the input.
        const int l = input->dimSize[lo];
        const int moved[4] = {p, m, l, s};
        const int back[4] = {p, l, m, s};
        DataView from(input, 4, moved);
        DataView to(input, 4, back);
        _Transpose(from.At(output->grad->data), to.At(b->data), 1, 2);
    }
    _Sum(input->grad, b, input->grad, 1.0F);

    DelTensorBuf(b);
    node->traverseMark = 2;
}

void XShapeGrad::GradUnsqueeze(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum == 1, "Wrong input tensor number for UNSQUEEZE!");

    XTensor* output = node;
    XTensor* input = income.tails[0];
    const int dim = income.GetParamInt(0);
    const int dSize = income.GetParamInt(1);

    XNoder::MakeGrad(input);

    VEK_CHECK(dSize == output->GetDim(dim), "Wrong dim size for UNSQUEEZE!");
    // The node holds dSize copies of the input: 4 x 5 with dim 1 and dSize 3 becomes 4 x 3 x 5, 60
    // elements from 20.
    VEK_CHECK(output->unitNum == input->unitNum * dSize, "Wrong tensor size!");

    XTensor* g = NewScratch(input->grad);
    // Each input element fed dSize output elements, so its gradient is the sum of theirs along
    // dim.
    _ReduceSum(output->grad, g, dim, NULL, 1.0F, false);
    _Sum(input->grad, g, input->grad, 1.0F);
    DelTensorBuf(g);

    node->traverseMark = 2;
}

void XShapeGrad::GradGather(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    VEK_CHECK(income.tailNum > 0, "Wrong input tensor number for CopyIndexed!");

    XTensor* input = income.tails[0];
    XTensor* index = income.tails[1];
    // Only the source gets a gradient; the index tensor just names positions.
    XNoder::MakeGrad(input);

    _SpreadForGather(input->grad, node->grad, index);

    node->traverseMark = 2;
}

void XShapeGrad::GradCopyIndexed(XTensor* node, bool isEfficient)
{
    XLink& income = node->income;
    /* the form with int arrays records the source alone: it has no gradient */
    VEK_CHECK(income.tailNum == 3, "Wrong input tensor number for CopyIndexed!");

    const int dim = income.GetParamInt(0);
    const int copyNum = income.GetParamInt(1);
    XTensor* input = income.tails[0];
    XTensor* srcIndex = income.tails[1];
    XTensor* tgtIndex = income.tails[2];

    // As in GradGather, the two index tensors get no gradient. The source's must exist before the
    // spread, which adds into it.
    XNoder::MakeGrad(input);
    _SpreadForCopyIndexed(input->grad, node->grad, dim, srcIndex, tgtIndex, copyNum);
}

} // namespace vek
