/* The trainer of the Transformer sample: the word buffer and its batches, training
 * with the warm-up rate schedule, gradient accumulation and plain or Adam updates,
 * checkpoints, and the scoring of a test file.
 *
 * Files are regular files of lines of decimal word ids separated by runs of blanks or
 * tabs; a token "|||" ends a sequence and starts the next, and a translation line is
 * exactly one pair "source ||| target" of two sides with words. Lines of any length
 * are read whole into a buffer of -bufsize words (reading stops once less than a margin
 * is left; a longer line that does not fit waits for the next refill), optionally
 * sorted by length with a bucketed shuffle, and cut into batches:
 *   language model: batchEnc [n, len] input words, paddingEnc = paddingDec = 1 at
 *     every word, label [n, len] the next word, gold [n, len, vocabulary] 1.0 there;
 *   translation: batchEnc [n, maxEnc] source words with paddingEnc 1 where the id is
 *     not 0, batchDec [n, maxDec] target words, paddingDec 1 at every decoder position
 *     but the last of each target, label [n, maxDec] the next target word.
 * Every word id is checked against its vocabulary before a tensor is written; a
 * word outside stops with the file and line that hold it, as do a line that is not a
 * translation pair and a sequence without a position to predict.
 *
 * The training gold is the one-hot conversion of the labels, which writes 2.0: the
 * printed loss, ppl and sppl and the translation test scores are computed with it.
 * The backward pass is handed that gold halved (rows summing to 1, divided by the
 * number of loss positions), so the logits receive (p - onehot) / n, the gradient of
 * the mean cross entropy.
 *
 * Failed checks write "[ERROR] calling '<cond>' (T2TTrainer.cpp line <n>): <msg>"
 * and end the process with exit status 1.
 */
#ifndef PLOVIK_T2TTRAINER_H
#define PLOVIK_T2TTRAINER_H

#include <cstdio>
#include <string>
#include <vector>

#include "T2TModel.h"
#include "tensor/XList.h"
#include "tensor/XTensor.h"

namespace transformer {

/* the room below which a refill of the buffer stops reading lines */
constexpr int BUF_MARGIN = 4096;
/* the size of a checkpoint name, terminating zero included */
constexpr int MAX_NAME_LENGTH = 1048576;
/* the ints of the word rows a test batch writes */
constexpr int MAX_TEST_WORDS = 1000000;

/* one translation batch of the buffer */
struct BatchNode {
    int beg;    /* its first sequence */
    int end;    /* one past its last */
    int maxEnc; /* the longest source */
    int maxDec; /* the longest target cost */
    int key;    /* a rand() value */
};

/* one group of sequences while the buffer is sorted */
struct SampleNode {
    int groupID;
    int firstSeq;
    int* wordStart; /* the group's first word in the buffer */
    int size;       /* words in the group */
    int maxLen;     /* the longest sequence of the group */
    int key;        /* a rand() value */
};

/* qsort orders: descending key; longest group first; descending key */
int CompareBatchNode(const void* a, const void* b);
int CompareSampleNode(const void* a, const void* b);
int CompareSampleNodeV2(const void* a, const void* b);

/* true when both names lead to one existing file */
bool IsSameFile(const char* a, const char* b);

class T2TTrainer {
  public:
    int argNum;
    char** argArray;

    /* ---- the word buffer ---- */
    int* buf;
    int* buf2;
    BatchNode* batchBuf;
    int bufSize;
    int nbatch;
    int* seqLen;
    int* seqLen2;
    int* seqOffset;
    int nseqBuf;
    int nextSeq;
    int nextBatch;
    /* where the buffered words come from, for the error lines: the file's name, the
     * lines read from it so far, and the line of each buffered sequence */
    std::string bufFileName;
    int bufLineNum;
    int* seqLine;
    int* seqLine2;
    /* the last line read (line bufLineNum): its words and the lengths of its sequences;
     * pending when it did not fit the buffer and opens the next refill */
    std::vector<int> lineWords;
    std::vector<int> lineSeqLens;
    bool hasPendingLine;

    /* ---- options ---- */
    bool isSorted;
    int d;
    int nwarmup;
    int vSize;
    int vSizeTgt;
    float lrate;
    float lrbias;
    int sBatchSize;
    int wBatchSize;
    int nepoch;
    int nstep;
    bool useAdam;
    float adamBeta1;
    float adamBeta2;
    float adamDelta;
    float adamBeta1Power;
    float adamBeta2Power;
    vek::XList firstMoments;
    vek::XList secondMoments;
    bool isShuffled;
    float labelSmoothingP;
    int nStepCheckpoint;
    bool useEpochCheckpoint;
    int updateStep;
    bool isDoubledEnd;
    bool isSmallBatch;
    bool isBigBatch;
    bool isRandomBatch;
    bool isDebugged;
    int bucketSize;

    T2TTrainer();
    ~T2TTrainer();
    T2TTrainer(const T2TTrainer&) = delete;
    T2TTrainer& operator=(const T2TTrainer&) = delete;

