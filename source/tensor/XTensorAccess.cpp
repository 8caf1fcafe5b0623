/* Element access, sparse items, zeroing, random and ascending fills, counting and
 * the arithmetic operators of the tensor record. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "XTensor.h"
#include "XUtility.h"
#include "core/arithmetic/Div.h"
#include "core/arithmetic/Multiply.h"
#include "core/arithmetic/Sub.h"
#include "core/arithmetic/Sum.h"
#include "core/getandset/SetData.h"
#include "core/math/ScaleAndShift.h"

namespace vek {

/* The order and index checks of the element members. Each member writes its own
 * type check after them: the messages differ from member to member. */
#define CHECK_CELL_1D()                                                                                      \
    VEK_CHECK((order == 1), "Cannot get a 2d cell for a tensor whose order is not 2!");                      \
    VEK_CHECK((i >= 0 && i < dimSize[0]), "dimension 0 is out of range!")

// The macro takes ni and mi from the member that uses it, so the parameters there must carry these
// names. It expands to several statements, so it needs a block of its own and cannot be the body
// of an unbraced if. The order is tested first because dimSize[1] means something only for a
// tensor that has a second dimension.
#define CHECK_CELL_2D()                                                                                      \
    VEK_CHECK((order == 2), "Cannot get a 2d cell for a tensor whose order is not 2!");                      \
    VEK_CHECK((ni >= 0 && ni < dimSize[0]), "dimension 0 is out of range!");                                 \
    VEK_CHECK((mi >= 0 && mi < dimSize[1]), "dimension 1 is out of range!")

// Here d0, d1 and d2 come from the surrounding member.
#define CHECK_CELL_3D()                                                                                      \
    VEK_CHECK((order == 3), "Cannot get a 2d cell for a tensor whose order is not 2!");                      \
    VEK_CHECK((d0 >= 0 && d0 < dimSize[0]), "dimension 0 is out of range!");                                 \
    VEK_CHECK((d1 >= 0 && d1 < dimSize[1]), "dimension 1 is out of range!");                                 \
    VEK_CHECK((d2 >= 0 && d2 < dimSize[2]), "dimension 2 is out of range!")

/* the 3-D index checks of the setters, written without the outer parentheses */
#define CHECK_CELL_3D_INDICES()                                                                              \
    VEK_CHECK(d0 >= 0 && d0 < dimSize[0], "dimension 0 is out of range!");                                   \
    VEK_CHECK(d1 >= 0 && d1 < dimSize[1], "dimension 1 is out of range!");                                   \
    VEK_CHECK(d2 >= 0 && d2 < dimSize[2], "dimension 2 is out of range!")

// Makes the same tests as CHECK_CELL_3D, in the same order and with the same messages. Only the
// spelling of the conditions differs.
#define CHECK_CELL_3D_BARE()                                                                                 \
    VEK_CHECK(order == 3, "Cannot get a 2d cell for a tensor whose order is not 2!");                        \
    CHECK_CELL_3D_INDICES()

namespace {

/* the number of items a sparse tensor stores (the int at the start of its data) */
int StoredItemNum(const XTensor& t)
{
    // The count is fetched through ToCPUInt, so it works for data on a device too. A tensor
    // without data counts as zero items, which makes every index fail the check in the sparse
    // getters before an address is formed.
    return t.data != NULL ? ToCPUInt(t.devID, t.data) : 0;
}

/* the address of stored item i: (int key, float value) pairs after the count */
char* SparseItem(const XTensor& t, int i)
{
    // With 4-byte int and float an item takes 8 bytes, so item 2 starts at byte 4 + 2 * 8 = 20,
    // with its key there and its value at byte 24.
    return static_cast<char*>(t.data) + sizeof(int) + (size_t)i * (sizeof(int) + sizeof(float));
}

/* the state of GaussRand: the phase and the two uniforms of the current pair */
int gaussPhase = 0;
double gaussU = 0;
double gaussV = 0;

/* writes the values of draw() (one call per element, in element order) into a
 * float or double tensor through SetData */
template <typename Draw>
void FillByDraws(XTensor* t, Draw draw)
{
    // One draw is made per element, so a fill advances the random sequence by exactly unitNum
    // draws whatever the element type.
    const int num = t->unitNum;
    if (t->dataType == X_FLOAT) {
        std::vector<float> values((size_t)num);
        for (int i = 0; i < num; i++)
            values[(size_t)i] = (float)draw();
        // The values are staged in host memory and handed over in one call, so the fill itself
        // never dereferences the tensor's data, which may be on a device.
        t->SetData(values.data(), num, 0);
    }
    else {
        // Any type other than X_FLOAT lands here and is filled as double, so callers must have
        // rejected the remaining types before.
        std::vector<double> values((size_t)num);
        for (int i = 0; i < num; i++)
            values[(size_t)i] = draw();
        t->SetData(values.data(), num, 0);
    }
}

} // namespace

