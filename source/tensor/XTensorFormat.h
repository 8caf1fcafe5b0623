/* Reading the tensor text format without ending the process.
 *
 * XTensor::Read reports a fault of the text and stops; ReadTensorText is the same
 * reader handing the fault back instead, for callers that must go on (the fuzz
 * target of the reader). */
#ifndef PLOVIK_XTENSORFORMAT_H
#define PLOVIK_XTENSORFORMAT_H

#include <cstdio>

#include "XTensor.h"

namespace vek {

/* the check of the reader that failed: its condition text (NULL for an unconditional
 * stop), its line in XTensorFormat.cpp and its message */
struct XReadFailure {
    const char* condition;
    int line;
    const char* message;
};

/* XTensor::Read(file, label) on tensor; false with the failed check in failure. A
 * sparse or never shaped tensor may have been resized to the dump when the body fails. */
bool ReadTensorText(XTensor* tensor, FILE* file, const char* label, XReadFailure* failure);

} // namespace vek

#endif
