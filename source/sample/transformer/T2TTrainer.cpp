/*
 * Trains a Transformer on files of word ids and scores test files with it, feeding both from one
 * word buffer. After Init has read the options and allocated the buffer, Train calls StartFile for
 * an opened file and draws batches from LoadBatch, where a result of 0 ends the file. A batch runs
 * forward, is masked by PadOutput, scored by GetProb, rescaled and passed back, and Update applies
 * the gradients gathered so far. LoadBatch reads the arrays that LoadBuf fills through ReadLine,
 * with nextSeq and nextBatch keeping the place between calls. Test takes the same path without
 * gradients and writes the scores.
 */
#include "T2TTrainer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <immintrin.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "T2TFile.h"
#include "T2TUtility.h"
#include "network/XNet.h"
#include "network/XNoder.h"
#include "tensor/XGlobal.h"
#include "tensor/XUtility.h"
#include "tensor/core/arithmetic/Div.h"
#include "tensor/core/arithmetic/ElementWiseKernel.h"
#include "tensor/core/arithmetic/Multiply.h"
#include "tensor/core/arithmetic/MultiplyDim.h"
#include "tensor/core/arithmetic/Sum.h"
#include "tensor/core/arithmetic/SumDim.h"
#include "tensor/core/getandset/ConvertDataType.h"
#include "tensor/core/getandset/OnehotAndIndex.h"
#include "tensor/core/math/Compare.h"
#include "tensor/core/math/Power.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/math/Unary.h"
#include "tensor/core/math/VectorMath.h"
#include "tensor/core/movement/CopyValues.h"
#include "tensor/core/reduce/ReduceSum.h"
#include "tensor/core/reduce/ReduceSumAll.h"

using namespace vek;

