/* Split: one dimension of a tensor cut into equal pieces, stacked as a new leading
 * dimension or written into a list of tensors. */
#ifndef PLOVIK_SPLIT_H
#define PLOVIK_SPLIT_H

#include "../../XList.h"
#include "../../XTensor.h"

namespace vek {

/* t (order s.order + 1, sizes (splitNum, s's sizes with dimension whereToSplit divided
   by splitNum)) = s with dimension whereToSplit cut into splitNum runs of consecutive
   indices, run k as t's k-th entry of dimension 0 */
void _Split(const XTensor* s, XTensor* t, int whereToSplit, int splitNum);

/* the list's tensor k (big's order, dimension whereToSplit divided by splitNum) = run k
   of big's dimension whereToSplit */
void _Split(const XTensor* big, XList* smalls, int whereToSplit, int splitNum);

/* a new temporary tensor split, recorded as S_SPLIT with whereToSplit and splitNum */
XTensor Split(const XTensor& s, int whereToSplit, int splitNum);

/* the list split into the caller's tensors; each piece i gets its own edge, S_SPLIT_LIST
   from big with whereToSplit and i. The pieces are not marked temporary. */
void Split(const XTensor& big, XList& smalls, int whereToSplit, int splitNum);

} // namespace vek

#endif
