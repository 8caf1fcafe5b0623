/*
 * Ties the encoder, decoder and output layer into one model that runs either as a language model
 * (encoder and output layer) or as a translation model (all three). InitModel must come first: it
 * reads the options, builds the layers and sets isMT and nhead, on which the parameter list and
 * the masks depend. MakeLM and MakeMT build the masks, run the stacks and leave the result in the
 * caller's output tensor. GetParams gives the one parameter order that Dump and Read share.
 */
#include "T2TModel.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "T2TFile.h"
#include "T2TUtility.h"
#include "tensor/core/getandset/SetData.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/shape/Unsqueeze.h"

using namespace vek;

namespace transformer {

// The decoder object is made for a language model too, but stays without layers there, since
// InitModel builds them only when isMT is set.
T2TModel::T2TModel()
    : devID(-1), mem(nullptr), encoder(new AttEncoder()), decoder(new AttDecoder()),
      outputLayer(new T2TOutput()), isLM(false), isMT(false), nhead(1)
{
}

T2TModel::~T2TModel()
{
    /* the parameters hand their memory back to the pool, so the pool goes last */
    delete encoder;
    delete decoder;
    delete outputLayer;
    delete mem;
}

void T2TModel::InitModel(int argc, char** argv)
{
    bool useMem = false;
    int memSize = 0;
    bool isMemFreeOTF = false;
    int width = 0;

    LoadParamInt(argc, argv, "dev", &devID, -1);
    LoadParamBool(argc, argv, "mem", &useMem, false);
    LoadParamInt(argc, argv, "memsize", &memSize, 1024);
    LoadParamBool(argc, argv, "mt", &isMT, false);
    // "mt" has to be read before this line, because its value decides the default of "lm".
    LoadParamBool(argc, argv, "lm", &isLM, !isMT);
    LoadParamInt(argc, argv, "nhead", &nhead, 8);
    LoadParamBool(argc, argv, "freeotf", &isMemFreeOTF, false);

    /* the sizes, the widths and the probabilities every layer reads, checked before
     * anything is built */
    CheckSizeOptions(argc, argv);
    LoadParamInt(argc, argv, "d", &width, 512);
    T2TEmbedder::CheckWidth(width);
    // Each head gets width / nhead columns: 512 and 8 give 64.
    T2TAttention::CheckHeads(width, nhead);
    for (const char* name : {"dropout", "dropoutatt", "dropoutfnn"}) {
        float p = 0;
        LoadParamFloat(argc, argv, name, &p, 0.0F);
        CheckProbability(p, name);
    }

    if (useMem) {
        VEK_CHECK(memSize > 0, "set the pool size in megabytes by \"-memsize\"");
        delete mem;
        mem = new XMem(devID, MEM_POOL_INDEXED, (std::uint64_t)256000000, 1024, (std::uint64_t)128000000);
        // The cast comes before the product, which would overflow an int from 2148 megabytes on;
        // the default 1024 gives 1024000000 bytes.
        mem->SetDesiredSize(devID, 0, (std::uint64_t)memSize * 1000000);
    }

    encoder->InitModel(argc, argv, true, 0, devID, mem);
    outputLayer->InitModel(argc, argv, devID, mem);
    if (isMT)
        decoder->InitModel(argc, argv, true, 0, devID, mem);

    // This has to follow the building of the layers, as the list is made of pointers to their
    // tensors. Tensors outside the list, such as the separate key, query and value weights of
    // self-attention, are not marked as variables.
    XList params(10);
    GetParams(params);
    for (int i = 0; i < params.count; i++)
        static_cast<XTensor*>(params.GetItem(i))->SetVarFlag(true);
}

XTensor T2TModel::MakeEncoder(XTensor& input, XTensor& mask, bool isTraining)
{
    // The encoder's interface asks for an encoder-decoder mask, which AttEncoder does not read, so
    // an empty tensor stands in.
    XTensor nothing;
    return encoder->Make(input, mask, nothing, isTraining);
}

XTensor T2TModel::MakeDecoder(XTensor& inputDec, XTensor& outputEnc, XTensor& mask, XTensor& maskEncDec,
                              bool isTraining)
{
    return decoder->Make(inputDec, outputEnc, mask, maskEncDec, isTraining);
}

// Builds the [nhead, batch, len, len] mask that is added to the attention scores, so that a
// position cannot attend to later ones. The padding tensor only supplies the device and the pool.
void T2TModel::MakeCausalMask(const XTensor& input, const XTensor& padding, XTensor& mask)
{
    const int len = input.GetDim(-1);
    const int sizes[4] = {nhead, input.dimSize[0], len, len};
    InitTensor(&mask, 4, sizes, X_FLOAT, 1.0F, padding.devID, padding.mem);
    _SetDataLowTri(&mask, 1e9F, 0);
    // Cells holding 1e9 become 0 and leave their score as it is; cells holding 0 become -1e9,
    // which the softmax turns into a weight of practically 0.
    _ScaleAndShiftMe(&mask, 1.0F, -1e9F);
}

// Spreads the [batch, len] padding to the scores' shape [nhead, batch, rows, len], where rows is
// the query length and len the key length. With 2 sentences of 7 source words, 5 target words and
// 8 heads, the encoder-decoder mask is [8, 2, 5, 7].
void T2TModel::MakePaddingMask(const XTensor& padding, int rows, XTensor& mask)
{
    const int batch = padding.dimSize[0];
    const int len = padding.GetDim(-1);
    const int rowSizes[3] = {batch, rows, len};
    XTensor* repeated =
        NewTensorBuf(3, rowSizes, padding.dataType, padding.denseRatio, padding.devID, padding.mem);
    _Unsqueeze(&padding, repeated, padding.order - 1, rows);
    // A padding value of 1 (a real word) gives 1e9 - 1e9 = 0, and a value of 0 gives -1e9, which
    // shuts that key out for every query row.
    _ScaleAndShiftMe(repeated, 1e9F, -1e9F);

    const int sizes[4] = {nhead, batch, rows, len};
    InitTensor(&mask, 4, sizes, X_FLOAT, 1.0F, padding.devID, padding.mem);
    _Unsqueeze(repeated, &mask, 0, nhead);
    DelTensorBuf(repeated);
}

// The encoder stack serves as the language model: under the causal mask each position sees only
// itself and the words before it.
void T2TModel::MakeLM(XTensor& input, XTensor& output, XTensor& padding, bool isTraining)
{
    XTensor mask;
    MakeCausalMask(input, padding, mask);
    XTensor encoding = MakeEncoder(input, mask, isTraining);
    outputLayer->Make(encoding, output);
}

void T2TModel::MakeMT(XTensor& inputEnc, XTensor& inputDec, XTensor& output, XTensor& paddingEnc,
                      XTensor& paddingDec, bool isTraining)
{
    XTensor maskDec;
    XTensor maskEncDec;
    XTensor maskEnc;
    MakeCausalMask(inputDec, paddingDec, maskDec);
    // The queries come from the decoder and the keys from the encoder, so the rows follow the
    // target length while the padding is that of the source.
    MakePaddingMask(paddingEnc, inputDec.GetDim(-1), maskEncDec);
    MakePaddingMask(paddingEnc, inputEnc.GetDim(-1), maskEnc);

    XTensor encoding = MakeEncoder(inputEnc, maskEnc, isTraining);
    XTensor decoding = MakeDecoder(inputDec, encoding, maskDec, maskEncDec, isTraining);
    outputLayer->Make(decoding, output);
}

// Lists pointers to the model's own tensors, so they hold only as long as the layers do. The order
// is the layout of the model file: moving, adding or dropping an entry makes files written before
// unreadable or puts values into the wrong tensors.
void T2TModel::GetParams(XList& list)
{
    list.Clear();
    list.Add(&outputLayer->outputWeight);

    for (int i = 0; i < encoder->nlayer; i++) {
        list.Add(&encoder->fnnLayers[i].w1);
        list.Add(&encoder->fnnLayers[i].b1);
        list.Add(&encoder->fnnLayers[i].w2);
        list.Add(&encoder->fnnLayers[i].b2);
        list.Add(&encoder->selfAttentions[i].fusedWeight);
        list.Add(&encoder->selfAttentions[i].outWeight);
        list.Add(&encoder->fnnNorms[i].gain);
        list.Add(&encoder->fnnNorms[i].bias);
        list.Add(&encoder->attNorms[i].gain);
        list.Add(&encoder->attNorms[i].bias);
    }
    list.Add(&encoder->embedder.embeddingWeight);

    // The decoder's tensors come last and only for translation, so a model has to be read with the
    // same "mt" setting and layer count it was written with.
    if (!isMT)
        return;
    for (int i = 0; i < decoder->nlayer; i++) {
        list.Add(&decoder->fnnLayers[i].w1);
        list.Add(&decoder->fnnLayers[i].b1);
        list.Add(&decoder->fnnLayers[i].w2);
        list.Add(&decoder->fnnLayers[i].b2);
        list.Add(&decoder->encDecAttentions[i].keyWeight);
        list.Add(&decoder->encDecAttentions[i].queryWeight);
        list.Add(&decoder->encDecAttentions[i].valueWeight);
        list.Add(&decoder->encDecAttentions[i].outWeight);
        list.Add(&decoder->encDecNorms[i].gain);
        list.Add(&decoder->encDecNorms[i].bias);
        list.Add(&decoder->selfAttentions[i].fusedWeight);
        list.Add(&decoder->selfAttentions[i].outWeight);
        list.Add(&decoder->fnnNorms[i].gain);
        list.Add(&decoder->fnnNorms[i].bias);
        list.Add(&decoder->attNorms[i].gain);
        list.Add(&decoder->attNorms[i].bias);
    }
    list.Add(&decoder->embedder.embeddingWeight);
}

void T2TModel::Dump(const char* fn)
{
    /* written beside the name and renamed into place: a failed write leaves the file
     * that was there before */
    ReplacingFile out(fn);
    FILE* file = out.file;
    VEK_CHECK(file, "Cannot open the model file");

    XList params(100);
    GetParams(params);
    // The loop ends at the first failed write, and Commit then finds the error flag still set and
    // refuses the rename.
    for (int i = 0; i < params.count && ferror(file) == 0; i++)
        static_cast<XTensor*>(params.GetItem(i))->Dump(file, "param:", -1, 0, 0);
    // On failure Commit has already removed the fresh file, which matters because a failed check
    // ends the process without running the destructor of out.
    const bool written = out.Commit();
    if (!written) {
        const std::string message = CannotWrite("model file", fn, out.error);
        VEK_CHECK(written, message.c_str());
    }

    if (verboseLevel >= 0) {
        fprintf(stderr, "[INFO] model saved\n");
        fflush(stderr);
    }
}

// Fills the tensors in place, so InitModel must have built them before, with the sizes the file
// was written with.
void T2TModel::Read(const char* fn)
{
    FILE* file = fopen(fn, "rb");
    VEK_CHECK(file, "Cannot open the model file");

    XList params(100);
    GetParams(params);
    for (int i = 0; i < params.count; i++)
        static_cast<XTensor*>(params.GetItem(i))->Read(file, "param:");
    fclose(file);

    if (verboseLevel >= 0) {
        fprintf(stderr, "[INFO] model loaded\n");
        fflush(stderr);
    }
}

} // namespace transformer
