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
 * A result that is not made like the first input (another shape, data type or dense
 * ratio) is described by a ResultShape and made by the GraphForm overload that takes
 * one; the inputs of a list form are recorded from their list (in list order):
 *         return GraphForm(ShapedLike(a, a.order + 1, sizes),
 *                          [&](XTensor* r) { _Unsqueeze(&a, r, dim, n); }, S_UNSQUEEZE, {&a}, dim, n);
 *         return GraphForm(ShapedLike(*s0, s0->order, sizes),
 *                          [&](XTensor* r) { _Merge(&smalls, r, dim); }, S_MERGE_LIST, smalls, dim);
 * Every way records through XLink::Record, so every edge is checked against its contract,
 * and the result is one tensor with one id, returned by value.
 * Forms that record no edge (the comparisons) use TemporaryForm, the same without
 * the edge.
 * The parameters are recorded with their own C++ types: pass a float as a float
 * (2.0F, not 2.0) and an int as an int, since the kind of each slot is checked.
 */
#ifndef PLOVIK_XOPERATION_H
#define PLOVIK_XOPERATION_H

#include <initializer_list>

#include "../XLink.h"
#include "../XList.h"
#include "../XMem.h"
#include "../XTensor.h"

namespace vek {

/* The result of a graph form that is not made like its first input: order and sizes,
 * data type, dense ratio, device and pool, and its storage rule. A zeroed result is made
 * as the tensor constructor of the sizes makes it (heap storage filled with zeros; a
 * negative order leaves it without a shape, for the kernel's check to refuse); one that
 * is not is made as InitTensor makes it (fresh storage that the kernel writes in full). */
struct ResultShape {
    int order;
    const int* sizes;
    TENSOR_DATA_TYPE dataType;
    float denseRatio;
    int devID;
    XMem* mem;
    bool zeroed;
};

/* the sizes given with like's data type, device and pool, like's dense ratio when like is
   sparse (else 1), zeroed storage: the results of the shape, selection, gather, indexed-copy
   and reduction forms */
inline ResultShape ShapedLike(const XTensor& like, int order, const int* sizes)
{
    return {order, sizes, like.dataType, like.isSparse ? like.denseRatio : 1.0F, like.devID, like.mem, true};
}

/* the result that shape describes, marked temporary */
inline void MakeResult(XTensor* result, const ResultShape& shape)
{
    if (shape.zeroed) {
        result->mem = shape.mem;
        result->devID = shape.mem != nullptr ? shape.mem->devID : shape.devID;
        result->order = shape.order;
        if (shape.order >= 0)
            result->Resize(shape.order, shape.sizes, shape.dataType, shape.denseRatio);
    }
    else {
        InitTensor(result, shape.order, shape.sizes, shape.dataType, shape.denseRatio, shape.devID,
                   shape.mem);
    }
    result->SetTMPFlag(true);
}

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

/* the graph-recording form with a result that shape describes, filled by compute(&result)
   and recorded with the edge (id, tails, params) */
template <typename Compute, typename... P>
XTensor GraphForm(const ResultShape& shape, Compute compute, int id,
                  std::initializer_list<const XTensor*> tails, P... params)
{
    XTensor result;
    MakeResult(&result, shape);
    compute(&result);
    XLink::Record(&result, id, tails, params...);
    return result;
}

/* the same with the tails of the edge in a list of tensors (the list forms) */
template <typename Compute, typename... P>
XTensor GraphForm(const ResultShape& shape, Compute compute, int id, const XList& tails, P... params)
{
    XTensor result;
    MakeResult(&result, shape);
    compute(&result);
    XLink::Record(&result, id, tails, params...);
    return result;
}

} // namespace vek

#endif
