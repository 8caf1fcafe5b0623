/* A gradient checker for single gradient rules: a node c = forward(inputs) gets a gradient G,
 * the node's rule runs (XMathGrad::MakeGrad), and the inputs' gradients are compared with
 * central finite differences of E = sum(G * forward(inputs)), E accumulated in double. */
#ifndef PLOVIK_MATHGRADCHECK_H
#define PLOVIK_MATHGRADCHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PlovikTensor.h"
#include "network/XBackwardMath.h"
#include "network/XNoder.h"
#include "support/Tensors.h"

namespace mathgrad {

using vek::XTensor;

using Forward = std::function<XTensor(const std::vector<XTensor*>&)>;

/* uniform values in [lo, hi], or with magnitudes in [lo, hi] and a random sign when signed */
inline std::vector<float> Draw(int n, unsigned seed, float lo, float hi, bool signedMagnitude = false)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v((size_t)n);
    for (float& x : v) {
        x = u(gen);
        if (signedMagnitude && (gen() & 1))
            x = -x;
    }
    return v;
}

/* a heap float tensor of the shape holding the values */
inline XTensor* MakeInput(const std::vector<int>& shape, const std::vector<float>& values)
{
    XTensor* t = vek::NewTensor((int)shape.size(), shape.data());
    t->SetData(values.data(), t->unitNum);
    return t;
}

inline std::vector<float> ValuesOf(const XTensor* t)
{
    const float* p = static_cast<const float*>(t->data);
    return std::vector<float>(p, p + t->unitNum);
}

/* drops the gradients of the inputs, so that an evaluation starts from none */
inline void ClearGrads(const std::vector<XTensor*>& inputs)
{
    for (XTensor* t : inputs) {
        delete t->grad;
        t->grad = nullptr;
    }
}

/* E = sum(G * forward(inputs)) in double */
inline double Objective(const Forward& forward, const std::vector<XTensor*>& inputs,
                        const std::vector<float>& G)
{
    XTensor c = forward(inputs);
    EXPECT_EQ((size_t)c.unitNum, G.size());
    const float* cp = static_cast<const float*>(c.data);
    double e = 0;
    for (int i = 0; i < c.unitNum; i++)
        e += (double)G[(size_t)i] * (double)cp[i];
    return e;
}

/* dE/d(input which) by central differences with step h */
inline std::vector<double> NumericGrad(const Forward& forward, const std::vector<XTensor*>& inputs, int which,
                                       const std::vector<float>& G, float h)
{
    XTensor* t = inputs[(size_t)which];
    float* p = static_cast<float*>(t->data);
    std::vector<double> out((size_t)t->unitNum);
    for (int j = 0; j < t->unitNum; j++) {
        const float keep = p[j];
        p[j] = keep + h;
        const double up = Objective(forward, inputs, G);
        p[j] = keep - h;
        const double down = Objective(forward, inputs, G);
        p[j] = keep;
        out[(size_t)j] = (up - down) / (2.0 * (double)h);
    }
    return out;
}

/* The analytic side: a node c = forward(inputs) whose gradient holds G, its rule run in the mode
 * given. In efficient mode c and the inputs named in needGrad get isGrad first. The result owns
 * the node; the inputs' gradients stay on the inputs. */
struct RuleRun {
    XTensor c;
    RuleRun(const Forward& forward, const std::vector<XTensor*>& inputs, const std::vector<float>& G,
            bool isEfficient, const std::vector<int>& needGrad)
        : c(forward(inputs))
    {
        ClearGrads(inputs);
        if (isEfficient) {
            c.SetGradFlag(true);
            for (int i : needGrad)
                inputs[(size_t)i]->SetGradFlag(true);
        }
        vek::XNoder::MakeGrad(&c);
        c.grad->SetData(G.data(), (int)G.size());
        vek::XMathGrad::MakeGrad(&c, isEfficient);
    }
};

/* the largest |analytic - numeric| / max(|numeric|, floor) over the elements; NaN when any
 * element's error is NaN (a NaN on either side, or an analytic value missing), so that no
 * later finite error hides it */
