/* Value copies between tensors. */
#ifndef PLOVIK_COPYVALUES_H
#define PLOVIK_COPYVALUES_H

#include "../../XTensor.h"

namespace vek {

class XStream;

/* copies all values of s into t: dense to dense as bytes (types of equal unit size
 * are copied bit for bit), sparse to sparse with the item list (t takes s's
 * shape); nothing when neither has elements; the stream is not used on the CPU */
void _CopyValues(const XTensor* s, XTensor* t, XStream* stream = NULL);

/* copies the sLen units from unit sBeg of s to unit tBeg of t as bytes; dense tensors
 * of equal unit size, both segments inside their tensors */
void _CopyValues(const XTensor* s, int sBeg, int sLen, XTensor* t, int tBeg, XStream* stream = NULL);

/* graph form: a new tensor made from s as reference holding s's values; edge
 * M_COPYVALUES with the single tail s and no parameters */
XTensor CopyValues(const XTensor& s, XStream* stream = NULL);

} // namespace vek

#endif
