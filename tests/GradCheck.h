/* A finite-difference check of the backward pass.
 *
 * build() makes a graph from the current values of the variables and returns its
 * root by value. The checked scalar is E = sum_k w_k * root_k with fixed random
 * weights w in [-1, 1), so that every element of the root's gradient differs and a
 * gradient that lands on the wrong element shows.
 *   - The analytic side gives the root the gradient w before the pass and runs
 *     XNet::Backward with a gold and the squared loss: the seeding of a root that is
 *     not a softmax or log-softmax node then keeps an existing gradient as it is.
 *     (A softmax or log-softmax root takes the fused seeding: end the graph in
 *     another node.) The variables' gradients are cleared first.
 *   - The numeric side moves each element of each variable by +-step and takes the
 *     central difference of E, computed in double from the float graph.
 * The two agree when |analytic - numeric| <= tolerance * max(1, |analytic|, |numeric|).
 * ExpectTwoPassesAddUp checks the same and that a second pass adds the same again.
 *
 *     gradcheck::ExpectGradients({x, w}, [&] { return Transpose(Merge(*x, 1, 0), 0, 1); });
 */
#ifndef PLOVIK_GRADCHECK_H
#define PLOVIK_GRADCHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PlovikTensor.h"

namespace gradcheck {

using vek::XTensor;

struct Options {
    float step = 1e-2F;
    float tolerance = 1e-2F;
    /* the network's efficient mode */
    bool efficient = true;
};

/* a heap float tensor of the shape with values drawn uniformly from [lower, upper) */
inline XTensor* Random(std::vector<int> shape, unsigned int seed, float lower = -1.0F, float upper = 1.0F)
{
    XTensor* t = vek::NewTensor((int)shape.size(), shape.data());
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> draw(lower, upper);
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < t->unitNum; i++)
        p[i] = draw(engine);
    return t;
}

/* a node of the shape with an edge of the id from the tails and int parameters, made by
 * hand so that the edge can break the contract; with withGrad the node gets its gradient */
inline XTensor* Node(std::vector<int> shape, int id, std::vector<XTensor*> tails, std::vector<int> params,
                     bool withGrad = true)
{
    XTensor* node = vek::NewTensor((int)shape.size(), shape.data());
    vek::XList list;
    for (XTensor* t : tails)
        list.Add(t);
    vek::XLink::MakeLink(&list, node, id);
    for (int p : params)
        vek::XLink::AddParamToHeadInt(node, p);
    if (withGrad)
        vek::XNoder::MakeGrad(node);
    return node;
}

/* E of a root: sum_k w_k * root_k in double; with a gold, the cross entropy that the fused
 * seeding of a softmax or log-softmax root differentiates, -sum_k gold_k * log p_k, with log p
 * the log-softmax root itself or the log of the softmax root */
inline double Objective(const XTensor& root, const std::vector<float>& weights, const XTensor* gold)
{
    const float* p = static_cast<const float*>(root.data);
    double e = 0.0;
    for (int k = 0; k < root.unitNum; k++) {
        if (gold == nullptr) {
            e += (double)weights[(size_t)k] * (double)p[k];
        }
        else {
            const double logP =
                root.income.typeID == vek::F_LOGSOFTMAX ? (double)p[k] : std::log((double)p[k]);
            e -= (double)static_cast<const float*>(gold->data)[k] * logP;
        }
    }
    return e;
}

/* E of a fresh graph */
template <typename Build>
double Evaluate(Build& build, const std::vector<float>& weights, const XTensor* gold = nullptr)
{
    XTensor root = build();
    return Objective(root, weights, gold);
}

/* one pass over a fresh graph, the variables' gradients kept as they are: the root's gradient
 * set to the weights (the squared loss against the root itself keeps it), or, with a gold, the
 * gold and the cross-entropy loss */
template <typename Build>
void Pass(Build& build, const std::vector<float>& weights, bool efficient, XTensor* gold = nullptr)
{
    XTensor root = build();
    vek::XNet net;
    net.SetGradEfficientFlag(efficient);
    if (gold != nullptr) {
        net.Backward(root, *gold, vek::CROSSENTROPYLOSS);
        return;
    }
    EXPECT_EQ((size_t)root.unitNum, weights.size());
    vek::XNoder::MakeGrad(&root);
    std::copy(weights.begin(), weights.end(), static_cast<float*>(root.grad->data));
    net.Backward(root, root, vek::SQUARELOSS);
}