/* ---- locating elements -------------------------------------------------------- */

int XTensor::GetOffset2D(int row, int col) const
{
    VEK_CHECK(order == 2, "Cannot get a 2d cell for a tensor whose order is not 2!");
    VEK_CHECK(row >= 0 && row < dimSize[0], "dimension 0 is out of range!");
    VEK_CHECK(col >= 0 && col < dimSize[1], "dimension 1 is out of range!");
    // Rows lie one after another: in a 2 x 3 tensor, row 1 and column 2 give 1 * 3 + 2 = 5. The
    // result counts elements, not bytes.
    return row * dimSize[1] + col;
}

int XTensor::GetOffset3D(int d0, int d1, int d2) const
{
    VEK_CHECK(order == 3, "Cannot get a 3d cell for a tensor whose order is not 2!");
    CHECK_CELL_3D_INDICES();
    // The last index runs fastest. For sizes 2, 3, 4 the cell (1, 2, 3) is (1 * 3 + 2) * 4 + 3 =
    // 23, the last of the 24 elements.
    return (d0 * dimSize[1] + d1) * dimSize[2] + d2;
}

int XTensor::GetKeyInSparse(int i) const
{
    VEK_CHECK((isSparse), "A sparse tensor is required!");
    VEK_CHECK((i >= 0 && i < unitNum), "Index is out of range!");
    // unitNum bounds the index by the tensor's full size, but only the first StoredItemNum items
    // hold pairs, so this second bound is the one that keeps the read inside the list.
    VEK_CHECK((i < StoredItemNum(*this)), "Index is out of range!");
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    return ToCPUInt(devID, SparseItem(*this, i));
}

// Finds the item as GetKeyInSparse does and reads the float that follows the key. The index i is
// the position in the item list, not the element's place in the tensor; that place is the key.
float XTensor::GetInSparse(int i) const
{
    VEK_CHECK((isSparse), "A sparse tensor is required!");
    VEK_CHECK((i >= 0 && i < unitNum), "Index is out of range!");
    VEK_CHECK((i < StoredItemNum(*this)), "Index is out of range!");
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    return ToCPU(devID, SparseItem(*this, i) + sizeof(int));
}

/* ---- element getters and setters ---------------------------------------------- */

float XTensor::Get(const int* index, int size) const
{
    // No order or range test is made here: index and size go to GetCell as they are. The type is
    // tested before the cell is read, because ToCPU takes its bytes as a float.
    void* cell = GetCell(index, size);
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    return ToCPU(devID, cell);
}

float XTensor::Get1D(int i) const
{
    CHECK_CELL_1D();
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    const int index[1] = {i};
    return ToCPU(devID, GetCell(index, 1));
}

float XTensor::Get2D(int ni, int mi) const
{
    CHECK_CELL_2D();
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    const int index[2] = {ni, mi};
    return ToCPU(devID, GetCell(index, 2));
}

float XTensor::Get3D(int d0, int d1, int d2) const
{
    CHECK_CELL_3D();
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    const int index[3] = {d0, d1, d2};
    return ToCPU(devID, GetCell(index, 3));
}

