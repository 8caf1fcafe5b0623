/* Helpers of the tests of the feed-forward language model sample: the sample's
 * globals back to their start values, command lines, scratch files and a corpus
 * drawn from a Markov chain whose ideal perplexity is known. */
#ifndef PLOVIK_TESTFNNLMUTIL_H
#define PLOVIK_TESTFNNLMUTIL_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "OpTestUtil.h"
#include "support/Files.h"
#include "network/XNoder.h"
#include "sample/fnnlm/FNNLM.h"

namespace fnnlmtest {

/* the options and the reading state as a fresh process has them */
inline void ResetGlobals()
{
    fnnlm::minmax = 0.08F;
    fnnlm::nStep = 10000000;
    fnnlm::learningRate = 0.01F;
    fnnlm::wordBatch = 1;
    fnnlm::nEpoch = 10;
    fnnlm::autoDiff = false;
    fnnlm::shuffled = false;
    fnnlm::trainFN.clear();
    fnnlm::modelFN.clear();
    fnnlm::testFN.clear();
    fnnlm::outputFN.clear();
    fnnlm::sentBatch = 0;
    fnnlm::wordBufCount = 0;
    fnnlm::pin = 0;
    fnnlm::readFN.clear();
    fnnlm::readLineNum = 0;
    fnnlm::readVSize = 0;
}

/* argv of a command line; the strings live as long as the object */
class Args {
  public:
    explicit Args(std::vector<std::string> words) : strings(std::move(words))
    {
        for (const std::string& s : strings)
            pointers.push_back(s.c_str());
    }
    int argc() const { return (int)pointers.size(); }
    const char** argv() { return pointers.data(); }

  private:
    std::vector<std::string> strings;
    std::vector<const char*> pointers;
};

using optest::Literal;

/* the error line of a failed check of the sample, as a regular expression */
inline std::string CheckLine(const std::string& condition, const std::string& message)
{
    return "Error! calling '" + Literal(condition) + "' \\(FNNLM\\.cpp line [0-9]+\\): " + Literal(message) +
           "\n";
}

/* a model of the sizes given with its initial values */
inline void BuildModel(fnnlm::FNNModel& model, int n, int e, int hDepth, int h, int v)
{
    model.n = n;
    model.eSize = e;
    model.hDepth = hDepth;
    model.hSize = h;
    model.vSize = v;
    fnnlm::Init(model);
}

/* a fresh directory that goes with the object */
class TempDir : public support::TempDir {
  public:
    TempDir() : support::TempDir("fnnlmtest") {}
};

using support::Lines;
using support::ReadText;
using support::WriteText;

/* sentences of a Markov chain over 0 .. vocab-1: after w comes (7w + 1) mod vocab or
 * (7w + 2) mod vocab with probability 1/2 each, so the ideal perplexity of every word
 * after the first is 2 */
inline std::string MarkovCorpus(int lines, int length, int vocab, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string text;
    for (int l = 0; l < lines; l++) {
        int w = (int)(rng() % (unsigned)vocab);
        text += std::to_string(w);
        for (int i = 1; i < length; i++) {
            w = (7 * w + 1 + (int)(rng() % 2U)) % vocab;
            text += " " + std::to_string(w);
        }
        text += "\n";
    }
    return text;
}

/* ---- the model computed in double, n-gram by n-gram ---- */

inline std::vector<double> Doubles(const vek::XTensor& t)
{
    const float* d = static_cast<const float*>(t.data);
    return std::vector<double>(d, d + t.unitNum);
}

/* the layers of one n-gram's forward pass */
struct RefPass {
    std::vector<std::vector<double>> inputs; /* the layer inputs: the context, then each hidden output */
    std::vector<std::vector<double>> states; /* the hidden states before the activation */
    std::vector<double> logProbs;            /* the log-softmax over the vocabulary */
};

/* y = x W + b for a row vector x and W [x.size() x cols] */
inline std::vector<double> RefAffine(const std::vector<double>& x, const vek::XTensor& w,
                                     const vek::XTensor& b)
{
    const int cols = w.dimSize[1];
    const std::vector<double> wd = Doubles(w);
    std::vector<double> y = Doubles(b);
    for (size_t r = 0; r < x.size(); r++)
        for (int c = 0; c < cols; c++)
            y[c] += x[r] * wd[r * cols + c];
    return y;
}

inline RefPass RefForward(fnnlm::FNNModel& m, const int* words)
{
    RefPass pass;
    const std::vector<double> e = Doubles(m.embeddingWeight);
    std::vector<double> x;
    for (int k = 0; k < m.n - 1; k++)
        for (int i = 0; i < m.eSize; i++)
            x.push_back(e[(size_t)words[k] * m.eSize + i]);
    for (int l = 0; l < m.hDepth; l++) {
        pass.inputs.push_back(x);
        std::vector<double> s = RefAffine(x, m.hiddenWeights[l], m.hiddenBiases[l]);
        pass.states.push_back(s);
        for (double& v : s)
            v = v < -1 ? -1 : (v > 1 ? 1 : v);
        x = s;
    }
    pass.inputs.push_back(x);
    std::vector<double> z = RefAffine(x, m.outputWeight, m.outputBias);
    double top = z[0];
    for (double v : z)
        top = v > top ? v : top;
    double sum = 0;
    for (double v : z)
        sum += std::exp(v - top);
    for (double& v : z)
        v = v - top - std::log(sum);
    pass.logProbs = z;
    return pass;
}

} // namespace fnnlmtest

#endif