/* the variables' gradients (NaN for a variable that has none) */
inline std::vector<std::vector<float>> Gradients(const std::vector<XTensor*>& vars)
{
    std::vector<std::vector<float>> grads;
    for (XTensor* v : vars) {
        EXPECT_NE(v->grad, nullptr) << "a variable got no gradient";
        if (v->grad == nullptr) {
            grads.emplace_back((size_t)v->unitNum, NAN);
            continue;
        }
        const float* g = static_cast<const float*>(v->grad->data);
        grads.emplace_back(g, g + v->unitNum);
    }
    return grads;
}

/* the variables' gradients after one pass seeded with the weights (or the gold), from none */
template <typename Build>
std::vector<std::vector<float>> Analytic(const std::vector<XTensor*>& vars, Build& build,
                                         const std::vector<float>& weights, bool efficient,
                                         XTensor* gold = nullptr)
{
    for (XTensor* v : vars) {
        delete v->grad;
        v->grad = nullptr;
        v->SetVarFlag(true);
    }
    Pass(build, weights, efficient, gold);
    return Gradients(vars);
}

/* fixed random weights in [-1, 1), one per element of the root */
template <typename Build>
std::vector<float> Weights(Build& build)
{
    std::vector<float> weights;
    XTensor root = build();
    std::mt19937 engine(20260101);
    std::uniform_real_distribution<float> draw(-1.0F, 1.0F);
    for (int k = 0; k < root.unitNum; k++)
        weights.push_back(draw(engine));
    return weights;
}

/* every element of every variable's analytic gradient against the central difference of E */
template <typename Build>
void ExpectNumeric(const std::vector<XTensor*>& vars, Build& build, const std::vector<float>& weights,
                   const XTensor* gold, const std::vector<std::vector<float>>& analytic,
                   const Options& options)
{
    for (size_t v = 0; v < vars.size(); v++) {
        float* p = static_cast<float*>(vars[v]->data);
        for (int k = 0; k < vars[v]->unitNum; k++) {
            const float old = p[k];
            const float up = old + options.step;
            const float down = old - options.step;
            p[k] = up;
            const double eUp = Evaluate(build, weights, gold);
            p[k] = down;
            const double eDown = Evaluate(build, weights, gold);
            p[k] = old;
            const double numeric = (eUp - eDown) / ((double)up - (double)down);
            const double a = analytic[v][(size_t)k];
            const double bound =
                options.tolerance * std::max(1.0, std::max(std::fabs(a), std::fabs(numeric)));
            EXPECT_LE(std::fabs(a - numeric), bound)
                << "variable " << v << " element " << k << ": analytic " << a << ", numeric " << numeric;
        }
    }
}

/* every element of every variable's gradient against the central difference */
template <typename Build>
void ExpectGradients(const std::vector<XTensor*>& vars, Build build, Options options = Options())
{
    const std::vector<float> weights = Weights(build);
    const std::vector<std::vector<float>> analytic = Analytic(vars, build, weights, options.efficient);
    ExpectNumeric(vars, build, weights, nullptr, analytic, options);
}

/* Gradients accumulate: one pass from no gradients agrees with the central differences, and a
 * second pass over a fresh graph, the gradients not cleared, leaves exactly twice the first
 * pass's values (bit for bit: the same contribution added once more). With a gold the root is
 * a softmax or log-softmax node seeded with the gold and the cross-entropy loss. */
template <typename Build>
void ExpectTwoPassesAddUp(const std::vector<XTensor*>& vars, Build build, Options options = Options(),
                          XTensor* gold = nullptr)
{
    const std::vector<float> weights = Weights(build);
    const std::vector<std::vector<float>> once = Analytic(vars, build, weights, options.efficient, gold);
    ExpectNumeric(vars, build, weights, gold, once, options);
    Pass(build, weights, options.efficient, gold);
    const std::vector<std::vector<float>> twice = Gradients(vars);
    for (size_t v = 0; v < vars.size(); v++) {
        for (size_t k = 0; k < once[v].size(); k++) {
            const float doubled = once[v][k] * 2.0F;
            EXPECT_EQ(std::memcmp(&doubled, &twice[v][k], sizeof(float)), 0)
                << "variable " << v << " element " << k << ": one pass " << once[v][k] << ", two passes "
                << twice[v][k];
        }
    }
}

} // namespace gradcheck

#endif
