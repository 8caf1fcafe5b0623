/* The shared shape of the operation forms.
 *
 * Every operation has one checked kernel, the underscore form, that computes into
 * an output the caller supplies and records nothing. The other two forms wrap it:
 *   - the in-place form passes its first input as the output:
 *         void _SumMe(XTensor* a, const XTensor* b, float beta) { _Sum(a, b, a, beta); }
 *   - the graph-recording form is GraphForm below: the result is made like the first
 *     input (shape, data type, dense ratio, device and pool; fresh, unfilled storage),
 *     marked temporary and computed by the kernel; its incoming edge is recorded with
 *     the operation id, the inputs and the scalar parameters in the order of the id's
 *     graph contract (XName.h), which XLink::Record checks; it is returned by value:
 *         XTensor Sum(const XTensor& a, const XTensor& b, float beta)
 *         {
 *             return GraphForm(a, [&](XTensor* c) { _Sum(&a, &b, c, beta); }, M_SUM, {&a, &b}, beta);
 *         }
 * Forms that record no edge (the comparisons) use TemporaryForm, the same without
 * the edge.
 * The parameters are recorded with their own C++ types: pass a float as a float
 * (2.0F, not 2.0) and an int as an int, since the kind of each slot is checked.
 */
#ifndef PLOVIK_XOPERATION_H
#define PLOVIK_XOPERATION_H

#include <initializer_list>

#include "../XLink.h"
#include "../XTensor.h"

namespace vek {

/* a fresh temporary result made like a (shape, data type, dense ratio, device and
 * pool) and filled by compute(&result); the form of operations that record no edge */
template <typename Compute>
XTensor TemporaryForm(const XTensor& a, Compute compute)
{
    XTensor result(&a);
    result.SetTMPFlag(true);
    compute(&result);
    return result;
}

/* the graph-recording form of an operation: TemporaryForm, then the edge (id, tails,
 * params) recorded on the result */
template <typename Compute, typename... P>
XTensor GraphForm(const XTensor& a, Compute compute, int id, std::initializer_list<const XTensor*> tails,
                  P... params)
{
    return TemporaryForm(a, [&](XTensor* result) {
        compute(result);
        XLink::Record(result, id, tails, params...);
    });
}

} // namespace vek

#endif
