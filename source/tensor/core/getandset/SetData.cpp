/*
 * Writes constants, random draws, triangular masks, ranges, slices and scattered values into
 * tensors that already exist. The constant fills meet in _SetDataFixed, which picks the element
 * type, and both offset writers share WriteAtOffsets. Loops that write here first pass
 * HasDenseData, directly or through a helper, so a sparse tensor stops and one without data is
 * left alone. The device test comes before that, so a device tensor never reaches a host loop.
 * Uniform draws made here use the shared rand() sequence, so their values depend on the seed and
 * on earlier draws.
 */
#include "SetData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vek {

namespace {

/* the fills address unitNum dense elements, which a sparse tensor's item list
 * does not hold; false when there is no data to write */
bool HasDenseData(const XTensor* tensor)
{
    VEK_CHECK((!tensor->isSparse), "TODO!");
    return tensor->data != NULL;
}

// T must be the tensor's real element type, since the data pointer is cast without a check;
// _SetDataFixed makes that choice.
template <typename T>
void FillWith(const XTensor* tensor, T value)
{
    T* d = static_cast<T*>(tensor->data);
    std::fill(d, d + tensor->unitNum, value);
}

/* element offsets[i] = valueOf(i) for i < num, each offset checked before its write */
template <typename T, typename ValueOf>
void WriteAtOffsets(XTensor* tensor, const unsigned long long* offsets, unsigned long long num,
                    ValueOf valueOf)
{
    // The checks run element by element, so when an offset is out of range the writes before it
    // have already been made. If an offset occurs twice, the later value stays.
    if (!HasDenseData(tensor))
        return;
    T* d = static_cast<T*>(tensor->data);
    const unsigned long long unitNum = (unsigned long long)tensor->unitNum;
    for (unsigned long long i = 0; i < num; i++) {
        VEK_CHECK((offsets[i] < unitNum), "Offset is out of range!");
        d[offsets[i]] = valueOf(i);
    }
}

/* the product of the sizes after dimension dim */
int StrideAfter(const XTensor* tensor, int dim)
{
    // The empty product is 1, so the last dimension has stride 1; for sizes 2 x 4 x 3, dimension 0
    // has stride 12 and dimension 1 has stride 3.
    int stride = 1;
    for (int i = dim + 1; i < tensor->order; i++)
        stride *= tensor->dimSize[i];
    return stride;
}

} // namespace

/* ---- fixed values ---------------------------------------------------------------- */

void _SetDataFixed(XTensor* tensor, void* valuePointer)
{
    // valuePointer must point to a value of the tensor's own type, because it is cast by that type
    // alone. The type is tested before the device, so an unsupported type stops even for a device
    // tensor.
    const TENSOR_DATA_TYPE type = tensor->dataType;
    if (type != X_INT && type != X_FLOAT && type != X_DOUBLE)
        VEK_FAIL("TODO");
    if (tensor->devID >= 0)
        return;
    if (!HasDenseData(tensor))
        return;
    if (type == X_INT)
        FillWith(tensor, *static_cast<const int*>(valuePointer));
    else if (type == X_FLOAT)
        FillWith(tensor, *static_cast<const float*>(valuePointer));
    else
        FillWith(tensor, *static_cast<const double*>(valuePointer));
}

void SetDataFixed(XTensor& tensor, float value)
{
    /* the value converted to the tensor's type, so that no more bytes are read
     * than the float holds */
    if (tensor.dataType == X_INT) {
        // The upper bound is exclusive because 2147483648 is exact as a float but one more than
        // the largest int. NaN fails both comparisons and stops here too. The conversion below
        // drops the fraction, so 2.7 fills with 2 and -2.7 with -2.
        VEK_CHECK((value >= -2147483648.0F && value < 2147483648.0F), "The value does not fit the int type!");
        int v = (int)value;
        _SetDataFixed(&tensor, &v);
    }
    else if (tensor.dataType == X_DOUBLE) {
        double v = value;
        _SetDataFixed(&tensor, &v);
    }
    else {
        _SetDataFixed(&tensor, &value);
    }
}

void _SetDataFixedInt(XTensor* tensor, int value)
{
    VEK_CHECK(tensor->dataType == X_INT, "the tensor must be in X_INT!");
    // Zero does not pass through _SetDataFixed, so the device return and the sparse check there
    // apply to non-zero values only.
    if (value == 0)
        tensor->SetZeroAll();
    else
        _SetDataFixed(tensor, &value);
}

void _SetDataFixedFloat(XTensor* tensor, float value)
{
    VEK_CHECK(tensor->dataType == X_FLOAT, "the tensor must be in X_FLOAT!");
    // Negative zero compares equal to 0 and also takes the SetZeroAll path.
    if (value == 0)
        tensor->SetZeroAll();
    else
        _SetDataFixed(tensor, &value);
}

void _SetDataFixedDouble(XTensor* tensor, double value)
{
    VEK_CHECK(tensor->dataType == X_DOUBLE, "the tensor must be in X_DOUBLE!");
    if (value == 0)
        tensor->SetZeroAll();
    else
        _SetDataFixed(tensor, &value);
}

