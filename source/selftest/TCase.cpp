/*
 * Builds the tensors of a test case, runs the forms of an operation on them and folds the
 * comparisons into one bool. The Check functions own every heap tensor they make and free them at
 * a single exit, so a mismatch must not return early. Results of graph forms are held in local
 * tensors, which are destroyed only after those deletes.
 */
#include "TCase.h"

namespace vek {

int UnitCount(const Shape& shape)
{
    // Starting at 1 makes an empty shape count as one element; {3, 2} gives 6 and any zero size
    // gives 0.
    int count = 1;
    for (int size : shape)
        count *= size;
    return count;
}

XTensor* NewCaseTensor(const Shape& shape, TENSOR_DATA_TYPE dataType)
{
    return NewTensor((int)shape.size(), shape.data(), dataType, 1.0F, -1, NULL);
}

XTensor* NewCaseTensor(const Shape& shape, const void* values, TENSOR_DATA_TYPE dataType)
{
    XTensor* tensor = NewCaseTensor(shape, dataType);
    // The element count comes from the tensor, so a values array shorter than the shape would be
    // read past its end.
    tensor->SetData(values, tensor->unitNum, 0);
    return tensor;
}

bool Matches(XTensor& tensor, const void* answer, Comparison comparison)
{
    if (comparison.exact)
        return tensor.CheckData(answer, tensor.unitNum, 0);
    return tensor.CheckData(answer, tensor.unitNum, comparison.tolerance, 0);
}

bool CheckUnaryForms(const Shape& shape, const float* input, const float* answer, bool zeroOutput,
                     Comparison comparison, const UnaryForms& forms)
{
    XTensor* a = NewCaseTensor(shape, input);
    XTensor* b = NewCaseTensor(shape);
    // The in-place form gets its own copy because the graph form still has to read a unchanged
    // afterwards.
    XTensor* me = NewCaseTensor(shape, input);
    XTensor result;

    // Without zeroing, b starts with unset data, so the form has to write every entry itself to
    // match.
    if (zeroOutput)
        b->SetZeroAll();
    // A mismatch skips the later comparisons but not the later forms, which still run.
    bool ok = true;
    if (forms.into) {
        forms.into(a, b);
        ok = ok && Matches(*b, answer, comparison);
    }
    if (forms.inPlace) {
        forms.inPlace(me);
        ok = ok && Matches(*me, answer, comparison);
    }
    if (forms.graph) {
        result = forms.graph(*a);
        ok = ok && Matches(result, answer, comparison);
    }

    /* the inputs go while the result's edge still names them */
    delete a;
    delete b;
    delete me;
    return ok;
}

bool CheckBinaryForms(const Shape& aShape, const float* aValues, const Shape& bShape, const float* bValues,
                      const float* answer, bool zeroOutput, Comparison comparison, const BinaryForms& forms)
{
    XTensor* a = NewCaseTensor(aShape, aValues);
    XTensor* b = NewCaseTensor(bShape, bValues);
    // The output takes a's shape, so the answer needs as many values as a, whatever the shape of
    // b.
    XTensor* c = NewCaseTensor(aShape);
    XTensor* me = NewCaseTensor(aShape, aValues);
    XTensor result;

    if (zeroOutput)
        c->SetZeroAll();
    bool ok = true;
    if (forms.into) {
        forms.into(a, b, c);
        ok = ok && Matches(*c, answer, comparison);
    }
    if (forms.inPlace) {
        forms.inPlace(me, b);
        ok = ok && Matches(*me, answer, comparison);
    }
    if (forms.graph) {
        result = forms.graph(*a, *b);
        ok = ok && Matches(result, answer, comparison);
    }

    delete a;
    delete b;
    delete c;
    delete me;
    return ok;
}

XTensor* CaseItem(const XList& inputs, int k)
{
    // The cast is unchecked: the list must hold nothing but XTensor pointers.
    return static_cast<XTensor*>(inputs.GetItem(k));
}

bool CheckShapedForms(const std::vector<CaseInput>& inputs, bool zeroOutput, Comparison comparison,
                      const std::vector<ShapedForms>& results)
{
    /* the local tensors outlive the heap tensors, whose edges they keep */
    std::vector<XTensor> locals(results.size());
    XList* list = new XList();
    for (const CaseInput& input : inputs)
        list->Add(NewCaseTensor(input.shape, input.values));
    std::vector<XTensor*> outputs;
    for (const ShapedForms& result : results) {
        // Outputs are made for all results before any form runs, so index i names the same case in
        // results, outputs and locals.
        outputs.push_back(NewCaseTensor(result.outShape));
        if (zeroOutput)
            outputs.back()->SetZeroAll();
    }

    bool ok = true;
    for (size_t i = 0; i < results.size() && ok; i++) {
        // This form is required: calling an empty std::function throws std::bad_function_call.
        // Only the graph form may be absent, and the loop ends at the first mismatch.
        results[i].into(*list, outputs[i]);
        ok = Matches(*outputs[i], results[i].answer, comparison);
        if (ok && results[i].graph) {
            locals[i] = results[i].graph(*list);
            ok = Matches(locals[i], results[i].answer, comparison);
        }
    }

    // The tensors are deleted before the list, since the list is the only way to reach them.
    for (int k = 0; k < list->count; k++)
        delete CaseItem(*list, k);
    delete list;
    for (XTensor* output : outputs)
        delete output;
    return ok;
}

} // namespace vek
