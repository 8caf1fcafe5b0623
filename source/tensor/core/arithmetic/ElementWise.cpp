/*
 * Finds the dimension of a along which b runs by matching sizes from the trailing end.
 */
#include "ElementWise.h"

namespace vek {

int FindDimIndex(const XTensor& a, const XTensor& b)
{
    if (a.order < b.order || XTensor::IsSameShaped(&a, &b) || b.order <= 0)
        return -1;

    int hits = 0;
    int dim = -1;
    for (int k = 0; k < b.order; k++) {
        const int bSize = b.dimSize[b.order - 1 - k];
        if (bSize == 1)
            continue;
        if (bSize == a.dimSize[a.order - 1 - k]) {
            hits++;
            dim = a.order - 1 - k;
        }
    }
    // With a of 2x3x4, b of 3x1 gives 1, but 3x4 matches twice and gives -1.
    return hits == 1 ? dim : -1;
}

} // namespace vek