inline double MaxRelError(const std::vector<float>& analytic, const std::vector<double>& numeric,
                          double floor)
{
    double worst = 0;
    for (size_t i = 0; i < numeric.size(); i++) {
        const double a = i < analytic.size() ? (double)analytic[i] : NAN;
        const double err = std::fabs(a - numeric[i]) / std::max(std::fabs(numeric[i]), floor);
        if (std::isnan(err))
            return err;
        worst = std::max(worst, err);
    }
    return worst;
}

/* one case of the check: the inputs' shapes and values, the forward computation, the inputs
 * whose gradients are compared */
struct GradCase {
    std::string name;
    std::vector<std::vector<int>> shapes;
    Forward forward;
    std::vector<int> checked;
    /* input values: uniform in [lo, hi], or with magnitudes in [lo, hi] and random signs */
    float lo = -1.0F;
    float hi = 1.0F;
    bool signedMagnitude = false;
    /* the finite-difference step and the relative tolerance */
    float step = 1e-2F;
    double tolerance = 1e-2;
    /* the rule sets the node's mark to 2 (all but the broadcast rules) */
    bool marks = true;
};

/* the case's inputs, drawn from the seed, with their holders */
struct CaseInputs {
    std::vector<support::TensorPtr> held;
    std::vector<XTensor*> tensors;
};

inline CaseInputs MakeInputs(const GradCase& gc, unsigned seed)
{
    CaseInputs in;
    for (size_t i = 0; i < gc.shapes.size(); i++) {
        int n = 1;
        for (int d : gc.shapes[i])
            n *= d;
        in.held.push_back(support::Hold(
            MakeInput(gc.shapes[i], Draw(n, seed + 11 * (unsigned)i, gc.lo, gc.hi, gc.signedMagnitude))));
        in.tensors.push_back(in.held.back().get());
    }
    return in;
}

/* runs a case in one mode: every checked input's gradient against the central differences */
inline void CheckCase(const GradCase& gc, bool isEfficient, unsigned seed = 7)
{
    SCOPED_TRACE(gc.name + (isEfficient ? " (efficient)" : " (non-efficient)"));
    const CaseInputs in = MakeInputs(gc, seed);
    const std::vector<XTensor*>& inputs = in.tensors;
    int cn = 0;
    {
        XTensor probe = gc.forward(inputs);
        cn = probe.unitNum;
    }
    const std::vector<float> G = Draw(cn, seed + 1000, -1.0F, 1.0F);
    RuleRun run(gc.forward, inputs, G, isEfficient, gc.checked);
    if (gc.marks) {
        EXPECT_EQ(2, run.c.traverseMark);
    }
    for (int i : gc.checked) {
        SCOPED_TRACE("input " + std::to_string(i));
        ASSERT_NE(nullptr, inputs[(size_t)i]->grad);
        EXPECT_TRUE(XTensor::IsSameShaped(inputs[(size_t)i], inputs[(size_t)i]->grad));
        const std::vector<float> analytic = ValuesOf(inputs[(size_t)i]->grad);
        const std::vector<double> numeric = NumericGrad(gc.forward, inputs, i, G, gc.step);
        EXPECT_LE(MaxRelError(analytic, numeric, 0.1), gc.tolerance);
    }
}

/* ---- the cases: every math and reduction rule that is a true derivative ---- */

using In = const std::vector<XTensor*>&;

/* the two ways a product uses an operand */
constexpr vek::MATRIX_TRANS_TYPE N = vek::X_NOT_TRANSPOSED;
constexpr vek::MATRIX_TRANS_TYPE T = vek::X_TRANSPOSED;

/* a case with positive inputs in [lo, hi] */
inline GradCase Positive(GradCase gc, float lo = 0.5F, float hi = 2.0F)
{
    gc.lo = lo;
    gc.hi = hi;
    return gc;
}

