/* Concatenation: tensors joined along one dimension, by the list merge when all of
 * them have one shape, else by the concatenation of differing sizes. */
#ifndef PLOVIK_CONCATENATE_H
#define PLOVIK_CONCATENATE_H

#include "../../XList.h"
#include "../../XTensor.h"

namespace vek {

/* big = the list's tensors joined along dim in list order: the list merge when every
   neighbouring pair is XTensor::IsSameShaped (or there is one item), otherwise
   _ConcatenateSolely */
void _Concatenate(const XList* smalls, XTensor* big, int dim);
/* the same for the two-item list (smallA, smallB) */
void _Concatenate(const XTensor* smallA, const XTensor* smallB, XTensor* big, int dim);

/* A new temporary concatenation. Equal shapes: item 0's sizes with dim multiplied by the
   count, recorded as S_MERGE_LIST with the items and dim; otherwise item 0's sizes with
   the items' sizes along dim added up, recorded as S_CONCATENATE with the items and dim. */
XTensor Concatenate(const XList& smalls, int dim);
XTensor Concatenate(const XTensor& smallA, const XTensor& smallB, int dim);

} // namespace vek

#endif