    /* copies the arguments, reads the options and refuses sizes, rates and decays out of
     * their range, allocates the buffer */
    void Init(int argc, char** argv);
    /* zero gradients for every parameter and, with Adam, the zero moments */
    void PrepareModel(T2TModel* model);
    /* trains on fn; checkpoints are named after modelFN and checked before the first step;
     * validFN is not read; a parameter that is not finite after an update stops training */
    void Train(const char* fn, const char* validFN, const char* modelFN, T2TModel* model);
    /* scores fn into ofn */
    void Test(const char* fn, const char* ofn, T2TModel* model);
    /* one parameter update with rate lr, then the gradients go back to zero */
    void Update(T2TModel* model, float lr);
    /* the learning rate of update number u (0 for the first) */
    float LearningRate(int u) const;

    /* the sum of the gold-weighted log-probabilities; per-position sums into wordProbs */
    float GetProb(vek::XTensor* output, vek::XTensor* gold, vek::XTensor* wordProbs);
    /* padded positions: every output entry -1e9 and every gold entry 0 */
    void PadOutput(vek::XTensor* output, vek::XTensor* gold, vek::XTensor* padding);
    /* output probabilities and gold divided by the number of loss positions */
    void RescaleOutput(vek::XTensor* output, vek::XTensor* gold, vek::XTensor* padding);
    /* a smoothed copy of the gold: gold (1 - p) + p / V */
    void LabelSmooth(vek::XTensor* gold, vek::XTensor* smoothedGold, float p);
    /* the model file "<modelFN>.<label>.<id as %03d>" */
    void MakeCheckpoint(T2TModel* model, const char* validFN, const char* modelFN, const char* label, int id);
    static std::string CheckpointName(const char* modelFN, const char* label, int id);
    /* the last step whose checkpoint training can write; 0 when it writes none */
    int LastStepCheckpoint() const;
    /* stops unless the checkpoints training may write, named after modelFN, can be written */
    void CheckCheckpoints(const char* modelFN);
    /* whether fn names a checkpoint that training with these options may write */
    bool WritesCheckpoint(const char* modelFN, const char* fn) const;
    /* stops, naming the step, when a parameter is no longer a finite number */
    void CheckFinite(T2TModel* model, int step);

    /* ---- the buffer and its batches ---- */
    /* the file the next lines come from, named in the error lines */
    void StartFile(const char* fn);
    /* refills the buffer (step 1: sentences, 2: pairs); the number of lines read */
    int LoadBuf(FILE* file, bool isSorted, int step);
    void ClearBuf();
    int LoadBatch(FILE* file, bool isLM, vek::XTensor* batchEnc, vek::XTensor* paddingEnc,
                  vek::XTensor* batchDec, vek::XTensor* paddingDec, vek::XTensor* gold, vek::XTensor* label,
                  int* seqs, int vsEnc, int vsDec, int sBatch, int wBatch, bool isSorted, int& ws,
                  int& wCount, int devID, vek::XMem* mem, bool isTraining);
    /* a batch of sentences; the sentence count, 0 at the end of the file; the gold has vSize
     * columns, the labels lie below vSizeTgt too */
    int LoadBatchLM(FILE* file, vek::XTensor* batchEnc, vek::XTensor* paddingEnc, vek::XTensor* batchDec,
                    vek::XTensor* paddingDec, vek::XTensor* gold, vek::XTensor* label, int* seqs, int vSize,
                    int sBatch, int wBatch, bool isSorted, int& wCount, int devID, vek::XMem* mem,
                    bool isTraining);
    /* a batch of pairs; twice the pair count, 0 at the end of the file */
    int LoadBatchMT(FILE* file, vek::XTensor* batchEnc, vek::XTensor* paddingEnc, vek::XTensor* batchDec,
                    vek::XTensor* paddingDec, vek::XTensor* gold, vek::XTensor* label, int* seqs, int vSize,
                    int vSizeTgt, int sBatch, int wBatch, bool isSorted, int& ws, int& wCount, int devID,
                    vek::XMem* mem, bool isTraining);
    /* the lines of srcFile in random order into tgtFile (a link there is replaced) */
    void Shuffle(const char* srcFile, const char* tgtFile);

  private:
    /* reads the next line with a word or a separator into lineWords and lineSeqLens (step
     * 2: a translation pair); false at the end of the file */
    bool ReadLine(FILE* file, int step);
    /* "Empty sequence! (line <line> of <file>)" for sequence s */
    std::string EmptySequenceMessage(int s) const;
    /* "Word id <id> on line <line> of <file> is out of the vocabulary (...)" */
    std::string WordIdMessage(const std::string& id, int line, int vocab, const char* vocabOption) const;
    /* every word of sequence s lies in [0, vocab); `from` skips the leading words */
    void CheckWords(int s, int from, int count, int vocab, const char* vocabOption);
    /* the translation batches of the buffer */
    void MakeBatches(int sBatch, int wBatch);
};

/* The Adam update of one parameter of num floats in one pass, the steps of T2TTrainer::Update element
 * by element in their order: the AVX2 loop when avx2 is set and the processor has AVX2, the plain
 * loop otherwise (the two give the same bytes) */
void AdamStep(float* para, const float* g, float* m, float* v, int num, float beta1, float beta2, float e,
              float delta, bool avx2);

} // namespace transformer

#endif