// The int getters do not convert: they demand X_INT, since ToCPUInt reads the cell's bytes as an
// int and the bits of a float would come out as an unrelated number.
int XTensor::Get1DInt(int i) const
{
    CHECK_CELL_1D();
    VEK_CHECK((dataType == X_INT), "The tensor is not in int type.");
    const int index[1] = {i};
    return ToCPUInt(devID, GetCell(index, 1));
}

int XTensor::Get2DInt(int ni, int mi) const
{
    CHECK_CELL_2D();
    VEK_CHECK((dataType == X_INT), "The tensor is not in default type.");
    const int index[2] = {ni, mi};
    return ToCPUInt(devID, GetCell(index, 2));
}

int XTensor::Get3DInt(int d0, int d1, int d2) const
{
    CHECK_CELL_3D();
    VEK_CHECK((dataType == X_INT), "The tensor is not in default type.");
    const int index[3] = {d0, d1, d2};
    return ToCPUInt(devID, GetCell(index, 3));
}

// The setters mirror the getters: find the cell, check that the type matches the value's, then
// write. The result is whatever SetToDevice returns.
bool XTensor::Set(float value, const int* index, int size)
{
    void* cell = GetCell(index, size);
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    return SetToDevice(devID, cell, value);
}

bool XTensor::Set1D(float value, int i)
{
    CHECK_CELL_1D();
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    const int index[1] = {i};
    return SetToDevice(devID, GetCell(index, 1), value);
}

bool XTensor::Set2D(float value, int ni, int mi)
{
    CHECK_CELL_2D();
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    const int index[2] = {ni, mi};
    return SetToDevice(devID, GetCell(index, 2), value);
}

bool XTensor::Set3D(float value, int d0, int d1, int d2)
{
    CHECK_CELL_3D_BARE();
    VEK_CHECK(dataType == DEFAULT_DTYPE, "The tensor is not in default type.");
    const int index[3] = {d0, d1, d2};
    return SetToDevice(devID, GetCell(index, 3), value);
}

bool XTensor::SetInt(int value, const int* index, int size)
{
    void* cell = GetCell(index, size);
    VEK_CHECK((dataType == X_INT), "The tensor is not in integer type.");
    return SetToDeviceInt(devID, cell, value);
}

bool XTensor::Set1DInt(int value, int i)
{
    CHECK_CELL_1D();
    VEK_CHECK((dataType == X_INT), "The tensor is not in integer type.");
    const int index[1] = {i};
    return SetToDeviceInt(devID, GetCell(index, 1), value);
}

bool XTensor::Set2DInt(int value, int ni, int mi)
{
    CHECK_CELL_2D();
    VEK_CHECK((dataType == X_INT), "The tensor is not in integer type.");
    const int index[2] = {ni, mi};
    return SetToDeviceInt(devID, GetCell(index, 2), value);
}

bool XTensor::Set3DInt(int value, int d0, int d1, int d2)
{
    CHECK_CELL_3D_BARE();
    VEK_CHECK((dataType == X_INT), "The tensor is not in integer type.");
    const int index[3] = {d0, d1, d2};
    return SetToDeviceInt(devID, GetCell(index, 3), value);
}

// Adds value to one cell in place. Host data is updated directly; device data needs a read
// followed by a write.
bool XTensor::Add2D(float value, int ni, int mi)
{
    /* dimSize[1] of a tensor of a lower order is a stale or zero size: the column
     * bound then means nothing and the offset could leave the data */
    VEK_CHECK((order >= 2), "the column index is out of range!");
    VEK_CHECK((ni >= 0 && ni < dimSize[0]), "the row index is out of range!");
    VEK_CHECK((mi >= 0 && mi < dimSize[1]), "the column index is out of range!");
    VEK_CHECK((dataType == DEFAULT_DTYPE), "The tensor is not in default type.");
    VEK_CHECK((isSparse == false), "TODO!");

    if (devID < 0) {
        float* p = static_cast<float*>(data);
        VEK_CHECK((p != NULL), "No data array is found!");
        // The row is widened to size_t first, so the offset is not computed in int.
        p[(size_t)ni * dimSize[1] + mi] += value;
        return true;
    }
    const int index[2] = {ni, mi};
    // The sum is formed on the host from a value read back, so the update is two separate
    // transfers and not one atomic step.
    return SetToDevice(devID, GetCell(index, 2), Get2D(ni, mi) + value);
}