namespace transformer {

/* ---- orders ------------------------------------------------------------------- */

namespace {

/* -1, 0 or 1 as x is below, equal to or above y, without the overflow of x - y */
int Order(int x, int y)
{
    return (x > y) - (x < y);
}

/* an array of n elements from the host allocator, which stops with the library's error line
 * naming the size when the system cannot give it */
template <typename T>
T* HostArray(int n)
{
    return static_cast<T*>(XMemAlloc(-1, sizeof(T) * (size_t)n));
}

} // namespace

// Passing b before a gives descending keys. MakeBatches draws the keys from rand(), so sorting by
// them puts the batches in random order.
int CompareBatchNode(const void* a, const void* b)
{
    return Order(static_cast<const BatchNode*>(b)->key, static_cast<const BatchNode*>(a)->key);
}

// Puts the longest groups first. The bucket pass in LoadBuf depends on this order, since it walks
// the nodes from the end and expects to meet the shortest ones there.
int CompareSampleNode(const void* a, const void* b)
{
    return Order(static_cast<const SampleNode*>(b)->maxLen, static_cast<const SampleNode*>(a)->maxLen);
}

// Orders by descending random key. LoadBuf applies it to one length bucket at a time, which mixes
// the groups inside a bucket and leaves the bucket where it is.
int CompareSampleNodeV2(const void* a, const void* b)
{
    return Order(static_cast<const SampleNode*>(b)->key, static_cast<const SampleNode*>(a)->key);
}

// Compares device and inode numbers, so two spellings of a path, or a link and its target, count
// as one file. A name that stat cannot resolve gives false, the usual case for an output file that
// does not exist yet.
bool IsSameFile(const char* a, const char* b)
{
    struct stat sa;
    struct stat sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

/* ---- construction and options ----------------------------------------------------- */

T2TTrainer::T2TTrainer()
    : argNum(0), argArray(nullptr), buf(nullptr), buf2(nullptr), batchBuf(nullptr), bufSize(0), nbatch(0),
      seqLen(nullptr), seqLen2(nullptr), seqOffset(nullptr), nseqBuf(0), nextSeq(-1), nextBatch(-1),
      bufLineNum(0), seqLine(nullptr), seqLine2(nullptr), hasPendingLine(false), isSorted(false), d(0),
      nwarmup(0), vSize(0), vSizeTgt(0), lrate(0), lrbias(0), sBatchSize(0), wBatchSize(0), nepoch(0),
      nstep(0), useAdam(false), adamBeta1(0), adamBeta2(0), adamDelta(0), adamBeta1Power(0),
      adamBeta2Power(0), isShuffled(false), labelSmoothingP(0), nStepCheckpoint(0), useEpochCheckpoint(false),
      updateStep(0), isDoubledEnd(false), isSmallBatch(false), isBigBatch(false), isRandomBatch(false),
      isDebugged(false), bucketSize(0)
{
}

// The moment lists hold bare pointers, so their tensors are deleted one by one. LoadBuf swaps buf
// with buf2 and the length and line arrays with their twins, so either pointer may hold either
// block, and both of each pair are released.
T2TTrainer::~T2TTrainer()
{
    XMemFree(-1, buf);
    XMemFree(-1, buf2);
    XMemFree(-1, batchBuf);
    XMemFree(-1, seqLen);
    XMemFree(-1, seqLen2);
    XMemFree(-1, seqOffset);
    XMemFree(-1, seqLine);
    XMemFree(-1, seqLine2);
    for (int i = 0; i < firstMoments.count; i++)
        delete static_cast<XTensor*>(firstMoments.GetItem(i));
    for (int i = 0; i < secondMoments.count; i++)
        delete static_cast<XTensor*>(secondMoments.GetItem(i));
    for (int i = 0; i < argNum; i++)
        delete[] argArray[i];
    delete[] argArray;
}

// Has to run before Train or Test, because it creates the arrays they read into. It is meant to
// run once per trainer: the allocations below do not release what an earlier call left in the
// pointers.
void T2TTrainer::Init(int argc, char** argv)
{
    argNum = argc;
    argArray = new char*[argc];
    for (int i = 0; i < argc; i++) {
        // The trainer keeps its own copies of the arguments, so they do not depend on the caller's
        // argv staying alive. The n + 1 bytes include the terminating zero.
        const size_t n = strlen(argv[i]);
        argArray[i] = new char[n + 1];
        memcpy(argArray[i], argv[i], n + 1);
    }

    bool useMem = false;
    LoadParamBool(argc, argv, "mem", &useMem, false);
    LoadParamFloat(argc, argv, "lrate", &lrate, 1.0F);
    LoadParamFloat(argc, argv, "lrbias", &lrbias, 0);
    LoadParamInt(argc, argv, "sbatch", &sBatchSize, 1);
    LoadParamInt(argc, argv, "wbatch", &wBatchSize, 1);
    LoadParamInt(argc, argv, "nepoch", &nepoch, 1);
    LoadParamInt(argc, argv, "nstep", &nstep, 1);
    LoadParamInt(argc, argv, "d", &d, 512);
    LoadParamInt(argc, argv, "nwarmup", &nwarmup, 4000);
    LoadParamInt(argc, argv, "vsize", &vSize, 1);
    // The target vocabulary defaults to the value just read for "vsize", so these two lines must
    // stay in this order.
    LoadParamInt(argc, argv, "vsizetgt", &vSizeTgt, vSize);
    LoadParamBool(argc, argv, "sorted", &isSorted, false);
    LoadParamInt(argc, argv, "bufsize", &bufSize, 50000);
    LoadParamBool(argc, argv, "adam", &useAdam, false);
    LoadParamFloat(argc, argv, "adambeta1", &adamBeta1, 0.9F);
    LoadParamFloat(argc, argv, "adambeta2", &adamBeta2, 0.98F);
    LoadParamFloat(argc, argv, "adamdelta", &adamDelta, 1e-9F);
    LoadParamBool(argc, argv, "shuffled", &isShuffled, false);
    LoadParamFloat(argc, argv, "labelsmoothing", &labelSmoothingP, 0);
    LoadParamInt(argc, argv, "nstepcheckpoint", &nStepCheckpoint, -1);
    LoadParamBool(argc, argv, "epochcheckpoint", &useEpochCheckpoint, false);
    LoadParamInt(argc, argv, "updatestep", &updateStep, 1);
    LoadParamBool(argc, argv, "doubledend", &isDoubledEnd, false);
    LoadParamBool(argc, argv, "smallbatch", &isSmallBatch, true);
    LoadParamBool(argc, argv, "bigbatch", &isBigBatch, false);
    LoadParamBool(argc, argv, "debug", &isDebugged, false);
    LoadParamBool(argc, argv, "randbatch", &isRandomBatch, false);
    LoadParamInt(argc, argv, "bucketsize", &bucketSize, 0);

    /* sizes and counts are whole numbers in their range; the buffer must hold the margin
     * at which a refill stops, and more */
    CheckSizeOptions(argc, argv);
    VEK_CHECK(bufSize > BUF_MARGIN, "set \"-bufsize\" above 4096, the room of one line");

    /* rates and decays that give no finite step are refused before anything is read */
    VEK_CHECK(std::isfinite(lrate) && lrate > 0, "set \"-lrate\" to a positive number");
    VEK_CHECK(std::isfinite(lrbias), "set \"-lrbias\" to a finite number");
    if (useAdam) {
        // Both betas must stay below 1 because Update divides by 1 - adamBeta2 and by 1 -
        // adamBeta1Power; a beta of 1 would make these zero.
        VEK_CHECK(adamBeta1 >= 0 && adamBeta1 < 1, "set \"-adambeta1\" to at least 0 and below 1");
        VEK_CHECK(adamBeta2 >= 0 && adamBeta2 < 1, "set \"-adambeta2\" to at least 0 and below 1");
        VEK_CHECK(std::isfinite(adamDelta) && adamDelta > 0, "set \"-adamdelta\" to a positive number");
    }

    buf = HostArray<int>(bufSize);
    buf2 = HostArray<int>(bufSize);
    // Every array has bufSize elements. That is enough for the batches as well, since a batch
    // takes at least one sequence and LoadBuf stores at most bufSize sequences.
    batchBuf = HostArray<BatchNode>(bufSize);
    seqLen = HostArray<int>(bufSize);
    seqLen2 = HostArray<int>(bufSize);
    seqOffset = HostArray<int>(bufSize);
    seqLine = HostArray<int>(bufSize);
    seqLine2 = HostArray<int>(bufSize);

    // The powers hold beta to the number of updates done, so they start at 1 for no update.
    adamBeta1Power = 1.0F;
    adamBeta2Power = 1.0F;
}

// Gives every parameter a gradient and, for Adam, a pair of zeroed moments. The pairs are added in
// the order of GetParams, and Update finds them again by the same index, so nothing may change
// that order between the two. Earlier moments are deleted first, which lets Train run more than
// once.
void T2TTrainer::PrepareModel(T2TModel* model)
{
    for (int i = 0; i < firstMoments.count; i++)
        delete static_cast<XTensor*>(firstMoments.GetItem(i));
    for (int i = 0; i < secondMoments.count; i++)
        delete static_cast<XTensor*>(secondMoments.GetItem(i));
    firstMoments.Clear();
    secondMoments.Clear();

    XList params(100);
    model->GetParams(params);
    for (int i = 0; i < params.count; i++) {
        XTensor* para = static_cast<XTensor*>(params.GetItem(i));
        XNoder::MakeGrad(para);
        if (useAdam) {
            // Each moment takes the shape, type, device and pool of its parameter, because Update
            // combines them element by element.
            XTensor* m = new XTensor(para->order, para->dimSize, para->dataType, para->denseRatio,
                                     para->devID, para->mem);
            XTensor* v = new XTensor(para->order, para->dimSize, para->dataType, para->denseRatio,
                                     para->devID, para->mem);
            m->SetZeroAll();
            v->SetZeroAll();
            firstMoments.Add(m);
            secondMoments.Add(v);
        }
    }
    adamBeta1Power = 1.0F;
    adamBeta2Power = 1.0F;
}

/* ---- training ------------------------------------------------------------------------ */

float T2TTrainer::LearningRate(int u) const
{
    // Computes lrate / sqrt(d) times the smaller of two curves: one grows linearly with the step,
    // the other falls as a power of it. They meet where step equals nwarmup, for any lrbias,
    // because nwarmup * nwarmup^(-1.5 - lrbias) is nwarmup^(-0.5 - lrbias).
    const float sqrtD = sqrtf((float)d);
    const float base = lrate / sqrtD;
    // u counts the updates already done and starts at 0; adding 1 keeps pow away from a zero base
    // with a negative exponent.
    const float step = (float)(u + 1);
    const float e1 = -0.5F - lrbias;
    const float e2 = -1.5F - lrbias;
    const double decay = pow((double)step, (double)e1);
    const double warmup = (double)step * pow((double)(float)nwarmup, (double)e2);
    // With d = 512, lrate = 1, lrbias = 0 and nwarmup = 4000, the first update has decay 1 and
    // warmup about 3.95e-6, so the rate is about 3.95e-6 * 0.0442 = 1.75e-7. At update 4000 both
    // curves give about 0.0158, and the rate peaks near 7.0e-4.
    const double smaller = decay < warmup ? decay : warmup;
    return (float)smaller * base;
}

// Runs up to nepoch passes over the file and stops early once nstep batches have been taken. Steps
// count batches, skipped ones included, while nUpdate counts parameter updates and alone drives
// the learning rate.
void T2TTrainer::Train(const char* fn, const char* validFN, const char* modelFN, T2TModel* model)
{
    std::string trainFN = fn;
    if (isShuffled)
        trainFN += ".random";

    /* every checkpoint this run may write can be written: checked before the first step */
    CheckCheckpoints(modelFN);

    const int devID = model->devID;
    XMem* mem = model->mem;
    XNet net;
    if (isDebugged)
        net.SetGradEfficientFlag(false);
    else
        net.SetDataReleaseFlag(true);
    PrepareModel(model);
    const double startT = GetClockSec();

    int step = 0;
    int nUpdate = 0;
    int nAccumulated = 0;
    int nSkipped = 0;
    int nStepCheck = 0;
    int tword = 0;
    int sword = 0;
    float lr = 0;
    float loss = 0;
    int wordCount = 0;
    bool isEnd = false;
    int epoch;

    for (epoch = 1; epoch <= nepoch; epoch++) {
        // Every epoch shuffles the original file again into the ".random" copy. rand() goes on
        // from its last state, so the epochs see different orders, and the file the user gave is
        // only read.
        if (isShuffled)
            Shuffle(fn, trainFN.c_str());

        FILE* file = OpenRegular(trainFN.c_str(), "training file");
        VEK_CHECK(file, "cannot open training file!");
        StartFile(trainFN.c_str());

        // The reported loss and perplexity cover the current epoch, so their sums restart here;
        // tword and sword keep running over the whole training.
        loss = 0;
        wordCount = 0;

        while (true) {
            XTensor batchEnc;
            XTensor paddingEnc;
            XTensor batchDec;
            XTensor paddingDec;
            XTensor label;
            int ws = 0;
            int wc = 0;
            /* the loader's gold of a language model is read only by the test: none here */
            const int count = LoadBatch(file, model->isLM, &batchEnc, &paddingEnc, &batchDec, &paddingDec,
                                        nullptr, &label, nullptr, vSize, vSizeTgt, sBatchSize, wBatchSize,
                                        isSorted, ws, wc, devID, mem, true);
            if (count == 0)
                break;

            VEK_CHECK(batchEnc.order == 2, "wrong tensor order of the sequence batch");

            XTensor output;
            if (model->isLM)
                model->MakeLM(batchEnc, output, paddingEnc, true);
            else if (model->isMT)
                model->MakeMT(batchEnc, batchDec, output, paddingEnc, paddingDec, true);
            else
                VEK_FAIL("Illegal model type!");
            XNet::ReleaseUnreadData(output);

            XTensor gold = IndexToOnehot(label, vSizeTgt, labelSmoothingP);
            // Has to come before GetProb. The unused cells of label hold 0, which is also a word
            // id, so they would be scored as words if the padding did not clear their gold rows.
            if (output.dimSize[0] > 0)
                PadOutput(&output, &gold, &paddingDec);

            const float prob = GetProb(&output, &gold, nullptr);
            // prob is a sum of gold times log-probability and so normally negative; the sign
            // change and the division by the word count give the loss per word.
            const float lossBatch = -prob / wc;
            step++;

            // A batch whose loss is NaN, infinite or at least 1000 per word is left out: no
            // backward pass, no share in the totals, and no progress towards the next update. It
            // still counts as a step.
            const bool isSkipped = std::isnan(lossBatch) || std::isinf(lossBatch) || !(lossBatch < 1000.0F);
            if (isSkipped) {
                nSkipped++;
            }
            else {
                // Done only after GetProb, which needs the log-probabilities before the count is
                // divided into them.
                RescaleOutput(&output, &gold, &paddingDec);
                /* the 2.0 gold halved: rows summing to 1 at the loss positions, so that the
                 * pass back gives the gradient of the mean cross entropy */
                _ScaleAndShiftMe(&gold, 0.5F, 0);
                net.Backward(output, gold, paddingDec, CROSSENTROPYLOSS);

                loss += -prob;
                wordCount += wc;
                tword += wc;
                sword += ws;
                nAccumulated++;

                // Gradients add up over updateStep accepted batches, because only Update clears
                // them. With updateStep = 4 and one skipped batch, the update comes after the
                // fifth batch. A remainder at the end of an epoch carries over to the next one.
                if (nAccumulated == updateStep) {
                    lr = LearningRate(nUpdate);
                    Update(model, lr);
                    nUpdate++;
                    nAccumulated = 0;
                    // Checked right after the update, and so before a checkpoint could write
                    // parameters that are not finite.
                    CheckFinite(model, step);
                }
            }

            // The last step leaves the loop before the progress line and the step checkpoint.
            // LastStepCheckpoint relies on this when it works out which names can occur.
            if (step >= nstep) {
                isEnd = true;
                break;
            }

            if (step % 100 == 0 && verboseLevel >= 0) {
                const float l = loss / wordCount;
                fprintf(stderr,
                        "[INFO] elapsed=%.1fs, step=%d, epoch=%d, tword=%d, sword=%d, loss=%.3f, ppl=%.3f, "
                        "sppl=%.3f",
                        GetClockSec() - startT, step, epoch, tword, sword, l, expf(l), expf(-prob / wc));
                fflush(stderr);
                if (isSkipped) {
                    fprintf(stderr, " (no update)");
                    fflush(stderr);
                }
                fprintf(stderr, "\n");
                fflush(stderr);
            }

            // The counter rises once per step and restarts at each checkpoint, so the ids are
            // multiples of nStepCheckpoint: with 100 they are 100, 200, 300 and so on.
            if (nStepCheckpoint > 0 && ++nStepCheck >= nStepCheckpoint) {
                MakeCheckpoint(model, validFN, modelFN, "step", step);
                nStepCheck = 0;
            }
        }

        fclose(file);
        if (isEnd)
            break;
        if (useEpochCheckpoint)
            MakeCheckpoint(model, validFN, modelFN, "epoch", epoch);
    }
    // A loop that runs to its end leaves epoch at nepoch + 1, which is brought back for the
    // closing message.
    if (epoch > nepoch)
        epoch = nepoch;

    if (verboseLevel >= 0) {
        // With no word counted this is 0 / 0 in float, a NaN that does no harm: the branch for
        // wordCount = 0 does not print it.
        const float l = loss / wordCount;
        if (wordCount > 0)
            fprintf(stderr,
                    "[INFO] lr=%.2e, elapsed=%.1fs, step=%d, epoch=%d, word=%d, loss=%.3f, ppl=%.3f\n", lr,
                    GetClockSec() - startT, step, epoch, tword, l, expf(l));
        else
            fprintf(stderr,
                    "[INFO] lr=%.2e, elapsed=%.1fs, step=%d, epoch=%d, word=%d, and no loss: the training "
                    "file %s gave no word to train on\n",
                    lr, GetClockSec() - startT, step, epoch, tword, trainFN.c_str());
        fflush(stderr);
        fprintf(stderr, "[INFO] training finished (took %.1fs, step=%d, skipped=%d and epoch=%d)\n",
                GetClockSec() - startT, step, nSkipped, epoch);
        fflush(stderr);
    }
}

namespace {

/* the composed steps of an Adam update (T2TTrainer::Update) in one pass fit: dense float tensors of one size
 * on the processor, element-wise loops (no BLAS) and none of the scalars at which a step takes a shortcut (a
 * rate e or a 1 - beta1 of 0 leaves its sum out, an alpha of 0 its old value) */
bool AdamStepFits(const XTensor* para, const XTensor* g, const XTensor* m, const XTensor* v, float beta1,
                  float beta2, float e)
{
    for (const XTensor* t : {para, g, m, v}) {
        if (t->dataType != X_FLOAT || t->isSparse || t->devID >= 0 || t->unitNum != para->unitNum)
            return false;
    }
    return !useBLAS && 1.0F - beta1 != 0 && beta2 / (1.0F - beta2) != 0 && -e != 0;
}

/* element by element, the float operations of the steps in their order: m = m * beta1 + 0;
 * m = m + g * (1 - beta1); v = g * g + alpha * v with alpha = beta2 / (1 - beta2);
 * v = v * (1 - beta2) + 0; s = sqrt(v); s = s * 1 + delta; s = m / s; para = para + s * -e */
void AdamStepPlain(float* para, const float* g, float* m, float* v, int num, float beta1, float beta2,
                   float e, float delta)
{
    const float zero = 0.0F;
    const float one = 1.0F;
    const float mScale = 1.0F - beta1;
    // The squared gradient enters with weight 1 and is scaled afterwards. For beta2 = 0.98, alpha
    // is 0.98 / 0.02 = 49, and (g * g + 49 * v) * 0.02 equals 0.02 * g * g + 0.98 * v.
    const float alpha = beta2 / (1.0F - beta2);
    const float vScale = 1.0F - beta2;
    const float rate = -e;
    for (int i = 0; i < num; i++) {
        const float gi = g[i];
        // Adding +0 turns a product of -0 into +0. Dropping the addition would leave a different
        // bit pattern from the one the composed steps store.
        float mi = m[i] * beta1 + zero;
        mi = mi + gi * mScale;
        float vi = gi * gi + alpha * v[i];
        vi = vi * vScale + zero;
        float si = std::sqrt(vi);
        si = si * one + delta;
        si = mi / si;
        para[i] = para[i] + si * rate;
        m[i] = mi;
        v[i] = vi;
    }
}

/* the same steps eight elements at a time in AVX2 registers, each operation the same IEEE one as in
 * the plain loop (no fused multiply-add); the last elements by the plain loop */
__attribute__((target("avx2"))) void AdamStepAvx2(float* para, const float* g, float* m, float* v, int num,
                                                  float beta1, float beta2, float e, float delta)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0F);
    const __m256 b1 = _mm256_set1_ps(beta1);
    const __m256 mScale = _mm256_set1_ps(1.0F - beta1);
    const __m256 alpha = _mm256_set1_ps(beta2 / (1.0F - beta2));
    const __m256 vScale = _mm256_set1_ps(1.0F - beta2);
    const __m256 d = _mm256_set1_ps(delta);
    const __m256 rate = _mm256_set1_ps(-e);
    int i = 0;
    // Whole groups only. For num = 19 the loop handles elements 0 to 15 and the plain loop below
    // takes the remaining 3, so no load or store goes past the arrays.
    for (; i + 8 <= num; i += 8) {
        // The unaligned forms of load and store are used, so the arrays need no 32-byte alignment.
        const __m256 gi = _mm256_loadu_ps(g + i);
        __m256 mi = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(m + i), b1), zero);
        mi = _mm256_add_ps(mi, _mm256_mul_ps(gi, mScale));
        __m256 vi = _mm256_add_ps(_mm256_mul_ps(gi, gi), _mm256_mul_ps(alpha, _mm256_loadu_ps(v + i)));
        vi = _mm256_add_ps(_mm256_mul_ps(vi, vScale), zero);
        __m256 si = _mm256_sqrt_ps(vi);
        si = _mm256_add_ps(_mm256_mul_ps(si, one), d);
        si = _mm256_div_ps(mi, si);
        _mm256_storeu_ps(para + i, _mm256_add_ps(_mm256_loadu_ps(para + i), _mm256_mul_ps(si, rate)));
        _mm256_storeu_ps(m + i, mi);
        _mm256_storeu_ps(v + i, vi);
    }
    AdamStepPlain(para + i, g + i, m + i, v + i, num - i, beta1, beta2, e, delta);
}

} // namespace