/* every rule that is a true derivative, on inputs away from its kinks and bounds */
inline std::vector<GradCase> TrueDerivativeCases()
{
    std::vector<GradCase> cases = {
        {"absolute", {{3, 4}}, [](In t) { return Absolute(*t[0]); }, {0}, 0.2F, 1.0F, true},
        {"exp", {{3, 4}}, [](In t) { return Exp(*t[0]); }, {0}},
        Positive({"log", {{3, 4}}, [](In t) { return Log(*t[0]); }, {0}}),
        {"sin", {{3, 4}}, [](In t) { return Sin(*t[0]); }, {0}, -2.0F, 2.0F},
        {"cos", {{3, 4}}, [](In t) { return Cos(*t[0]); }, {0}, -2.0F, 2.0F},
        {"tan", {{3, 4}}, [](In t) { return Tan(*t[0]); }, {0}, -0.8F, 0.8F},
        Positive({"power 2", {{3, 4}}, [](In t) { return Power(*t[0], 2.0F); }, {0}}),
        Positive({"power 3", {{3, 4}}, [](In t) { return Power(*t[0], 3.0F); }, {0}}),
        Positive({"power 0.5", {{3, 4}}, [](In t) { return Power(*t[0], 0.5F); }, {0}}),
        Positive({"power -1", {{3, 4}}, [](In t) { return Power(*t[0], -1.0F); }, {0}}),
        Positive({"power -0.5", {{3, 4}}, [](In t) { return Power(*t[0], -0.5F); }, {0}}),
        {"clip inside the bounds",
         {{3, 4}},
         [](In t) { return Clip(*t[0], -0.5F, 0.5F); },
         {0},
         0.0F,
         0.4F,
         true},
        {"clip outside the bounds",
         {{3, 4}},
         [](In t) { return Clip(*t[0], -0.5F, 0.5F); },
         {0},
         0.6F,
         1.0F,
         true},
        {"scale and shift", {{3, 4}}, [](In t) { return ScaleAndShift(*t[0], 1.5F, 0.25F); }, {0}},
        {"negate", {{3, 4}}, [](In t) { return Negate(*t[0]); }, {0}},
        {"sum, beta 0.5", {{3, 4}, {3, 4}}, [](In t) { return Sum(*t[0], *t[1], 0.5F); }, {0, 1}},
        {"subtraction, beta 2", {{3, 4}, {3, 4}}, [](In t) { return Sub(*t[0], *t[1], 2.0F); }, {0, 1}},
        {"multiply", {{3, 4}, {3, 4}}, [](In t) { return Multiply(*t[0], *t[1]); }, {0, 1}},
        Positive({"divide", {{3, 4}, {3, 4}}, [](In t) { return Div(*t[0], *t[1]); }, {0, 1}}),
        {"sum along dimension 0", {{2, 3, 4}, {2}}, [](In t) { return SumDim(*t[0], *t[1], 0); }, {0, 1}},
        {"sum along dimension 1, beta 2",
         {{2, 3, 4}, {3}},
         [](In t) { return SumDim(*t[0], *t[1], 1, 2.0F); },
         {0, 1}},
        {"sum along the last dimension",
         {{2, 3, 4}, {4}},
         [](In t) { return SumDim(*t[0], *t[1], 2); },
         {0, 1}},
        {"sum along dimension 0 of a matrix",
         {{2, 3}, {2}},
         [](In t) { return SumDim(*t[0], *t[1], 0); },
         {0, 1}},
        {"sum along dimension 1 of a matrix",
         {{2, 3}, {3}},
         [](In t) { return SumDim(*t[0], *t[1], 1); },
         {0, 1}},
        {"subtraction along dimension 1, beta 0.5",
         {{2, 3, 4}, {3}},
         [](In t) { return SubDim(*t[0], *t[1], 1, 0.5F); },
         {0, 1}},
        {"subtraction along the last dimension",
         {{2, 3, 4}, {4}},
         [](In t) { return SubDim(*t[0], *t[1], 2); },
         {0, 1}},
        {"multiply along dimension 0",
         {{2, 3, 4}, {2}},
         [](In t) { return MultiplyDim(*t[0], *t[1], 0); },
         {0, 1}},
        {"multiply along the last dimension",
         {{2, 3, 4}, {4}},
         [](In t) { return MultiplyDim(*t[0], *t[1], 2); },
         {0, 1}},
        Positive({"divide along dimension 1",
                  {{2, 3, 4}, {3}},
                  [](In t) { return DivDim(*t[0], *t[1], 1); },
                  {0, 1}}),
        Positive({"divide along the last dimension",
                  {{2, 3, 4}, {4}},
                  [](In t) { return DivDim(*t[0], *t[1], 2); },
                  {0, 1}}),
        {"matrix product N N",
         {{3, 4}, {4, 5}},
         [](In t) { return MatrixMul(*t[0], N, *t[1], N, 1.5F); },
         {0, 1}},
        {"matrix product T N",
         {{4, 3}, {4, 5}},
         [](In t) { return MatrixMul(*t[0], T, *t[1], N, 1.5F); },
         {0, 1}},
        {"matrix product N T",
         {{3, 4}, {5, 4}},
         [](In t) { return MatrixMul(*t[0], N, *t[1], T, 1.5F); },
         {0, 1}},
        {"matrix product T T",
         {{4, 3}, {5, 4}},
         [](In t) { return MatrixMul(*t[0], T, *t[1], T, 1.5F); },
         {0, 1}},
        {"matrix product, a of order 3 folded",
         {{2, 3, 4}, {4, 5}},
         [](In t) { return MatrixMul(*t[0], N, *t[1], N, 0.5F); },
         {0, 1}},
        {"matrix product, a of order 4 folded, b transposed",
         {{2, 2, 3, 4}, {5, 4}},
         [](In t) { return MatrixMul(*t[0], N, *t[1], T); },
         {0, 1}},
        {"batched product N N",
         {{2, 3, 4}, {2, 4, 5}},
         [](In t) { return MatrixMulBatched(*t[0], N, *t[1], N, 2.0F); },
         {0, 1}},
        {"batched product T N",
         {{2, 4, 3}, {2, 4, 5}},
         [](In t) { return MatrixMulBatched(*t[0], T, *t[1], N); },
         {0, 1}},
        {"batched product N T",
         {{2, 3, 4}, {2, 5, 4}},
         [](In t) { return MatrixMulBatched(*t[0], N, *t[1], T); },
         {0, 1}},
        {"batched product T T",
         {{2, 4, 3}, {2, 5, 4}},
         [](In t) { return MatrixMulBatched(*t[0], T, *t[1], T); },
         {0, 1}},
        {"batched product of order 4, b transposed",
         {{2, 2, 3, 4}, {2, 2, 5, 4}},
         [](In t) { return MatrixMulBatched(*t[0], N, *t[1], T, 0.5F); },
         {0, 1}},
        {"multiply-and-shift, alpha 2",
         {{3, 4}, {4, 5}, {5}},
         [](In t) { return MulAndShift(*t[0], *t[1], *t[2], 2.0F); },
         {0, 1, 2}},
        {"multiply-and-shift on order 3, alpha 0.5",
         {{2, 3, 4}, {4, 5}, {5}},
         [](In t) { return MulAndShift(*t[0], *t[1], *t[2], 0.5F); },
         {0, 1, 2}},
        {"multiply-and-shift, a bias along the rows",
         {{4, 3}, {3, 5}, {4, 1}},
         [](In t) { return MulAndShift(*t[0], *t[1], *t[2]); },
         {0, 1, 2}},
        {"sum reduction over dimension 0", {{2, 3, 4}}, [](In t) { return ReduceSum(*t[0], 0); }, {0}},
        {"sum reduction over dimension 1", {{2, 3, 4}}, [](In t) { return ReduceSum(*t[0], 1); }, {0}},
        {"sum reduction over the last dimension", {{2, 3, 4}}, [](In t) { return ReduceSum(*t[0], 2); }, {0}},
        {"sum reduction of squares", {{2, 3, 4}}, [](In t) { return ReduceSum(*t[0], 1, 2.0F); }, {0}},
        Positive(
            {"sum reduction of cubes", {{2, 3, 4}}, [](In t) { return ReduceSum(*t[0], 2, 3.0F); }, {0}}),
        Positive({"sum reduction of square roots",
                  {{2, 3, 4}},
                  [](In t) { return ReduceSum(*t[0], 0, 0.5F); },
                  {0}}),
        {"sum reduction of exponentials",
         {{2, 3, 4}},
         [](In t) { return ReduceSum(*t[0], 2, 1.0F, true); },
         {0}},
        {"sum reduction of exponentials of squares",
         {{2, 3, 4}},
         [](In t) { return ReduceSum(*t[0], 1, 2.0F, true); },
         {0}},
        {"mean over dimension 1", {{2, 4, 3}}, [](In t) { return ReduceMean(*t[0], 1); }, {0}},
        {"mean over the last dimension", {{2, 3, 4}}, [](In t) { return ReduceMean(*t[0], 2); }, {0}},
        {"sum of squares over dimension 1",
         {{2, 3, 4}, {2, 4}},
         [](In t) { return ReduceSumSquared(*t[0], 1, *t[1]); },
         {0, 1}},
        {"variance over the last dimension",
         {{2, 3, 4}, {2, 3}},
         [](In t) { return ReduceVariance(*t[0], 2, *t[1]); },
         {0, 1}},
        {"variance over dimension 0",
         {{3, 2, 4}, {2, 4}},
         [](In t) { return ReduceVariance(*t[0], 0, *t[1]); },
         {0, 1}},
    };
    GradCase sumBroadcast = {"broadcast sum, a's side",
                             {{2, 3, 4}, {2, 1, 4}},
                             [](In t) { return SumBroadcast(*t[0], *t[1], 1.5F); },
                             {0}};
    sumBroadcast.marks = false;
    GradCase mulBroadcast = {"broadcast product, a's side",
                             {{2, 3, 4}, {1, 3, 1}},
                             [](In t) { return MultiplyBroadcast(*t[0], *t[1]); },
                             {0}};
    mulBroadcast.marks = false;
    cases.push_back(sumBroadcast);
    cases.push_back(mulBroadcast);
    return cases;
}

