/* The construction pattern of the self-test cases of the matrix products: two inputs, an output
 * zeroed before the output-taking form writes it, and the graph-recording form when the operation
 * has one (a product has no in-place form), each result compared byte for byte with its answer. */
#ifndef PLOVIK_TPRODUCTCASE_H
#define PLOVIK_TPRODUCTCASE_H

#include <functional>

#include "TCase.h"

namespace vek {

/* the 2-D product of the first cases of the product groups: a 2 x 3 (or its transpose, stored
   3 x 2) times b 3 x 2 */
constexpr float kProductA[6] = {1, 2, 3, -4, 5, 6};
constexpr float kProductATransposed[6] = {1, -4, 2, 5, 3, 6};
constexpr float kProductB[6] = {0, -1, 1, 2, 2, 1};
constexpr float kProductAnswer[4] = {8, 6, 17, 20};

/* the forms of a product; an absent graph form is skipped */
struct ProductForms {
    std::function<void(const XTensor*, const XTensor*, XTensor*)> into;
    std::function<XTensor(const XTensor&, const XTensor&)> graph;
};

/* Makes a and b from their values and a zeroed output of cShape; runs the output-taking form into
   the output and the graph form assigned to a local tensor; compares the output and then the local
   tensor exactly with the answer. The heap tensors are deleted while the local tensor's edge still
   names them. */
bool CheckProductForms(const Shape& aShape, const float* a, const Shape& bShape, const float* b,
                       const Shape& cShape, const float* answer, const ProductForms& forms);

/* the 2-D product of kProductA (X_NOT_TRANSPOSED) or kProductATransposed (X_TRANSPOSED) times
   kProductB by the output-taking form only */
bool CheckSmallProduct(
    MATRIX_TRANS_TYPE transposedA,
    const std::function<void(const XTensor*, MATRIX_TRANS_TYPE, const XTensor*, XTensor*)>& into);

} // namespace vek

#endif