// Both loops give the same result, so avx2 affects only the speed: false forces the plain loop,
// and true is a wish that holds only where the processor has the instructions.
void AdamStep(float* para, const float* g, float* m, float* v, int num, float beta1, float beta2, float e,
              float delta, bool avx2)
{
    // Asked once and remembered. The test is needed because AdamStepAvx2 is compiled for AVX2
    // whatever the rest of the program targets, and calling it on an older processor would raise
    // an illegal instruction.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    (avx2 && hasAvx2 ? AdamStepAvx2 : AdamStepPlain)(para, g, m, v, num, beta1, beta2, e, delta);
}

// Applies one step to every parameter that has a gradient and clears that gradient: para - lr * g
// without Adam, or the Adam rule with its moments. One call is one time step for Adam, since the
// beta powers advance here.
void T2TTrainer::Update(T2TModel* model, float lr)
{
    XList params(100);
    model->GetParams(params);

    float e = 0;
    float delta = 0;
    if (useAdam) {
        adamBeta1Power *= adamBeta1;
        adamBeta2Power *= adamBeta2;
        // The bias corrections of both moments are folded into the rate and delta, so m and v are
        // used uncorrected. On the first update with betas 0.9 and 0.98, e is lr * sqrt(0.02) /
        // 0.1, about 1.414 * lr. A gradient of 1 gives m = 0.1 and sqrt(v) = 0.1414, so the
        // parameter moves by about lr.
        e = lr * sqrtf(1.0F - adamBeta2Power) / (1.0F - adamBeta1Power);
        delta = adamDelta * sqrtf(1.0F - adamBeta2Power);
    }

    for (int i = 0; i < params.count; i++) {
        XTensor* para = static_cast<XTensor*>(params.GetItem(i));
        XTensor* g = para->grad;
        // Skipping leaves i in step with the moment lists, which have an entry for this parameter
        // too.
        if (g == nullptr)
            continue;

        if (!useAdam) {
            _Sum(para, g, para, -lr);
        }
        else {
            XTensor* m = static_cast<XTensor*>(firstMoments.GetItem(i));
            XTensor* v = static_cast<XTensor*>(secondMoments.GetItem(i));

            // The one-pass form does the same float operations in the same order as the steps in
            // the else branch. A change to one of the two forms has to be made in the other as
            // well.
            if (AdamStepFits(para, g, m, v, adamBeta1, adamBeta2, e)) {
                AdamStep(static_cast<float*>(para->data), static_cast<const float*>(g->data),
                         static_cast<float*>(m->data), static_cast<float*>(v->data), para->unitNum, adamBeta1,
                         adamBeta2, e, delta, true);
            }
            else {
                _ScaleAndShiftMe(m, adamBeta1, 0);
                _Sum(m, g, m, 1.0F - adamBeta1);

                // Adds the old v times beta2 / (1 - beta2) to g * g; the scaling on the next line
                // turns this into the weighted mean of the two.
                _Multiply(g, g, v, adamBeta2 / (1.0F - adamBeta2), 0);
                _ScaleAndShiftMe(v, 1.0F - adamBeta2, 0);

                // v must survive for the next update, so the root, the added delta and the
                // quotient are formed in a scratch tensor.
                XTensor* s = NewTensorBuf(v, v->devID, v->mem);
                _Power(v, s, 0.5F);
                _ScaleAndShiftMe(s, 1.0F, delta);
                _Div(m, s, s, 0, 0);
                _Sum(para, s, para, -e);
                DelTensorBuf(s);
            }
        }
        // Backward passes add to the gradient over several batches, so it has to start again from
        // zero after it has been applied.
        g->SetZeroAll();
    }
}