/* ---- filling ------------------------------------------------------------------ */

void XTensor::SetZeroAll(XStream* stream)
{
    if (data == NULL)
        return;
    if (isSparse) {
        // Emptying the list is enough for a sparse tensor: the old pairs may stay in memory,
        // because the sparse getters accept no index at or above the stored count.
        if (devID < 0)
            ResetSparseCount();
        // GetNonzeroSize returns this field for a sparse tensor without looking at the items, so
        // it has to be cleared along with them.
        nonZeroNum = 0;
    }
    else if (devID < 0) {
        // Zero bytes are the value 0 for ints and for IEEE floats and doubles alike, so no split
        // by type is needed.
        std::memset(data, 0, (size_t)unitNum * unitSize);
    }
}

void XTensor::SetDataRand(float lower, float upper)
{
    // Without data the call returns before the type check and consumes no random numbers.
    if (data == NULL)
        return;
    if (dataType != X_FLOAT && dataType != X_DOUBLE)
        VEK_FAIL("Data type must be X_FLOAT or X_Double!");
    const float range = upper - lower;
    // Scales rand() by 2^-31 and adds lower with a single rounding. With lower = -1 and upper = 1
    // the range is 2, and a rand() of 2^30 gives 2^30 * 2 * 2^-31 - 1 = 0. The draw is a float, so
    // a double tensor also receives values of float precision.
    FillByDraws(this, [range, lower] { return std::fmaf((float)rand() * range, 0x1p-31F, lower); });
}

void XTensor::SetDataRandn(float mean, float standardDeviation)
{
    if (data == NULL)
        return;
    if (dataType != X_FLOAT && dataType != X_DOUBLE)
        VEK_FAIL("Data type must be X_FLOAT or X_Double!");
    FillByDraws(this, [mean, standardDeviation] { return GaussRand(mean, standardDeviation); });
}

// Makes normal values by the Box-Muller method, two from each pair of uniforms: the first call
// draws the pair and returns the sine half, the next returns the cosine half without calling
// rand(). The state is shared by all callers, so an odd number of draws leaves a half for whoever
// comes next, and reseeding rand() alone does not discard it.
double GaussRand(float mean, float standardDeviation)
{
    double z;
    if (gaussPhase == 0) {
        /* (rand() + 1) * 2^-31 lies in (0, 1], so the logarithm is finite */
        gaussU = ((double)rand() + 1.0) * 0x1p-31;
        // Drawn as a statement of its own after gaussU, which fixes the order of the two rand()
        // calls and keeps a seeded sequence repeatable.
        gaussV = ((double)rand() + 1.0) * 0x1p-31;
        z = std::sqrt(-2.0 * std::log(gaussU)) * std::sin(6.283185308 * gaussV);
    }
    else {
        z = std::sqrt(-2.0 * std::log(gaussU)) * std::cos(6.283185308 * gaussV);
    }
    // gaussU and gaussV must stay untouched until the phase is back at 0, as the second half is
    // computed from them again.
    gaussPhase = 1 - gaussPhase;
    // Mean and deviation are applied after the pair is used, so the two halves may serve callers
    // with different parameters.
    return std::fma((double)standardDeviation, z, (double)mean);
}

