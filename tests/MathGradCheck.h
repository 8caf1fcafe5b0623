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
inline double Objective(const Forward& forward, const std::vector<XTensor*>& inputs, const std::vector<float>& G)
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

/* the largest |analytic - numeric| / max(|numeric|, floor) over the elements */
inline double MaxRelError(const std::vector<float>& analytic, const std::vector<double>& numeric, double floor)
{
    double worst = 0;
    for (size_t i = 0; i < numeric.size(); i++) {
        const double a = i < analytic.size() ? (double)analytic[i] : NAN;
        const double err = std::fabs(a - numeric[i]) / std::max(std::fabs(numeric[i]), floor);
        if (!(err <= worst))
            worst = err;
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

/* runs a case in one mode: every checked input's gradient against the central differences */
inline void CheckCase(const GradCase& gc, bool isEfficient, unsigned seed = 7)
{
    SCOPED_TRACE(gc.name + (isEfficient ? " (efficient)" : " (non-efficient)"));
    std::vector<XTensor*> inputs;
    for (size_t i = 0; i < gc.shapes.size(); i++) {
        int n = 1;
        for (int d : gc.shapes[i])
            n *= d;
        inputs.push_back(MakeInput(gc.shapes[i], Draw(n, seed + 11 * (unsigned)i, gc.lo, gc.hi, gc.signedMagnitude)));
    }
    int cn = 0;
    {
        XTensor probe = gc.forward(inputs);
        cn = probe.unitNum;
    }
    const std::vector<float> G = Draw(cn, seed + 1000, -1.0F, 1.0F);
    {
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
    for (XTensor* t : inputs)
        vek::DelTensor(t);
}

} // namespace mathgrad

#endif
