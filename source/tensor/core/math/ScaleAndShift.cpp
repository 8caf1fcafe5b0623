/*
 * Applies value * scale + shift to a float tensor in sparse or dense storage. _ScaleAndShift picks
 * the route: the sparse item walk, a BLAS call for pure scaling in place, or the shared dense
 * loop. The in-place and graph forms both go through it.
 */
#include "ScaleAndShift.h"

#include <cstring>

#include "../../XBLAS.h"
#include "../../XName.h"
#include "../XOperation.h"
#include "../arithmetic/ElementWiseKernel.h"

namespace vek {

/* sparse storage: an int count, then (int key, float value) items */
static void ScaleAndShiftSparse(const XTensor* a, XTensor* b, float scale, float shift)
{
    const char* as = static_cast<const char*>(a->data);
    char* bs = static_cast<char*>(b->data);
    int count;
    std::memcpy(&count, as, sizeof(int));
    const size_t itemSize = sizeof(int) + sizeof(float);
    // In place, the count and keys already stand where they belong, and memcpy must not be given
    // overlapping ranges.
    if (b != a) {
        std::memcpy(bs, as, sizeof(int));
        b->nonZeroNum = a->nonZeroNum;
    }
    // With 4-byte int and float, item 2 starts at byte 4 + 2 * 8 = 20 and its value at byte 24.
    for (int i = 0; i < count; i++) {
        const char* aItem = as + sizeof(int) + i * itemSize;
        char* bItem = bs + sizeof(int) + i * itemSize;
        float value;
        std::memcpy(&value, aItem + sizeof(int), sizeof(float));
        value = value * scale + shift;
        if (b != a)
            std::memcpy(bItem, aItem, sizeof(int));
        std::memcpy(bItem + sizeof(int), &value, sizeof(float));
    }
}

void _ScaleAndShift(const XTensor* a, XTensor* b, float scale, float shift)
{
    VEK_CHECK((a->dataType == DEFAULT_DTYPE), "The tensor is not in the default data type!");
    VEK_CHECK((XTensor::IsSameShaped(a, b)), "Input tensors should have the same type!");

    // This must come before the dense routes, which would treat the count and keys as floats.
    if (a->isSparse) {
        ScaleAndShiftSparse(a, b, scale, shift);
        return;
    }
    // cblas_sscal scales a single vector where it lies, hence the demand for b == a and no shift.
    if (shift == 0 && useBLAS && b == a) {
        cblas_sscal(b->unitNum, scale, static_cast<float*>(b->data), 1);
        return;
    }
    ScaleAndShiftLoop(static_cast<const float*>(a->data), static_cast<float*>(b->data), a->unitNum, scale,
                      shift);
}

void _ScaleAndShiftMe(XTensor* a, float scale, float shift)
{
    _ScaleAndShift(a, a, scale, shift);
}

XTensor ScaleAndShift(const XTensor& a, float scale, float shift)
{
    return GraphForm(
        a, [&](XTensor* b) { _ScaleAndShift(&a, b, scale, shift); }, M_SCALEANDSHIFT, {&a}, scale, shift);
}

} // namespace vek