/* ---- a Transformer-block-shaped graph ---- */

struct BlockShape {
    int batch;
    int length;
    int model;
    int heads;
    int hidden;
    int vocab;
    int embedRows;
};

/* layer normalisation over the last dimension from the mean, the variance, a power, a difference
 * and a quotient, then the scale and the shift along that dimension */
inline XTensor LayerNorm(const XTensor& x, const XTensor& gamma, const XTensor& beta)
{
    const int last = x.order - 1;
    const int d = x.dimSize[last];
    XTensor mean = ReduceMean(x, last);
    XTensor variance = ReduceVariance(x, last, mean);
    XTensor deviation = Power(ScaleAndShift(variance, 1.0F, 1e-3F), 0.5F);
    XTensor centred = Sub(x, Unsqueeze(mean, last, d));
    XTensor normed = Div(centred, Unsqueeze(deviation, last, d));
    return SumDim(MultiplyDim(normed, gamma, last), beta, last);
}

/* An embedding gather, layer normalisation, multi-head self-attention (the heads split off as an
 * order-4 stack, the scores by the batched product with K transposed, softmax, the heads split
 * into a list and merged back), the output projection by multiply-and-shift, the residual sum, a
 * second layer normalisation, a rectified feed-forward layer, a second residual sum, and the
 * output layer's log-softmax. The block owns its variables and the list pieces of its last pass. */
