/* The construction pattern of the self-test cases: tensors made dense on the CPU without a pool,
 * filled from literal arrays, an operation run in its output-taking, in-place and graph-recording
 * forms, and every result compared with one answer (byte for byte, or within a tolerance). */
#ifndef PLOVIK_TCASE_H
#define PLOVIK_TCASE_H

#include <functional>
#include <vector>

#include "../tensor/XList.h"
#include "../tensor/XTensor.h"

namespace vek {

/* how a result is compared with its answer: byte for byte, or within an absolute tolerance */
struct Comparison {
    bool exact;
    float tolerance;
};

constexpr Comparison EXACTLY = {true, 0.0F};

constexpr Comparison Within(float tolerance)
{
    return {false, tolerance};
}

/* sizes of a shape, outermost first */
using Shape = std::vector<int>;

/* the number of elements of a shape */
int UnitCount(const Shape& shape);

/* a new heap tensor of the shape: dense, on the CPU, without a pool, its data not set */
XTensor* NewCaseTensor(const Shape& shape, TENSOR_DATA_TYPE dataType = X_FLOAT);

/* the same, filled from the array (as many elements as the shape holds) */
XTensor* NewCaseTensor(const Shape& shape, const void* values, TENSOR_DATA_TYPE dataType = X_FLOAT);

/* the whole tensor equals the answer array as the comparison says */
bool Matches(XTensor& tensor, const void* answer, Comparison comparison);

/* the forms of an operation with one input; an absent form is skipped */
struct UnaryForms {
    std::function<void(const XTensor*, XTensor*)> into;
    std::function<void(XTensor*)> inPlace;
    std::function<XTensor(const XTensor&)> graph;
};

/* Runs the forms of a one-input operation on a tensor of the shape holding the input values:
   into an output tensor (zeroed first when zeroOutput), in place on a copy of the input, and
   the graph form assigned to a local tensor; compares the three results in that order. */
bool CheckUnaryForms(const Shape& shape, const float* input, const float* answer, bool zeroOutput,
                     Comparison comparison, const UnaryForms& forms);

/* the forms of an operation with two inputs; an absent form is skipped */
struct BinaryForms {
    std::function<void(const XTensor*, const XTensor*, XTensor*)> into;
    std::function<void(XTensor*, const XTensor*)> inPlace;
    std::function<XTensor(const XTensor&, const XTensor&)> graph;
};

/* The same for an operation of a (shape aShape) and b (shape bShape) whose result is shaped
   like a; the in-place form works on a copy of a. */
bool CheckBinaryForms(const Shape& aShape, const float* a, const Shape& bShape, const float* b,
                      const float* answer, bool zeroOutput, Comparison comparison, const BinaryForms& forms);

/* one input of a case: its shape and its values */
struct CaseInput {
    Shape shape;
    const float* values;
};

/* input k of a case's list of inputs */
XTensor* CaseItem(const XList& inputs, int k);

/* One result of an operation whose result has a shape of its own: the output-taking form
   into an output tensor of outShape, and the graph-recording form (absent: skipped), both
   compared with the answer. The forms read the inputs from the case's list. */
struct ShapedForms {
    Shape outShape;
    const float* answer;
    std::function<void(const XList&, XTensor*)> into;
    std::function<XTensor(const XList&)> graph;
};

/* Makes the inputs (in a list made on the heap), then for each result in order makes its
   output tensor (zeroed first when zeroOutput), runs the output-taking form and the graph
   form assigned to a local tensor, and compares the output and then the local tensor. */
bool CheckShapedForms(const std::vector<CaseInput>& inputs, bool zeroOutput, Comparison comparison,
                      const std::vector<ShapedForms>& results);

} // namespace vek

#endif