// Returns the sum of output * gold over all elements, which for log-probabilities and a one-hot
// gold is the log-probability of the gold words. If wordProbs is given, it also receives one sum
// per row, that is, per position; the caller must have sized it for that.
float T2TTrainer::GetProb(XTensor* output, XTensor* gold, XTensor* wordProbs)
{
    VEK_CHECK(XTensor::IsSameShaped(output, gold), "Unmatched tensors!");
    VEK_CHECK(output->dataType == X_FLOAT && !output->isSparse && !gold->isSparse && output->devID < 0,
              "TODO!");

    /* one pass over the products, without a tensor of them: each row's sum and the total
     * are added up from the first element on, the order of the reduction along a line,
     * the total over the flattened products as one line. A product that is zero (of
     * either sign) is left out: both sums start at +0 and so are never -0, and adding a
     * zero to a sum that is not -0 leaves it as it is; a NaN product is not zero and is
     * added. The gold is zero almost everywhere, so almost no addition waits for the
     * one before. */
    const int vocab = output->GetDim(-1);
    // A last dimension of 0 gives no rows, which avoids the division by zero and returns 0.
    const int rows = vocab > 0 ? output->unitNum / vocab : 0;
    const float* op = static_cast<const float*>(output->data);
    const float* gp = static_cast<const float*>(gold->data);
    std::vector<float> sums(wordProbs != nullptr ? (size_t)rows : 0);
    float total = 0;
    for (int r = 0; r < rows; r++) {
        const float* o = op + (size_t)r * vocab;
        const float* g = gp + (size_t)r * vocab;
        float sum = 0;
        int j = 0;
        /* eight products at a time (SSE, which every x86-64 processor has): a group of zeros is
         * passed over, the others added one by one as the loop below adds them */
        for (; j + 8 <= vocab; j += 8) {
            const __m128 lo = _mm_mul_ps(_mm_loadu_ps(o + j), _mm_loadu_ps(g + j));
            const __m128 hi = _mm_mul_ps(_mm_loadu_ps(o + j + 4), _mm_loadu_ps(g + j + 4));
            const __m128 zero = _mm_setzero_ps();
            // The not-equal comparison is also true for NaN, so a group holding one is never
            // passed over, and the NaN reaches the total. Train depends on that to skip the batch.
            if ((_mm_movemask_ps(_mm_cmpneq_ps(lo, zero)) | _mm_movemask_ps(_mm_cmpneq_ps(hi, zero))) == 0)
                continue;
            float p[8];
            _mm_storeu_ps(p, lo);
            _mm_storeu_ps(p + 4, hi);
            for (int k = 0; k < 8; k++) {
                if (p[k] != 0) {
                    sum = sum + p[k];
                    total = total + p[k];
                }
            }
        }
        for (; j < vocab; j++) {
            const float p = o[j] * g[j];
            if (p != 0) {
                sum = sum + p;
                total = total + p;
            }
        }
        if (wordProbs != nullptr)
            sums[(size_t)r] = sum;
    }
    // The sums go through a one-dimensional host tensor, so that _CopyValues can move them into
    // wordProbs.
    if (wordProbs != nullptr) {
        XTensor rowSums;
        InitTensor1D(&rowSums, rows, X_FLOAT, -1, nullptr);
        if (rows > 0)
            std::memcpy(rowSums.data, sums.data(), sums.size() * sizeof(float));
        _CopyValues(&rowSums, wordProbs);
    }
    return total;
}

namespace {

/* a dense float tensor on the processor, which the one-pass forms below take */
bool DenseFloats(const XTensor* t)
{
    return t->dataType == X_FLOAT && !t->isSparse && t->devID < 0;
}

/* PadOutput's steps for rows of len floats, row r by the padding value w = padding[r], in one pass
 * through the element-wise loop x * scale + shift: the output's x * w (its MultiplyDim), plus
 * 1 * (w * 1e9 + -1e9) (the ScaleAndShift of the padding and its SumDim), the gold's g * w (its
 * MultiplyDim) plus -0, which leaves every product as it is */
void PadRows(float* output, float* gold, const float* padding, int rows, int len)
{
    for (int r = 0; r < rows; r++) {
        const float w = padding[r];
        // A word (w = 1) gets a shift of exactly 0 and keeps its values, since 1e9 is exact in
        // float. For padding (w = 0) finite values become x * 0 - 1e9 = -1e9, a log-probability of
        // practically nothing.
        const float shift = 1.0F * (w * 1e9F + -1e9F);
        float* o = output + (size_t)r * len;
        ScaleAndShiftLoop(o, o, len, w, shift);
        if (gold != nullptr) {
            float* g = gold + (size_t)r * len;
            ScaleAndShiftLoop(g, g, len, w, -0.0F);
        }
    }
}

/* RescaleOutput's steps on the output, piece by piece in cache: exp, then x * scale + 0, then log */
void RescaleLogs(float* output, int64_t n, float scale)
{
    constexpr int64_t PIECE = 4096;
    // The three passes over a piece stay in cache. The last piece is cut to what is left: n =
    // 10000 gives pieces of 4096, 4096 and 1808.
    for (int64_t i = 0; i < n; i += PIECE) {
        float* o = output + i;
        const int64_t len = std::min(PIECE, n - i);
        MapVector(VM_EXP, o, o, len);
        ScaleAndShiftLoop(o, o, len, scale, 0.0F);
        MapVector(VM_LOG, o, o, len);
    }
}

} // namespace

// Overwrites the padded rows of the output with -1e9 and of the gold with 0, in place. gold may be
// null; without an output or a padding nothing happens. The padding needs one value per row of the
// output's last dimension.
void T2TTrainer::PadOutput(XTensor* output, XTensor* gold, XTensor* padding)
{
    if (output == nullptr || padding == nullptr)
        return;
    const int rowLength = output->GetDim(-1);
    const int rowCount = rowLength > 0 ? output->unitNum / rowLength : 0;
    // The one-pass form needs dense host floats throughout and matching sizes; whatever else comes
    // in goes through the general tensor operations below.
    if (DenseFloats(output) && DenseFloats(padding) && padding->unitNum == rowCount &&
        (gold == nullptr || (DenseFloats(gold) && gold->unitNum == output->unitNum))) {
        PadRows(static_cast<float*>(output->data),
                gold != nullptr ? static_cast<float*>(gold->data) : nullptr,
                static_cast<const float*>(padding->data), rowCount, rowLength);
        return;
    }

    int dimSize[MAX_TENSOR_DIM_NUM];
    const int order = output->order;
    for (int i = 0; i < order; i++)
        dimSize[i] = output->dimSize[i];

    const int len = output->GetDim(-1);
    // Viewed as a matrix of rows, the tensor can be combined along dimension 0 with the flat
    // padding, one value per row. The saved shape is put back afterwards.
    output->Reshape(output->unitNum / len, len);
    XTensor* padding2 = NewTensorBuf(1, &padding->unitNum, X_FLOAT, 1.0F, padding->devID, padding->mem);
    _CopyValues(padding, padding2);
    _MultiplyDim(output, padding2, output, 0);
    // Turns the 1 and 0 of the padding into 0 and -1e9, the amounts to add to the rows.
    _ScaleAndShiftMe(padding2, 1e9F, -1e9F);
    _SumDim(output, padding2, output, 0);
    output->Reshape(order, dimSize);

    if (gold != nullptr) {
        gold->Reshape(gold->unitNum / len, len);
        // padding2 now holds those shifts, so the 1 and 0 have to be copied in again before they
        // can multiply the gold.
        _CopyValues(padding, padding2);
        _MultiplyDim(gold, padding2, gold, 0);
        gold->Reshape(order, dimSize);
    }
    DelTensorBuf(padding2);
}