// Gives each element its own index along dim. For sizes 2, 3, 2 and dim = 1, stride is 2, count is
// 3 and blocks is 12 / 6 = 2, so the data becomes 0 0 1 1 2 2 0 0 1 1 2 2.
void XTensor::SetAscendingOrder(int dim)
{
    VEK_CHECK((dim >= 0 && dim < order), "Wrong dimension specified!");
    VEK_CHECK((dataType == X_INT), "TODO!");
    if (devID >= 0)
        VEK_FAIL("Plesae specify USE_CUDA and recompile the code!");
    /* a sparse item list has no room for unitNum ints */
    VEK_CHECK((!isSparse), "TODO!");
    if (data == NULL)
        return;

    // The number of elements between neighbours along dim: the product of the later sizes, and 1
    // for the last dimension.
    int stride = 1;
    for (int i = dim + 1; i < order; i++)
        stride *= dimSize[i];
    const int count = dimSize[dim];
    // A dimension of size 0 would make the divisor 0; it yields no blocks instead.
    const int blocks = count * stride > 0 ? unitNum / (count * stride) : 0;
    int* d = static_cast<int*>(data);
    for (int b = 0; b < blocks; b++) {
        for (int j = 0; j < count; j++)
            std::fill(d + ((size_t)b * count + j) * stride, d + ((size_t)b * count + j + 1) * stride, j);
    }
}

void XTensor::SetDataBatched(unsigned long long* offsets, float value, int num)
{
    // The count is cast to an unsigned type below, where -1 would turn into 2^64 - 1 elements.
    VEK_CHECK((num >= 0), "Illegal size!");
    _SetDataWithOffset(this, offsets, value, (unsigned long long)num);
}

void XTensor::SetDataBatchedWithValues(unsigned long long* offsets, void* values, int num)
{
    VEK_CHECK((num >= 0), "Illegal size!");
    _SetDataWithOffsetAndValue(this, offsets, values, (unsigned long long)num);
}

/* ---- checking ------------------------------------------------------------------- */

int XTensor::GetNonzeroSize() const
{
    // A sparse tensor answers from its kept count, whatever its device or type; the limits below
    // apply to the dense scan only.
    if (isSparse)
        return nonZeroNum;
    if (verboseLevel > 0)
        fprintf(stderr, "WARNING! Counting non-zero elements in a dense tensor might be slow!\n");
    VEK_CHECK(devID < 0, "TODO");
    if (dataType != DEFAULT_DTYPE)
        VEK_FAIL("TODO!");
    if (data == NULL)
        return 0;
    // Elements are compared by value, so -0.0 is equal to 0 and is not counted.
    const float* d = static_cast<const float*>(data);
    int count = 0;
    for (int i = 0; i < unitNum; i++) {
        /* a NaN is not equal to 0 and counts */
        if (d[i] != 0.0F)
            count++;
    }
    return count;
}

/* ---- operators ------------------------------------------------------------------ */

XTensor XTensor::operator+(const XTensor& tensor) const
{
    return Sum(*this, tensor, 1.0F);
}

XTensor XTensor::operator-(const XTensor& tensor) const
{
    return Sub(*this, tensor, 1.0F);
}

XTensor XTensor::operator*(const XTensor& tensor) const
{
    return Multiply(*this, tensor, 0.0F, 0);
}

XTensor XTensor::operator/(const XTensor& tensor) const
{
    return Div(*this, tensor, 0.0F, 0);
}

XTensor XTensor::operator+(float shift) const
{
    return ScaleAndShift(*this, 1.0F, shift);
}

XTensor XTensor::operator-(float shift) const
{
    // Subtraction is a shift by the negated number: t - 3 makes the same call as t.Lin(1, -3).
    return ScaleAndShift(*this, 1.0F, -shift);
}

XTensor XTensor::operator*(float scale) const
{
    return ScaleAndShift(*this, scale, 0.0F);
}

XTensor XTensor::operator/(float scale) const
{
    // Multiplies by the float reciprocal. Dividing by 4 uses exactly 0.25, but 1/3 is already
    // rounded, so the last digit may differ from a true division by 3.
    return ScaleAndShift(*this, 1.0F / scale, 0.0F);
}

// The general form of the four operators that take a number; each of them fixes scale at 1 or
// shift at 0.
XTensor XTensor::Lin(float scale, float shift) const
{
    return ScaleAndShift(*this, scale, shift);
}

#undef CHECK_CELL_1D
#undef CHECK_CELL_2D
#undef CHECK_CELL_3D
#undef CHECK_CELL_3D_INDICES
#undef CHECK_CELL_3D_BARE

} // namespace vek
