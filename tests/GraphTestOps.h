/* Two small graph-recording operations for the tests and benchmarks of the graph
 * bookkeeping, written the way the library's operations record their results:
 * the result is made like the first input and marked temporary, computed by a
 * plain loop, and its edge is recorded with its parameters. Float tensors of
 * equal size only. */
#ifndef PLOVIK_GRAPHTESTOPS_H
#define PLOVIK_GRAPHTESTOPS_H

#include "PlovikTensor.h"

namespace graphops {

using vek::XTensor;

/* a + b * beta, recorded as M_SUM with beta */
inline XTensor Sum(const XTensor& a, const XTensor& b, float beta = 1.0F)
{
    XTensor c(&a);
    c.SetTMPFlag();
    const float* ap = static_cast<const float*>(a.data);
    const float* bp = static_cast<const float*>(b.data);
    float* cp = static_cast<float*>(c.data);
    for (int i = 0; i < a.unitNum; i++)
        cp[i] = ap[i] + bp[i] * beta;
    vek::XLink::Record(&c, vek::M_SUM, {&a, &b}, beta);
    return c;
}

/* a * b, recorded as M_MULTIPLY with alpha 0 and leading dimension 0 */
inline XTensor Mul(const XTensor& a, const XTensor& b)
{
    XTensor c(&a);
    c.SetTMPFlag();
    const float* ap = static_cast<const float*>(a.data);
    const float* bp = static_cast<const float*>(b.data);
    float* cp = static_cast<float*>(c.data);
    for (int i = 0; i < a.unitNum; i++)
        cp[i] = ap[i] * bp[i];
    vek::XLink::Record(&c, vek::M_MULTIPLY, {&a, &b}, 0.0F, 0);
    return c;
}

} // namespace graphops

#endif