class Block {
  public:
    explicit Block(const BlockShape& s, unsigned seed = 1) : shape(s)
    {
        const float scale = 1.0F / std::sqrt((float)s.model);
        unsigned k = seed;
        embedding = Variable({s.embedRows, s.model}, k++, 1.0F);
        wq = Variable({s.model, s.model}, k++, scale);
        wk = Variable({s.model, s.model}, k++, scale);
        wv = Variable({s.model, s.model}, k++, scale);
        wo = Variable({s.model, s.model}, k++, scale);
        bo = Variable({s.model}, k++, 0.1F);
        w1 = Variable({s.model, s.hidden}, k++, scale);
        b1 = Variable({s.hidden}, k++, 0.1F);
        w2 = Variable({s.hidden, s.model}, k++, 1.0F / std::sqrt((float)s.hidden));
        b2 = Variable({s.model}, k++, 0.1F);
        gamma1 = Variable({s.model}, k++, 0.2F, 1.0F);
        beta1 = Variable({s.model}, k++, 0.1F);
        gamma2 = Variable({s.model}, k++, 0.2F, 1.0F);
        beta2 = Variable({s.model}, k++, 0.1F);
        wout = Variable({s.model, s.vocab}, k++, scale);
        bout = Variable({s.vocab}, k++, 0.1F);
        const int idxDims[2] = {s.batch, s.length};
        index = vek::NewTensor(2, idxDims, vek::X_INT);
        std::mt19937 gen(seed + 100);
        std::vector<int> ids((size_t)(s.batch * s.length));
        for (int& id : ids)
            id = (int)(gen() % (unsigned)s.embedRows);
        index->SetData(ids.data(), (int)ids.size());
    }
    ~Block()
    {
        DropPieces();
        for (XTensor* v : variables)
            vek::DelTensor(v);
        vek::DelTensor(index);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    const std::vector<XTensor*>& Variables() const { return variables; }

    /* the log-softmax output [batch, length, vocab] of a fresh graph */
    XTensor Forward()
    {
        DropPieces();
        const BlockShape& s = shape;
        const int dk = s.model / s.heads;
        XTensor x = Gather(*embedding, *index);
        XTensor n1 = LayerNorm(x, *gamma1, *beta1);
        XTensor q = Split(MatrixMul(n1, *wq), 2, s.heads);
        XTensor k = Split(MatrixMul(n1, *wk), 2, s.heads);
        XTensor v = Split(MatrixMul(n1, *wv), 2, s.heads);
        XTensor scores = MatrixMulBatched(q, N, k, T, 1.0F / std::sqrt((float)dk));
        XTensor context = MatrixMulBatched(Softmax(scores, 3), N, v, N);
        vek::XList list;
        for (int h = 0; h < s.heads; h++) {
            XTensor* piece = new XTensor();
            const int dims[4] = {1, s.batch, s.length, dk};
            vek::InitTensor(piece, 4, dims);
            pieces.push_back(piece);
            list.Add(piece);
        }
        Split(context, list, 0, s.heads);
        XTensor merged = Merge(list, 3);
        const int flat[3] = {s.batch, s.length, s.model};
        XTensor attended = MulAndShift(Reshape(merged, 3, const_cast<int*>(flat)), *wo, *bo);
        XTensor r1 = Sum(x, attended);
        XTensor n2 = LayerNorm(r1, *gamma2, *beta2);
        XTensor hiddenOut = Rectify(MulAndShift(n2, *w1, *b1));
        XTensor r2 = Sum(r1, MulAndShift(hiddenOut, *w2, *b2));
        return LogSoftmax(MulAndShift(r2, *wout, *bout), 2);
    }

    BlockShape shape;
    XTensor* embedding;
    XTensor* index;
    XTensor *wq, *wk, *wv, *wo, *bo, *w1, *b1, *w2, *b2, *gamma1, *beta1, *gamma2, *beta2, *wout, *bout;

  private:
    /* a variable of uniform values in [centre - spread, centre + spread] */
    XTensor* Variable(const std::vector<int>& dims, unsigned seed, float spread, float centre = 0.0F)
    {
        int n = 1;
        for (int d : dims)
            n *= d;
        XTensor* t = MakeInput(dims, Draw(n, seed, centre - spread, centre + spread));
        t->SetVarFlag(true);
        variables.push_back(t);
        return t;
    }
    void DropPieces()
    {
        for (XTensor* p : pieces)
            delete p;
        pieces.clear();
    }

    std::vector<XTensor*> variables;
    std::vector<XTensor*> pieces;
};

} // namespace mathgrad

#endif