// Divides the probabilities and the gold by the number of positions that count, both in place. The
// output holds logarithms, so it goes through exp and back: with a count of 4, log(p) becomes
// log(p / 4).
void T2TTrainer::RescaleOutput(XTensor* output, XTensor* gold, XTensor* padding)
{
    VEK_CHECK(output->order == 3, "Wrong dimension number!");
    VEK_CHECK(gold->order == 3, "Wrong dimension number!");

    // The padding is 1 at counted positions and 0 elsewhere, so its sum is their number. It serves
    // as a divisor and must not be 0; Train gets here only with a finite loss per word.
    const float count = _ReduceSumAll(padding);
    /* the in-place scaling by BLAS leaves out the + 0 of the loop: the steps one by one then */
    if (!useBLAS && DenseFloats(output) && DenseFloats(gold)) {
        RescaleLogs(static_cast<float*>(output->data), output->unitNum, 1.0F / count);
        ScaleAndShiftLoop(static_cast<const float*>(gold->data), static_cast<float*>(gold->data),
                          gold->unitNum, 1.0F / count, 0.0F);
        return;
    }
    _ExpMe(output);
    _ScaleAndShiftMe(output, 1.0F / count);
    _LogMe(output);
    _ScaleAndShiftMe(gold, 1.0F / count);
}

// Takes p of the mass from the gold and spreads it evenly over the n classes, into a new tensor.
// The gold itself is not changed.
void T2TTrainer::LabelSmooth(XTensor* gold, XTensor* smoothedGold, float p)
{
    VEK_CHECK(p >= 0 && p <= 1.0F, "Smoothing factor must be in range [0,1]");

    InitTensor(smoothedGold, gold);
    _CopyValues(gold, smoothedGold);
    if (p != 0) {
        const int n = gold->GetDim(-1);
        // For p = 0.1 and n = 4, a 1 becomes 0.9 + 0.025 = 0.925 and a 0 becomes 0.025; the row
        // still sums to 1.
        _ScaleAndShiftMe(smoothedGold, 1.0F - p, p / n);
    }
}

void T2TTrainer::MakeCheckpoint(T2TModel* model, const char* validFN, const char* modelFN, const char* label,
                                int id)
{
    model->Dump(CheckpointName(modelFN, label, id).c_str());
}

// Pads the id to at least three digits: model "m" gives "m.step.050" for step 50 and "m.step.1200"
// for step 1200. WritesCheckpoint takes such names apart and has to follow any change of the
// format.
std::string T2TTrainer::CheckpointName(const char* modelFN, const char* label, int id)
{
    std::vector<char> fn(MAX_NAME_LENGTH);
    // snprintf returns the length the full name would have, so a name that was cut short is
    // noticed and refused.
    const int length = snprintf(fn.data(), fn.size(), "%s.%s.%03d", modelFN, label, id);
    VEK_CHECK(length >= 0 && length < MAX_NAME_LENGTH,
              "The checkpoint name is too long (1,048,575 characters at most)");
    return std::string(fn.data());
}

int T2TTrainer::LastStepCheckpoint() const
{
    // Gives the highest step that gets a checkpoint, or 0 for none. With nstep = 1000 and a
    // checkpoint every 100 steps, this is 999 / 100 * 100 = 900, because step 1000 ends the
    // training first.
    if (nStepCheckpoint <= 0 || nstep <= nStepCheckpoint)
        return 0;
    /* a step that reaches -nstep ends training before its checkpoint */
    return (nstep - 1) / nStepCheckpoint * nStepCheckpoint;
}

void T2TTrainer::CheckCheckpoints(const char* modelFN)
{
    /* the largest id gives the longest name */
    if (LastStepCheckpoint() > 0)
        CheckReplaceable(CheckpointName(modelFN, "step", LastStepCheckpoint()).c_str(), "checkpoint");
    if (useEpochCheckpoint)
        CheckReplaceable(CheckpointName(modelFN, "epoch", nepoch).c_str(), "checkpoint");
}

// Tells whether fn is a name this run could write as a checkpoint of modelFN. Both names are made
// canonical first, so that different spellings of a path compare equal.
bool T2TTrainer::WritesCheckpoint(const char* modelFN, const char* fn) const
{
    const std::string model = CanonicalName(modelFN);
    const std::string name = CanonicalName(fn);
    for (const char* label : {"step", "epoch"}) {
        const std::string prefix = model + "." + label + ".";
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // At most nine digits are let through, so that atoi cannot overflow an int.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int id = atoi(digits.c_str());
        char formatted[16];
        snprintf(formatted, sizeof(formatted), "%03d", id);
        // Only the exact spelling that CheckpointName produces counts: "050" matches id 50, while
        // "50" and "0050" do not.
        if (digits != formatted || id < 1)
            continue;
        // The order of the tests matters: without step checkpoints LastStepCheckpoint is 0 and id
        // is at least 1, so the remainder by an nStepCheckpoint of 0 is never evaluated.
        if (label[0] == 's' && id <= LastStepCheckpoint() && id % nStepCheckpoint == 0)
            return true;
        if (label[0] == 'e' && useEpochCheckpoint && id <= nepoch)
            return true;
    }
    return false;
}

namespace {

/* whether every value of a float tensor on the processor is finite */
bool IsFinite(const XTensor* t)
{
    // A tensor that this check cannot read, such as one on another device, counts as finite, so
    // the answer is certain only for dense host floats.
    if (t->dataType != X_FLOAT || t->isSparse || t->devID >= 0 || t->data == nullptr)
        return true;
    return AreFloatsValid(static_cast<const float*>(t->data), (size_t)t->unitNum);
}

} // namespace

// Looks through the parameters until the first one that is not finite and then stops the program
// with the step in the message. The gradients and moments are not looked at.
void T2TTrainer::CheckFinite(T2TModel* model, int step)
{
    XList params(100);
    model->GetParams(params);
    bool isFinite = true;
    for (int i = 0; i < params.count && isFinite; i++)
        isFinite = IsFinite(static_cast<const XTensor*>(params.GetItem(i)));
    if (!isFinite) {
        const std::string message = "Training diverged: a parameter is not a finite number after the update "
                                    "of step " +
                                    std::to_string(step) + "; try a lower \"-lrate\"";
        VEK_CHECK(isFinite, message.c_str());
    }
}

/* ---- testing --------------------------------------------------------------------------- */

void T2TTrainer::Test(const char* fn, const char* ofn, T2TModel* model)
{
    /* the output file must not be the test file, which opening it would truncate */
    VEK_CHECK(!IsSameFile(fn, ofn), "The output file is the test file");

    // The input is opened before the output, so a missing test file does not cost the user an
    // existing output file.
    FILE* file = OpenRegular(fn, "test file");
    VEK_CHECK(file, "Cannot read the test file");
    FILE* ofile = fopen(ofn, "wb");
    VEK_CHECK(ofile, "Cannot open the output file");
    StartFile(fn);

    /* every write to the score file is checked, the close too */
    auto stopUnlessWritten = [ofn](bool written) {
        if (!written) {
            const std::string message = CannotWrite("output file", ofn, errno);
            VEK_CHECK(written, message.c_str());
        }
    };

    const int devID = model->devID;
    XMem* mem = model->mem;
    const double startT = GetClockSec();
    // LoadBatch fills this with the ids of the batch and checks that a batch fits MAX_TEST_WORDS.
    int* seqs = new int[MAX_TEST_WORDS];
    ClearBuf();

    float loss = 0;
    int wordCount = 0;

    while (true) {
        XTensor batchEnc;
        XTensor paddingEnc;
        XTensor batchDec;
        XTensor paddingDec;
        XTensor gold;
        XTensor label;
        int ws = 0;
        int wc = 0;
        const int count = LoadBatch(file, model->isLM, &batchEnc, &paddingEnc, &batchDec, &paddingDec, &gold,
                                    &label, seqs, vSize, vSizeTgt, 1, 1, false, ws, wc, devID, mem, false);
        if (count == 0)
            break;

        VEK_CHECK(batchEnc.order == 2, "wrong tensor order of the sequence batch");

        XTensor output;
        if (model->isLM)
            model->MakeLM(batchEnc, output, paddingEnc, false);
        else if (model->isMT)
            model->MakeMT(batchEnc, batchDec, output, paddingEnc, paddingDec, false);
        else
            VEK_FAIL("Illegal model type!");

        // A language model uses the gold that LoadBatchLM built. It is zero in the padded cells,
        // so their products vanish without PadOutput. For translation the gold is made from the
        // labels here and needs the masking.
        if (!model->isLM) {
            gold = IndexToOnehot(label, vSizeTgt, labelSmoothingP);
            if (output.dimSize[0] > 0)
                PadOutput(&output, &gold, &paddingDec);
        }

        const int bSize = output.GetDim(0);
        const int length = output.GetDim(1);
        XTensor wordProbs;
        InitTensor1D(&wordProbs, bSize * length, X_FLOAT, -1, nullptr);
        const float prob = GetProb(&output, &gold, &wordProbs);

        for (int r = 0; r < bSize; r++) {
            // Rows in seqs are as wide as the longest sequence of the batch, which is also the
            // output's second dimension, so one stride serves both seqs and wordProbs.
            const int* row = seqs + (size_t)r * length;
            int n = 0;
            // The loader fills the rest of a shorter row with -1, which marks its end.
            while (n < length && row[n] != -1)
                n++;
            bool written = true;
            // The file gets, for example, "5 6 ||| -1.200e+00 -3.000e-01 ||| -1.500000e+00". Each
            // fprintf stands before the && so that it runs even after an earlier failure.
            for (int c = 0; c < n; c++)
                written = fprintf(ofile, "%d ", row[c]) >= 0 && written;
            written = fprintf(ofile, "||| ") >= 0 && written;
            float sum = 0;
            for (int c = 0; c < n; c++) {
                const float p = wordProbs.Get1D(r * length + c);
                written = fprintf(ofile, "%.3e ", p) >= 0 && written;
                sum += p;
            }
            written = fprintf(ofile, "||| %e\n", sum) >= 0 && written;
            stopUnlessWritten(written);
        }

        loss -= prob;
        wordCount += wc;
    }

    fclose(file);
    // Cleared so that a failure known only from ferror is not reported with the error number of
    // some older call. The flush's own number is kept aside because fclose may replace it.
    errno = 0;
    const bool flushed = fflush(ofile) == 0 && ferror(ofile) == 0;
    const int flushError = errno;
    const bool closed = fclose(ofile) == 0;
    if (!flushed)
        errno = flushError;
    stopUnlessWritten(flushed && closed);
    delete[] seqs;

    if (verboseLevel >= 0) {
        if (wordCount > 0)
            fprintf(stderr, "[INFO] test finished (took %.1fs, word=%d, and ppl=%.3f)\n",
                    GetClockSec() - startT, wordCount, expf(loss / wordCount));
        else
            fprintf(stderr,
                    "[INFO] test finished (took %.1fs, word=0, and no ppl: the test file %s has no word)\n",
                    GetClockSec() - startT, fn);
        fflush(stderr);
    }
}

