/* The feed-forward neural language model sample.
 *
 * The model predicts the last word of an n-gram from its n-1 context words: the
 * context words are embedded, concatenated, passed through up to MAX_N_GRAM hidden
 * layers with a hard-tanh activation and projected to a log-softmax over the
 * vocabulary. It is trained by stochastic gradient descent, either with the
 * hand-written back-propagation of Backward or through the backward network
 * (-autodiff). FNNLMMain is the sample's entry: it reads a command line, trains,
 * writes and reads back the model file and scores a test file.
 *
 * Files: training and test files hold one sentence of decimal word ids per line, of
 * any length; the model file holds the labelled tensor dumps of the model, written to
 * a new file beside it and renamed into place; the score file holds, per test line,
 * its words, "|||", the per-n-gram log-probabilities, "|||" and their sum.
 *
 * Failed checks write "Error! calling '<cond>' (FNNLM.cpp line <n>): <msg>" to
 * standard error and end the process with exit status 1.
 */
#ifndef PLOVIK_FNNLM_H
#define PLOVIK_FNNLM_H

#include <cstdio>
#include <string>
#include <vector>

#include "../../tensor/XMem.h"
#include "../../tensor/XTensor.h"
#include "../../tensor/function/Loss.h"

namespace fnnlm {

/* the largest order of a model: the size of an n-gram record and of the layer arrays */
constexpr int MAX_N_GRAM = 8;
/* n-gram records that training and testing allocate: the largest -wbatch */
constexpr int MAX_NGRAM_RECORDS = 32768;

/* ---- options (process globals) ---- */
extern float minmax;       /* -minmax: half-width of the uniform initial values */
extern int nStep;          /* -nstep: training stops after this many batches */
extern float learningRate; /* -lrate */
extern int wordBatch;      /* -wbatch: n-grams per batch */
extern int nEpoch;         /* -nepoch */
extern bool autoDiff;      /* -autodiff: train through the backward network */
extern bool shuffled;      /* -shuffle: shuffle the training file once before training */
extern std::string trainFN, modelFN, testFN, outputFN; /* -train, -model, -test, -output */
extern int sentBatch;                                  /* -batch: lines per batch, 0 = no limit */

/* ---- state of n-gram reading ---- */
extern std::string lineBuf;      /* the current line, whole, whatever its length */
extern std::vector<int> wordBuf; /* the word ids of the current line */
extern int wordBufCount;         /* number of ids in wordBuf */
extern int pin;                  /* where the next call resumes in wordBuf; 0 = read a new line */
/* the file being read, its current line number (for error lines) and the vocabulary
 * size that every word id read must lie below (0 or less: ids are not checked) */
extern std::string readFN;
extern int readLineNum;
extern int readVSize;

/* an n-gram: the first n entries, in text order; the last of them is the word to predict */
struct NGram {
    int words[MAX_N_GRAM];
};

/* the model record; the same type serves as the gradient model of Backward */
class FNNModel {
  public:
    vek::XTensor embeddingWeight;           /* [vSize x eSize] */
    vek::XTensor hiddenWeights[MAX_N_GRAM]; /* [(n-1)eSize x hSize] for layer 0, [hSize x hSize] after */
    vek::XTensor hiddenBiases[MAX_N_GRAM];  /* [hSize] */
    vek::XTensor outputWeight; /* [hSize x vSize], or [(n-1)eSize x vSize] without hidden layers */
    vek::XTensor outputBias;   /* [vSize] */
    int n;                     /* order (words per n-gram) */
    int eSize;                 /* embedding size */
    int hDepth;                /* number of hidden layers */
    int hSize;                 /* hidden layer size */
    int vSize;                 /* vocabulary size */
    int devID;                 /* device of the tensors */
    bool useMemPool;           /* copied by Copy */
    vek::XMem* mem;            /* the model's own pool, or NULL for heap tensors */

    FNNModel();
    /* the tensors go first, then the pool that may hold their memory */
    ~FNNModel();
    FNNModel(const FNNModel&) = delete;
    FNNModel& operator=(const FNNModel&) = delete;
};

/* the intermediate tensors of one hand-written forward pass */
class FNNNet {
  public:
    vek::XTensor contextEmbeddings[MAX_N_GRAM];
    vek::XTensor concatenatedEmbedding;
    vek::XTensor hiddenOutputs[MAX_N_GRAM]; /* after the activation */
    vek::XTensor hiddenStates[MAX_N_GRAM];  /* before the activation */
    vek::XTensor lastState;                 /* the output layer's state before the log-softmax */
    vek::XTensor output;                    /* left empty: the result goes to the caller's tensor */
};

/* ---- options, model and model file ---- */
void LoadArgs(int argc, const char** argv, FNNModel& model);
void Check(FNNModel& model);
void Init(FNNModel& model);
void InitModelTensor2D(vek::XTensor& tensor, int num, int dim, FNNModel& model);
void InitModelTensor1D(vek::XTensor& tensor, int num, FNNModel& model);
void Clear(FNNModel& model, bool isNodeGrad);
void Copy(FNNModel& tgt, FNNModel& src);
void Update(FNNModel& model, FNNModel& grad, float epsilon, bool isNodeGrad);
void Dump(const char* fn, FNNModel& model);
void Read(const char* fn, FNNModel& model);

/* ---- data, training and testing ---- */
int LoadNGrams(FILE* file, int n, NGram* ngrams, int sentBatch, int wordBatch);
void MakeWordBatch(vek::XTensor& batch, NGram* ngrams, int count, int index, int vSize, int devID,
                   vek::XMem* mem);
void InitZeroOneTensor2D(vek::XTensor& tensor, int rowNum, int colNum, int* rows, int* cols, int itemNum,
                         int devID, vek::XMem* mem);
void Forward(vek::XTensor* inputs, vek::XTensor& output, FNNModel& model, FNNNet& net);
void Backward(vek::XTensor* inputs, vek::XTensor& output, vek::XTensor& gold, vek::LOSS_FUNCTION_NAME loss,
              FNNModel& model, FNNModel& grad, FNNNet& net);
void ForwardAutoDiff(NGram* ngrams, int batch, vek::XTensor& output, FNNModel& model);
void ForwardAutoDiff(vek::XTensor* inputs, vek::XTensor& output, FNNModel& model);
float GetProb(vek::XTensor& output, vek::XTensor& gold, vek::XTensor* wordProbs);
void Train(const char* fn, bool isShuffled, FNNModel& model);
void Test(const char* fn, const char* ofn, FNNModel& model);
void Shuffle(const char* srcFile, const char* tgtFile);
int FNNLMMain(int argc, const char** argv);

} // namespace fnnlm

#endif
