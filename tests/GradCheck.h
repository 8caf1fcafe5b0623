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
 *
 *     gradcheck::ExpectGradients({x, w}, [&] { return Transpose(Merge(*x, 1, 0), 0, 1); });
 */
#ifndef PLOVIK_GRADCHECK_H
#define PLOVIK_GRADCHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

/* E = sum_k w_k * root_k of a fresh graph, in double */
template <typename Build>
double Evaluate(Build& build, const std::vector<float>& weights)
{
    XTensor root = build();
    const float* p = static_cast<const float*>(root.data);
    double e = 0.0;
    for (int k = 0; k < root.unitNum; k++)
        e += (double)weights[(size_t)k] * (double)p[k];
    return e;
}

/* the variables' gradients after one pass seeded with the weights */
template <typename Build>
std::vector<std::vector<float>> Analytic(const std::vector<XTensor*>& vars, Build& build,
                                         const std::vector<float>& weights, bool efficient)
{
    for (XTensor* v : vars) {
        delete v->grad;
        v->grad = nullptr;
        v->SetVarFlag(true);
    }
    std::vector<std::vector<float>> grads;
    XTensor root = build();
    EXPECT_EQ((size_t)root.unitNum, weights.size());
    vek::XNoder::MakeGrad(&root);
    std::copy(weights.begin(), weights.end(), static_cast<float*>(root.grad->data));
    vek::XNet net;
    net.SetGradEfficientFlag(efficient);
    net.Backward(root, root, vek::SQUARELOSS);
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

/* every element of every variable's gradient against the central difference */
template <typename Build>
void ExpectGradients(const std::vector<XTensor*>& vars, Build build, Options options = Options())
{
    std::vector<float> weights;
    {
        XTensor root = build();
        std::mt19937 engine(20260101);
        std::uniform_real_distribution<float> draw(-1.0F, 1.0F);
        for (int k = 0; k < root.unitNum; k++)
            weights.push_back(draw(engine));
    }

    const std::vector<std::vector<float>> analytic = Analytic(vars, build, weights, options.efficient);

    for (size_t v = 0; v < vars.size(); v++) {
        float* p = static_cast<float*>(vars[v]->data);
        for (int k = 0; k < vars[v]->unitNum; k++) {
            const float old = p[k];
            const float up = old + options.step;
            const float down = old - options.step;
            p[k] = up;
            const double eUp = Evaluate(build, weights);
            p[k] = down;
            const double eDown = Evaluate(build, weights);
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

} // namespace gradcheck

#endif