/* ---- the word buffer ------------------------------------------------------------------- */

void T2TTrainer::StartFile(const char* fn)
{
    // Must be called for each newly opened file before its first batch. It restarts the line count
    // used in messages and drops a line held back from the file before.
    bufFileName = fn;
    bufLineNum = 0;
    hasPendingLine = false;
}

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// s is an index into the current buffer. The line number is stored per sequence and moves along
// when LoadBuf sorts, so the message names the right line.
std::string T2TTrainer::EmptySequenceMessage(int s) const
{
    return "Empty sequence! (line " + std::to_string(seqLine[s]) + " of " + bufFileName + ")";
}

std::string T2TTrainer::WordIdMessage(const std::string& id, int line, int vocab,
                                      const char* vocabOption) const
{
    return "Word id " + id + " on line " + std::to_string(line) + " of " + bufFileName +
           " is out of the vocabulary (0 to " + std::to_string(vocab - 1) + ", set by \"" + vocabOption +
           "\")";
}

// Reads the next line with content into lineWords and lineSeqLens and returns false at the end of
// the file. "5 6 ||| 7" gives the words 5 6 7 and the lengths 2 and 1. step is the number of
// sequences that belong together, 1 for a language model and 2 for translation.
bool T2TTrainer::ReadLine(FILE* file, int step)
{
    char* text = nullptr;
    size_t capacity = 0;
    ssize_t got;
    bool isRead = false;
    while (!isRead && (got = getline(&text, &capacity, file)) >= 0) {
        // Blank lines are counted too, so the numbers in messages agree with the file.
        bufLineNum++;
        size_t len = (size_t)got;
        while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r'))
            text[--len] = 0;

        /* tokens are the runs of characters between blanks and tabs; "|||" closes a
         * sequence and the end of the line the last one */
        lineWords.clear();
        lineSeqLens.clear();
        int seqBeg = 0;
        int separators = 0;
        size_t i = 0;
        while (i < len) {
            while (i < len && IsSeparator(text[i]))
                i++;
            if (i == len)
                break;
            const size_t tokenBeg = i;
            while (i < len && !IsSeparator(text[i]))
                i++;
            // Ends the token in place. At the end of the line this writes to text[len], which
            // still lies inside the buffer, since getline stores a terminating zero after the
            // characters.
            text[i] = 0;
            if (i < len)
                i++;
            const char* token = text + tokenBeg;
            if (strcmp(token, "|||") == 0) {
                lineSeqLens.push_back((int)lineWords.size() - seqBeg);
                seqBeg = (int)lineWords.size();
                separators++;
                continue;
            }
            /* the value is checked before it is narrowed to an int: no id out of that
             * range is a word of any vocabulary */
            const long id = strtol(token, nullptr, 10);
            // Digits beyond the range of long are clamped by strtol to its limits, which lie
            // outside int here, so they are refused as well.
            const bool fitsInt = id >= INT_MIN && id <= INT_MAX;
            if (!fitsInt) {
                // For a pair, a word after the separator belongs to the target, so the message
                // names the target vocabulary and its option.
                const bool isTarget = step == 2 && separators > 0;
                const std::string message = WordIdMessage(token, bufLineNum, isTarget ? vSizeTgt : vSize,
                                                          isTarget ? "-vsizetgt" : "-vsize");
                VEK_CHECK(fitsInt, message.c_str());
            }
            lineWords.push_back((int)id);
        }
        // Only a line with neither words nor a separator is passed over. A lone "|||" is kept and
        // yields two sequences of length 0, which are refused later on.
        if (lineWords.empty() && separators == 0)
            continue;
        lineSeqLens.push_back((int)lineWords.size() - seqBeg);
        isRead = true;

        /* a translation line is one pair: a source, the separator, a target */
        if (step == 2) {
            const bool isPair = separators == 1 && lineSeqLens[0] > 0 && lineSeqLens[1] > 0;
            if (!isPair) {
                const std::string message = "Line " + std::to_string(bufLineNum) + " of " + bufFileName +
                                            " is not a pair of the form \"source words ||| target words\"";
                VEK_CHECK(isPair, message.c_str());
            }
        }
    }
    free(text);
    if (!isRead) {
        // getline returns a negative value both at the end of the file and on a read error; ferror
        // tells them apart, so a broken read does not pass for a short file.
        const bool isEnd = ferror(file) == 0;
        if (!isEnd) {
            const std::string message =
                "Cannot read " + bufFileName + " after line " + std::to_string(bufLineNum);
            VEK_CHECK(isEnd, message.c_str());
        }
    }
    return isRead;
}

// Refills the buffer from the start and returns the number of lines taken. Sequences lie one after
// another in buf, with seqLen, seqOffset and seqLine describing each. With isSorted, the groups of
// step sequences are also put in order of length.
int T2TTrainer::LoadBuf(FILE* file, bool isSorted, int step)
{
    int lineCount = 0;
    int wordCount = 0;
    int seqCount = 0;

    /* reading stops once the margin is reached in either array; a line that does not fit
     * what is left waits for the next refill */
    while (wordCount < bufSize - BUF_MARGIN && seqCount < bufSize - BUF_MARGIN) {
        if (!hasPendingLine && !ReadLine(file, step))
            break;
        hasPendingLine = false;
        const int words = (int)lineWords.size();
        const int seqs = (int)lineSeqLens.size();
        // Written as a subtraction from bufSize, so the comparison cannot overflow for a very long
        // line.
        if (words > bufSize - wordCount || seqs > bufSize - seqCount) {
            // A line that does not fit an empty buffer never will. Holding it back would return an
            // empty buffer, which the loaders take for the end of the file, so the program stops
            // and names the size needed.
            if (seqCount == 0) {
                const std::string message = "Line " + std::to_string(bufLineNum) + " of " + bufFileName +
                                            " does not fit the buffer: set \"-bufsize\" to " +
                                            std::to_string(words > seqs ? words : seqs) + " or more";
                VEK_CHECK(seqCount > 0, message.c_str());
            }
            // The line stays in lineWords and lineSeqLens, and bufLineNum still names it, since
            // nothing more is read before the next refill takes it.
            hasPendingLine = true;
            break;
        }
        memcpy(buf + wordCount, lineWords.data(), sizeof(int) * (size_t)words);
        for (const int len : lineSeqLens) {
            seqLen[seqCount] = len;
            seqOffset[seqCount] = wordCount;
            seqLine[seqCount] = bufLineNum;
            seqCount++;
            wordCount += len;
        }
        lineCount++;
    }

    nseqBuf = seqCount;
    nextSeq = 0;

    if (isSorted) {
        // Groups are cut by position, so a sequence left over would shift or break the pairs.
        VEK_CHECK(seqCount % step == 0, "Wrong number of sequences!");
        const int groupNum = seqCount / step;
        std::vector<SampleNode> nodes((size_t)groupNum);
        for (int g = 0; g < groupNum; g++) {
            SampleNode& node = nodes[g];
            node.groupID = g;
            node.firstSeq = g * step;
            node.wordStart = buf + seqOffset[g * step];
            node.size = 0;
            node.maxLen = 0;
            for (int k = 0; k < step; k++) {
                const int l = seqLen[g * step + k];
                node.size += l;
                // The longest member decides the place of a group, so a pair is sorted by the
                // longer of its source and target.
                node.maxLen = l > node.maxLen ? l : node.maxLen;
            }
            node.key = rand();
        }
        if (groupNum > 0)
            qsort(nodes.data(), (size_t)groupNum, sizeof(SampleNode), CompareSampleNode);

        if (bucketSize > 0) {
            int end = groupNum;
            // Works from the short end: bucket k takes the groups up to k * bucketSize words long.
            // With bucketSize = 10 and lengths 25, 18, 12, 9, 4, the buckets are {9, 4}, {18, 12}
            // and {25}. Groups change places only within a bucket, so the order stays roughly by
            // length.
            for (long long k = 1; end > 0; k++) {
                int beg = end;
                while (beg > 0 && nodes[beg - 1].maxLen <= k * bucketSize)
                    beg--;
                if (end - beg > 1)
                    qsort(nodes.data() + beg, (size_t)(end - beg), sizeof(SampleNode), CompareSampleNodeV2);
                end = beg;
            }
        }

        int wordPos = 0;
        int seqPos = 0;
        for (const SampleNode& node : nodes) {
            // Copies the groups in their new order. wordStart and firstSeq refer to the old
            // arrays, which stay intact until the swap. seqOffset can be rewritten in place,
            // because the nodes already hold what was needed from it.
            memcpy(buf2 + wordPos, node.wordStart, sizeof(int) * (size_t)node.size);
            for (int k = 0; k < step; k++) {
                seqLen2[seqPos] = seqLen[node.firstSeq + k];
                seqLine2[seqPos] = seqLine[node.firstSeq + k];
                seqOffset[seqPos] = wordPos;
                wordPos += seqLen2[seqPos];
                seqPos++;
            }
        }
        // Swapping pointers makes the sorted copy current, and the old arrays become the scratch
        // space of the next sort.
        std::swap(buf, buf2);
        std::swap(seqLen, seqLen2);
        std::swap(seqLine, seqLine2);
    }

    return lineCount;
}