/* ---- random values ----------------------------------------------------------------- */

void _SetDataRand(const XTensor* tensor, float lower, float upper)
{
    VEK_CHECK(upper > lower, "the high value must be greater than low value!");
    if (tensor == NULL || tensor->devID >= 0)
        return;
    if (tensor->dataType != X_FLOAT && tensor->dataType != X_DOUBLE)
        VEK_FAIL("TODO");
    if (!HasDenseData(tensor))
        return;

    if (tensor->dataType == X_FLOAT) {
        float* d = static_cast<float*>(tensor->data);
        const float range = upper - lower;
        for (int i = 0; i < tensor->unitNum; i++) {
            // The int is rounded to float before scaling, so a draw close to 2^31 can round up to
            // 2^31 and give r = 1. The result can therefore reach upper, not just approach it.
            const float r = (float)rand() * 0x1p-31F;
            d[i] = r * range + lower;
        }
    }
    else {
        double* d = static_cast<double*>(tensor->data);
        const double range = (double)upper - (double)lower;
        for (int i = 0; i < tensor->unitNum; i++) {
            // Dividing by 2^31 - 1 maps that draw to exactly 1, so upper is reachable here as
            // well.
            const double r = (double)rand() / 2147483647.0;
            d[i] = r * range + (double)lower;
        }
    }
}

// The threshold p is compared with the drawn value, not with a probability, so its meaning depends
// on lower and upper. With bounds 0 and 1 and p = 0.3, about 70 percent of the elements become
// value; with bounds -1 and 1 it is about 65 percent.
void _SetDataRandP(const XTensor* tensor, float lower, float upper, float p, float value)
{
    VEK_CHECK(tensor->dataType == DEFAULT_DTYPE, "TODO");
    if (tensor->devID >= 0)
        VEK_FAIL("Please recompile the code by specifying USE_CUDA");
    _SetDataRand(tensor, lower, upper);
    // _SetDataRand returns quietly when there is no data, so the pointer must be tested again
    // before the second pass.
    if (tensor->data == NULL)
        return;
    float* d = static_cast<float*>(tensor->data);
    for (int i = 0; i < tensor->unitNum; i++)
        d[i] = d[i] >= p ? value : 0.0F;
}

void _SetDataRandN(XTensor* tensor, float mean, float standardDeviation)
{
    tensor->SetDataRandn(mean, standardDeviation);
}

void _SetDataFanInOut(XTensor* tensor, float gain)
{
    VEK_CHECK(tensor->dataType == X_FLOAT, "the tensor must be in X_FLOAT!");
    VEK_CHECK(tensor->order >= 2, "the tensor dimension must be no less than 2!");

    /* the trailing sizes are added, not multiplied; 64 bits so that no product overflows */
    long long fanIn = tensor->dimSize[0];
    long long fanOut = tensor->dimSize[1];
    if (tensor->order > 2) {
        long long s = 0;
        for (int i = 2; i < tensor->order; i++)
            s += tensor->dimSize[i];
        fanIn *= s;
        fanOut *= s;
    }
    // A uniform distribution on [-bound, bound] has standard deviation bound / sqrt(3), hence the
    // last factor of bound. For sizes 8 x 4 x 3 x 3 the trailing sum is 6, fanIn is 48 and fanOut
    // is 24; the deviation is sqrt(2 / 72), about 0.167, and with gain 1 the bound is about 0.289.
    const double deviation = std::sqrt(2.0 / (double)(fanIn + fanOut));
    const float bound = (float)deviation * gain * 1.7320508F;
    tensor->SetDataRand(-bound, bound);
}

/* ---- masks and ranges ------------------------------------------------------------- */

void _SetDataLowTri(XTensor* tensor, float value, int shift)
{
    VEK_CHECK(tensor->dataType == DEFAULT_DTYPE, "TODO!");
    const int n = tensor->order;
    VEK_CHECK(n >= 2, "The tensor must have a order no less than 2!");
    VEK_CHECK(tensor->GetDim(n - 1) == tensor->GetDim(n - 2),
              "The last two dimensions must be of the same size!");
    if (tensor->devID >= 0)
        return;
    if (!HasDenseData(tensor))
        return;

    // All leading dimensions are flattened into a count of s x s matrices, each of which gets the
    // same mask.
    const int s = tensor->GetDim(n - 1);
    const long long square = (long long)s * s;
    const long long matrixNum = tensor->unitNum / square;
    float* d = static_cast<float*>(tensor->data);
    for (long long m = 0; m < matrixNum; m++) {
        float* matrix = d + m * square;
        for (int i = 0; i < s; i++) {
            // Both triangles are written, so old contents do not survive. Shift 0 keeps the
            // diagonal, -1 drops it and 1 adds the diagonal above it. The comparison is in 64 bits
            // so that i + shift cannot overflow.
            for (int j = 0; j < s; j++)
                matrix[(long long)i * s + j] = (long long)j <= (long long)i + shift ? value : 0.0F;
        }
    }
}

