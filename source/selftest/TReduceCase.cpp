/*
 * Runs a list of reductions on one shared input and combines their comparisons into one result.
 * PlainReduction adapts operations without a second operand to the form the loop calls.
 */
#include "TReduceCase.h"

#include <vector>

namespace vek {

bool CheckReductions(const Shape& shape, const float* input, std::initializer_list<Reduction> reductions)
{
    XTensor* a = NewCaseTensor(shape, input);
    std::vector<XTensor*> heap = {a};
    // Sized up front so that no result is relocated while later reductions run.
    std::vector<XTensor> results(reductions.size());

    bool ok = true;
    size_t i = 0;
    for (const Reduction& r : reductions) {
        XTensor* operand = r.operand != NULL ? NewCaseTensor(r.outShape, r.operand) : NULL;
        XTensor* output = NewCaseTensor(r.outShape);
        output->SetZeroAll();
        r.into(a, operand, output);
        results[i] = r.graph(*a, operand);
        // A mismatch skips later comparisons but not later reductions, and the cleanup is still
        // reached.
        ok = ok && Matches(*output, r.answer, EXACTLY);
        ok = ok && Matches(results[i], r.answer, EXACTLY);
        heap.push_back(output);
        if (operand != NULL)
            heap.push_back(operand);
        ++i;
    }

    for (XTensor* t : heap)
        delete t;
    return ok;
}

Reduction PlainReduction(int dim, const Shape& outShape, const float* answer,
                         void (*into)(const XTensor*, XTensor*, int), XTensor (*graph)(const XTensor&, int))
{
    // The lambdas capture by value because they outlive this call. The answer is kept as a
    // pointer, so its array must last until the check has run.
    return {outShape, answer, NULL,
            [dim, into](const XTensor* x, const XTensor*, XTensor* y) { into(x, y, dim); },
            [dim, graph](const XTensor& x, const XTensor*) { return graph(x, dim); }};
}

} // namespace vek