void T2TTrainer::ClearBuf()
{
    // With nextSeq below 0, LoadBatchLM refills the buffer at its next call.
    nseqBuf = 0;
    nextSeq = -1;
}

// Checks the words from up to count of sequence s against 0 to vocab - 1. The ids serve as indices
// into tables and gold offsets, so one out of range would reach outside them.
void T2TTrainer::CheckWords(int s, int from, int count, int vocab, const char* vocabOption)
{
    const int* w = buf + seqOffset[s];
    for (int i = from; i < count; i++) {
        if (w[i] >= 0 && w[i] < vocab)
            continue;
        const std::string message = WordIdMessage(std::to_string(w[i]), seqLine[s], vocab, vocabOption);
        VEK_CHECK(w[i] >= 0 && w[i] < vocab, message.c_str());
    }
}

// Returns the number of sequences in the batch, or 0 when the file is used up. For translation a
// pair counts as two. The word counts come back through wCount and, for translation, ws.
int T2TTrainer::LoadBatch(FILE* file, bool isLM, XTensor* batchEnc, XTensor* paddingEnc, XTensor* batchDec,
                          XTensor* paddingDec, XTensor* gold, XTensor* label, int* seqs, int vsEnc, int vsDec,
                          int sBatch, int wBatch, bool isSorted, int& ws, int& wCount, int devID, XMem* mem,
                          bool isTraining)
{
    if (isLM)
        return LoadBatchLM(file, batchEnc, paddingEnc, batchDec, paddingDec, gold, label, seqs, vsEnc, sBatch,
                           wBatch, isSorted, wCount, devID, mem, isTraining);
    return LoadBatchMT(file, batchEnc, paddingEnc, batchDec, paddingDec, gold, label, seqs, vsEnc, vsDec,
                       sBatch, wBatch, isSorted, ws, wCount, devID, mem, isTraining);
}

int T2TTrainer::LoadBatchLM(FILE* file, XTensor* batchEnc, XTensor* paddingEnc, XTensor* batchDec,
                            XTensor* paddingDec, XTensor* gold, XTensor* label, int* seqs, int vSize,
                            int sBatch, int wBatch, bool isSorted, int& wCount, int devID, XMem* mem,
                            bool isTraining)
{
    // Refills only when the buffer is used up, so a batch never spans two refills and the last one
    // of a buffer may be smaller than asked for.
    if (nextSeq < 0 || nextSeq >= nseqBuf)
        LoadBuf(file, isSorted, 1);

    const int first = nextSeq > 0 ? nextSeq : 0;
    int seq = first;
    int sc = 0;
    int wn = 0;
    int maxLen = 0;
    while (seq < nseqBuf) {
        // Without isDoubledEnd the last word is only a label and takes no input position, so a
        // one-word sentence has length 0 and is refused.
        const int len = isDoubledEnd ? seqLen[seq] : seqLen[seq] - 1;
        if (len <= 0) {
            const std::string message = EmptySequenceMessage(seq);
            VEK_CHECK(len > 0, message.c_str());
        }
        sc++;
        wn += len;
        maxLen = len > maxLen ? len : maxLen;
        seq++;
        // The sequence that reaches the limit still belongs to the batch. For lengths 4, 5, 3 with
        // sBatch = 1 and wBatch = 10, the padded size goes 4, 10 and closes after two; with
        // isBigBatch the plain sums 4, 9, 12 close it after three.
        const long long measure = isBigBatch ? (long long)wn : (long long)sc * maxLen;
        if (sc >= sBatch && measure >= wBatch)
            break;
    }
    nextSeq = seq;

    wCount = 0;
    if (sc == 0)
        return 0;

    /* the words fit the embedding and the gold; the labels also the target vocabulary
     * (with -doubledend the last word is a label too, the only one of a one-word
     * sentence) */
    for (int s = first; s < first + sc; s++) {
        CheckWords(s, 0, seqLen[s], vSize, "-vsize");
        // The first word is input only, so the label check starts at word 1.
        CheckWords(s, isDoubledEnd && seqLen[s] == 1 ? 0 : 1, seqLen[s], vSizeTgt, "-vsizetgt");
    }
    VEK_CHECK(seqs == nullptr || (long long)sc * maxLen <= MAX_TEST_WORDS,
              "A test batch holds more than 1000000 words");

    // The two-dimensional tensors use the first two sizes; the gold uses all three.
    const int dims[3] = {sc, maxLen, vSize};
    InitTensor(batchEnc, 2, dims, X_INT, 1.0F, devID, mem);
    InitTensor(paddingEnc, 2, dims, X_FLOAT, 1.0F, devID, mem);
    InitTensor(paddingDec, 2, dims, X_FLOAT, 1.0F, devID, mem);
    InitTensor(label, 2, dims, X_INT, 1.0F, devID, mem);

    const size_t cells = (size_t)sc * maxLen;
    std::vector<int> ids(cells, 0);
    std::vector<int> labels(cells, 0);
    std::vector<float> paddings(cells, 0.0F);
    std::vector<unsigned long long> goldOffsets;
    // Each position of a sequence adds exactly one offset, so wn is the final number.
    goldOffsets.reserve((size_t)wn);

    for (int r = 0; r < sc; r++) {
        const int s = first + r;
        const int* w = buf + seqOffset[s];
        const int len = isDoubledEnd ? seqLen[s] : seqLen[s] - 1;
        const size_t row = (size_t)r * maxLen;
        for (int c = 0; c < len; c++) {
            ids[row + c] = w[c];
            paddings[row + c] = 1.0F;
            // Labels are the words moved one place to the left. For 5 6 7 the input is 5 6 with
            // labels 6 7; with isDoubledEnd it is 5 6 7 with labels 6 7 7, the last word repeated.
            if (c > 0) {
                labels[row + c - 1] = w[c];
                goldOffsets.push_back((row + c - 1) * (size_t)vSize + w[c]);
            }
            if (c == len - 1) {
                const int last = isDoubledEnd ? w[c] : w[c + 1];
                labels[row + c] = last;
                // The offset of a cell in the flattened gold: with vSize = 100, position 2 and
                // word 7 give 207.
                goldOffsets.push_back((row + c) * (size_t)vSize + last);
            }
            wCount++;
        }
        // Keeps the ids for Test and closes shorter rows with -1, which cannot be a word id.
        if (seqs != nullptr)
            for (int c = 0; c < maxLen; c++)
                seqs[row + c] = c < len ? w[c] : -1;
    }

    batchEnc->SetData(ids.data(), (int)cells);
    label->SetData(labels.data(), (int)cells);
    paddingEnc->SetData(paddings.data(), (int)cells);
    paddingDec->SetData(paddings.data(), (int)cells);
    if (gold != nullptr) {
        InitTensor(gold, 3, dims, X_FLOAT, 1.0F, devID, mem);
        gold->SetZeroAll();
        gold->SetDataBatched(goldOffsets.data(), 1.0F, (int)goldOffsets.size());
    }

    fflush(nullptr);
    return sc;
}