void _SetDataDim(XTensor* tensor, int begin, int length, int dim, float value)
{
    /* 64-bit copies, so that beg + len cannot overflow */
    const long long beg = begin;
    const long long len = length;
    VEK_CHECK(tensor->dataType == DEFAULT_DTYPE, "TODO!");
    const int n = tensor->order;
    VEK_CHECK(dim < n && dim >= 0, "Illegal dimension!");
    VEK_CHECK(beg >= 0 && beg < tensor->GetDim(dim), "Illegal beginning position!");
    VEK_CHECK(beg + len >= 0 && beg + len < tensor->GetDim(dim), "Illegal length!");
    if (tensor->devID >= 0)
        return;
    if (!HasDenseData(tensor) || len <= 0)
        return;

    // For sizes 2 x 4 x 3 with dim 1, begin 1 and length 2, the stride is 3 and the block size 12.
    // Each of the two blocks gets one run of 6 elements, starting at elements 3 and 15.
    const long long stride = StrideAfter(tensor, dim);
    const long long blockSize = stride * tensor->dimSize[dim];
    const long long blockNum = tensor->unitNum / blockSize;
    float* d = static_cast<float*>(tensor->data);
    for (long long b = 0; b < blockNum; b++) {
        float* first = d + b * blockSize + beg * stride;
        std::fill(first, first + len * stride, value);
    }
}

void _SetDataIndexed(XTensor* source, XTensor* modify, int dim, int index)
{
    VEK_CHECK(source->dataType == DEFAULT_DTYPE, "TODO!");
    const int order = source->order;
    VEK_CHECK(dim >= 0 && dim < order, "Illegal dimension!");
    const int size = source->GetDim(dim);
    VEK_CHECK(index >= 0 && index < size, "Illegal index!");
    // Dimensions of modify from dim onward line up with the next one of source, because dim itself
    // is absent from modify.
    for (int i = 0; i < order - 1; i++) {
        if (i < dim)
            VEK_CHECK(modify->GetDim(i) == source->GetDim(i), "Illegal dimension!");
        else
            VEK_CHECK(modify->GetDim(i) == source->GetDim(i+1), "Illegal dimension!");
    }
    if (source->devID >= 0 && modify->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    if (source->devID >= 0 || modify->devID >= 0)
        VEK_FAIL("TODO!");

    const int stride = StrideAfter(source, dim);
    const int blockSize = stride * size;
    // A zero size in dim or after it makes blockSize 0; the guard avoids dividing by it and leaves
    // no blocks to copy.
    const int blockNum = blockSize > 0 ? source->unitNum / blockSize : 0;
    /* modify is read as blockNum x stride words of the source's width: it must hold them */
    VEK_CHECK((modify->unitSize == source->unitSize), "TODO!");
    VEK_CHECK((!modify->isSparse), "TODO!");
    VEK_CHECK(((long long)modify->unitNum >= (long long)blockNum * stride), "Illegal dimension!");
    if (!HasDenseData(source))
        return;
    VEK_CHECK((modify->data != NULL), "No data array is found!");

    char* s = static_cast<char*>(source->data);
    const char* m = static_cast<const char*>(modify->data);
    const size_t unit = (size_t)source->unitSize;
    // For a 2 x 4 x 3 source with dim 1 and index 2, modify is 2 x 3: its elements 0 to 2 go to
    // source elements 6 to 8, and 3 to 5 go to 18 to 20. The two data arrays must not overlap, as
    // memcpy requires.
    for (int b = 0; b < blockNum; b++) {
        std::memcpy(s + ((size_t)b * blockSize + (size_t)index * stride) * unit,
                    m + (size_t)b * stride * unit, (size_t)stride * unit);
    }
}

/* ---- values at element offsets ------------------------------------------------------ */

void _SetDataWithOffset(XTensor* tensor, unsigned long long* offsets, float value, unsigned long long num)
{
    VEK_CHECK(tensor->dataType == X_FLOAT, "Data type is incorrect!");
    if (tensor->devID >= 0)
        VEK_FAIL("Please recompile the code with USE_CUDA");
    WriteAtOffsets<float>(tensor, offsets, num, [value](unsigned long long) { return value; });
}

void _SetDataWithOffsetAndValue(XTensor* tensor, unsigned long long* offsets, void* values,
                                unsigned long long num)
{
    if (tensor->devID >= 0)
        VEK_FAIL("Please recompile the code with USE_CUDA");
    if (tensor->dataType != X_INT && tensor->dataType != X_FLOAT)
        VEK_FAIL("TO DO!!!");
    /* ints for an int tensor, floats for a float tensor: 4-byte items either way */
    const char* items = static_cast<const char*>(values);
    // Items are moved as bit patterns without numeric conversion, so values must already have the
    // tensor's type. Reading through memcpy puts no alignment demand on the values array.
    WriteAtOffsets<uint32_t>(tensor, offsets, num, [items](unsigned long long i) {
        uint32_t item;
        std::memcpy(&item, items + i * sizeof(item), sizeof(item));
        return item;
    });
}

} // namespace vek
