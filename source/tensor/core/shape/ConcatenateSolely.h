/* Concatenation of tensors whose sizes along the joining dimension differ. */
#ifndef PLOVIK_CONCATENATESOLELY_H
#define PLOVIK_CONCATENATESOLELY_H

#include "../../XList.h"
#include "../../XTensor.h"

namespace vek {

/* big = the list's tensors joined along dim in list order; every item has big's order
   and big's sizes except along dim, where the items' sizes add up to big's */
void _ConcatenateSolely(const XList* smalls, XTensor* big, int dim);

} // namespace vek

#endif