// Cuts the whole buffer into batches of consecutive pairs and records for each its range and its
// longest source and target, the widths of its tensors. Sources stand at even and targets at odd
// indices.
void T2TTrainer::MakeBatches(int sBatch, int wBatch)
{
    nbatch = 0;
    int s = 0;
    while (s < nseqBuf) {
        BatchNode& node = batchBuf[nbatch++];
        node.beg = s;
        node.maxEnc = 0;
        node.maxDec = 0;
        int pairs = 0;
        long long srcSum = 0;
        long long tgtSum = 0;
        while (s < nseqBuf) {
            const int srcCost = seqLen[s];
            const bool hasTarget = s + 1 < nseqBuf;
            const int tgtCost = hasTarget ? (isDoubledEnd ? seqLen[s + 1] : seqLen[s + 1] - 1) : 0;
            if (pairs > 0 && pairs > sBatch) {
                const int maxEnc = srcCost > node.maxEnc ? srcCost : node.maxEnc;
                const int maxDec = tgtCost > node.maxDec ? tgtCost : node.maxDec;
                // The limit is tried with the next pair included, on the source and target sides
                // separately. For wBatch = 20, three pairs and a longest source of 5, a next
                // source of 6 would give 4 * 6 = 24, so the batch closes before it.
                const bool over = isBigBatch ? (srcSum + srcCost > wBatch || tgtSum + tgtCost > wBatch)
                                             : ((long long)(pairs + 1) * maxEnc > wBatch ||
                                                (long long)(pairs + 1) * maxDec > wBatch);
                if (over)
                    break;
            }
            node.maxEnc = srcCost > node.maxEnc ? srcCost : node.maxEnc;
            node.maxDec = tgtCost > node.maxDec ? tgtCost : node.maxDec;
            srcSum += srcCost;
            tgtSum += tgtCost;
            pairs++;
            // A sequence without a partner moves on by one, which leaves an odd count that
            // LoadBatchMT refuses.
            s += hasTarget ? 2 : 1;
        }
        node.end = s;
        // The key is drawn whether or not isRandomBatch is set, so the option does not change how
        // many numbers are taken from rand().
        node.key = rand();
    }
    if (isRandomBatch && nbatch > 1)
        qsort(batchBuf, (size_t)nbatch, sizeof(BatchNode), CompareBatchNode);
}

int T2TTrainer::LoadBatchMT(FILE* file, XTensor* batchEnc, XTensor* paddingEnc, XTensor* batchDec,
                            XTensor* paddingDec, XTensor* gold, XTensor* label, int* seqs, int vSize,
                            int vSizeTgt, int sBatch, int wBatch, bool isSorted, int& ws, int& wCount,
                            int devID, XMem* mem, bool isTraining)
{
    // All batches of a buffer are planned at the refill and handed out one per call. Their nodes
    // point into that buffer, so it may be refilled only after the last one is used.
    if (nextBatch < 0 || nextBatch >= nbatch) {
        LoadBuf(file, isSorted, 2);
        nbatch = 0;
        nextBatch = 0;
        MakeBatches(sBatch, wBatch);
    }
    wCount = 0;
    ws = 0;
    if (nseqBuf == 0 || nbatch == 0)
        return 0;

    // The reference stays valid throughout, as batchBuf is not rewritten before the next refill.
    const BatchNode& node = batchBuf[nextBatch++];
    const int sc = node.end - node.beg;
    VEK_CHECK(sc % 2 == 0, "The input samples must be paired");
    const int n = sc / 2;
    const int maxEnc = node.maxEnc;
    const int maxDec = node.maxDec;

    for (int k = 0; k < n; k++) {
        const int src = node.beg + 2 * k;
        const int tgt = src + 1;
        CheckWords(src, 0, seqLen[src], vSize, "-vsize");
        CheckWords(tgt, 0, seqLen[tgt], vSizeTgt, "-vsizetgt");
        /* a source without words or a target without a decoder position gives a batch of
         * no width */
        const int len = isDoubledEnd ? seqLen[tgt] : seqLen[tgt] - 1;
        if (seqLen[src] <= 0 || len <= 0) {
            const std::string message = EmptySequenceMessage(seqLen[src] <= 0 ? src : tgt);
            VEK_CHECK(seqLen[src] > 0 && len > 0, message.c_str());
        }
    }
    VEK_CHECK(seqs == nullptr || (long long)n * maxDec <= MAX_TEST_WORDS,
              "A test batch holds more than 1000000 words");

    const int encDims[2] = {n, maxEnc};
    const int decDims[2] = {n, maxDec};
    InitTensor(batchEnc, 2, encDims, X_INT, 1.0F, devID, mem);
    InitTensor(paddingEnc, 2, encDims, X_FLOAT, 1.0F, devID, mem);
    InitTensor(batchDec, 2, decDims, X_INT, 1.0F, devID, mem);
    InitTensor(paddingDec, 2, decDims, X_FLOAT, 1.0F, devID, mem);
    InitTensor(label, 2, decDims, X_INT, 1.0F, devID, mem);

    // The cells past the end of a sequence stay 0 in all four arrays.
    std::vector<int> srcIds((size_t)n * maxEnc, 0);
    std::vector<int> tgtIds((size_t)n * maxDec, 0);
    std::vector<int> labels((size_t)n * maxDec, 0);
    std::vector<float> tgtPaddings((size_t)n * maxDec, 0.0F);

    for (int k = 0; k < n; k++) {
        const int src = node.beg + 2 * k;
        const int* sw = buf + seqOffset[src];
        for (int j = 0; j < seqLen[src]; j++)
            srcIds[(size_t)k * maxEnc + j] = sw[j];
        ws += seqLen[src];

        const int tgt = src + 1;
        const int* t = buf + seqOffset[tgt];
        const int len = isDoubledEnd ? seqLen[tgt] : seqLen[tgt] - 1;
        VEK_CHECK(len <= maxDec, "Something is wrong!");
        const size_t row = (size_t)k * maxDec;
        for (int c = 0; c < len; c++) {
            tgtIds[row + c] = t[c];
            if (c < len - 1) {
                tgtPaddings[row + c] = 1.0F;
                wCount++;
            }
            if (c > 0)
                labels[row + c - 1] = t[c];
            // The last label is the word after the last input, or the last input word itself with
            // isDoubledEnd, as in the language model.
            if (c == len - 1)
                labels[row + c] = isDoubledEnd ? t[c] : t[c + 1];
        }
        if (seqs != nullptr)
            for (int c = 0; c < maxDec; c++)
                seqs[row + c] = c < len ? t[c] : -1;
    }

    batchEnc->SetData(srcIds.data(), n * maxEnc);
    batchDec->SetData(tgtIds.data(), n * maxDec);
    label->SetData(labels.data(), n * maxDec);
    paddingDec->SetData(tgtPaddings.data(), n * maxDec);

    // The source padding is taken from the ids rather than the lengths: 1 where the id is not 0.
    // The filler is 0, so id 0 in a source counts as padding too. The comparison runs on a float
    // copy of the ids.
    XTensor* ids = NewTensorBuf(2, encDims, X_FLOAT, 1.0F, devID, mem);
    _ConvertDataType(batchEnc, ids);
    _NotEqual(ids, paddingEnc, 0);
    DelTensorBuf(ids);

    return sc;
}

/* ---- the shuffle ------------------------------------------------------------------------- */

void T2TTrainer::Shuffle(const char* srcFile, const char* tgtFile)
{
    FILE* src = OpenRegular(srcFile, "training file");
    VEK_CHECK(src, "cannot open training file!");
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), src)) > 0)
        text.append(chunk, got);
    // The error state has to be asked for before fclose ends the stream.
    const bool readFailed = ferror(src) != 0;
    fclose(src);
    VEK_CHECK(!readFailed, "Cannot read the training file");
    // Without this a last line lacking its newline would run into whichever line follows it after
    // the shuffle. It also means that the search below always finds an end.
    if (!text.empty() && text.back() != '\n')
        text.push_back('\n');

    /* the lines as (start, length) pieces of the text, newline included */
    std::vector<std::pair<size_t, size_t>> lines;
    size_t beg = 0;
    while (beg < text.size()) {
        const size_t end = text.find('\n', beg);
        lines.emplace_back(beg, end + 1 - beg);
        beg = end + 1;
    }
    // A Fisher-Yates shuffle of the pieces: each place from the last down gets a line picked from
    // those not yet placed, itself included. Only the pairs move, the text stays.
    for (size_t i = lines.size(); i > 1; i--)
        std::swap(lines[i - 1], lines[(size_t)rand() % i]);

    /* written to a fresh file beside the target and renamed into place: whatever is
     * in the target's place, a link included, is replaced and never followed */
    ReplacingFile tgt(tgtFile);
    VEK_CHECK(tgt.file, "Cannot create the shuffled training file");
    bool written = true;
    for (const std::pair<size_t, size_t>& l : lines)
        written = written && fwrite(text.data() + l.first, 1, l.second, tgt.file) == l.second;
    written = written && tgt.Commit();
    VEK_CHECK(written, "Cannot write the shuffled training file");
}

} // namespace transformer
