/* The construction pattern of the self-test cases of the reductions: one input reduced along a
 * dimension, in the output-taking and the graph-recording forms (a reduction has no in-place form),
 * each result compared byte for byte with its answer. */
#ifndef PLOVIK_TREDUCECASE_H
#define PLOVIK_TREDUCECASE_H

#include <functional>
#include <initializer_list>

#include "TCase.h"

namespace vek {

/* the input M of most reduction cases: 2 x 4 holding 0 to 7 in row-major order */
constexpr float kInputM[8] = {0, 1, 2, 3, 4, 5, 6, 7};

/* One reduction of a case's input. Its result is shaped outShape; operand, when given, holds the
   values of a second operand shaped like the result (a shift or a mean), which both forms receive
   (NULL without). The output is zeroed before the output-taking form writes it. */
struct Reduction {
    Shape outShape;
    const float* answer;
    const float* operand;
    std::function<void(const XTensor* input, const XTensor* operand, XTensor* output)> into;
    std::function<XTensor(const XTensor& input, const XTensor* operand)> graph;
};

/* Makes a tensor of the shape holding the input values and runs the reductions on it in the given
   order, each into its output and then in the graph form assigned to a local tensor; compares the
   output and then the local tensor of each with its answer exactly. The heap tensors are deleted
   while the local tensors' edges still name them. */
bool CheckReductions(const Shape& shape, const float* input, std::initializer_list<Reduction> reductions);

/* a reduction along dim, without a second operand, by an operation of the forms
   (input, output, dim) and (input, dim) */
Reduction PlainReduction(int dim, const Shape& outShape, const float* answer,
                         void (*into)(const XTensor*, XTensor*, int), XTensor (*graph)(const XTensor&, int));

} // namespace vek

#endif
