/*
 * Exercises tensors from their storage layout up to their ownership in the computation graph,
 * against values worked out by hand. The early groups cover shapes, element access, sparse items
 * and copies; the later ones build small graphs with g::Sum and g::Mul, which record inputs in
 * income and consumers in outgo. When a consumed tensor is destroyed or overwritten, its value
 * moves to a heap substitute that the consumer reads from then on. Illegal calls run in a child
 * process that must exit with code 1, so the tensors of the test stay usable. The id counter is
 * shared, so a test that moves it must put it back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "GraphTestOps.h"
#include "PlovikTensor.h"

using namespace vek;
namespace g = graphops;

namespace vek {
extern int tensorIDGlobal; /* the tensor id counter (XTensor.cpp) */
}

namespace {

/* a heap float vector holding the values */
XTensor* NewVector(const std::vector<float>& values)
{
    // The caller owns the result and frees it with DelTensor, even while a graph node still reads
    // it.
    XTensor* t = NewTensor1D((int)values.size());
    t->SetData(values.data(), (int)values.size());
    return t;
}

void Fill(XTensor& t, const std::vector<float>& values)
{
    // The storage has to exist before SetData, which copies into it and does not allocate for an
    // unshaped tensor.
    InitTensor1D(&t, (int)values.size());
    t.SetData(values.data(), (int)values.size());
}

std::vector<float> Values(const XTensor& t)
{
    // Needs dense float data. The returned vector is a copy, so it stays valid after the tensor is
    // changed or deleted.
    const float* p = static_cast<const float*>(t.data);
    return std::vector<float>(p, p + t.unitNum);
}

bool AllBytesZero(const XTensor& t)
{
    // Checks bytes rather than numbers, so it works for any element type and would also notice a
    // negative zero.
    const unsigned char* p = static_cast<const unsigned char*>(t.data);
    for (int i = 0; i < t.GetDataSizeInChar(); i++) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

int SparseCount(const XTensor& t)
{
    // Sparse storage begins with an int that counts the items; the key and value pairs follow it.
    int count;
    std::memcpy(&count, t.data, sizeof(int));
    return count;
}

/* a substitute: a temporary heap tensor the graph owns */
bool IsSubstitute(const XTensor* t)
{
    // Both flags are needed: an operator result held on the stack is temporary too, but the graph
    // does not own it and must not delete it.
    return t != NULL && t->isTemporary && t->isGraphOwned;
}

} // namespace

/* ---- the record ------------------------------------------------------------------ */

TEST(TensorRecord, DefaultsAndIds)
{
    EXPECT_EQ(0, NULLTensor.id);
    XTensor a;
    XTensor b;
    // The ids are consecutive because no other tensor is built between a and b.
    EXPECT_EQ(a.id + 1, b.id);
    EXPECT_EQ(-1, a.order);
    EXPECT_EQ(X_FLOAT, a.dataType);
    EXPECT_EQ(4, a.unitSize);
    EXPECT_EQ(0, a.unitNum);
    EXPECT_EQ(1.0F, a.denseRatio);
    EXPECT_TRUE(a.isDefaultDType);
    EXPECT_FALSE(a.isInitialized);
    EXPECT_FALSE(a.isTemporary);
    EXPECT_FALSE(a.isGraphOwned);
    EXPECT_EQ(-1, a.devID);
    EXPECT_EQ(nullptr, a.data);
    EXPECT_EQ(nullptr, a.mem);
    // dataPointer holds the address of the tensor's own data field, so its value differs from
    // object to object.
    EXPECT_EQ(&a.data, a.dataPointer);
    EXPECT_EQ(nullptr, a.income.head);
    EXPECT_EQ(nullptr, a.outgo.head);

    // An order without sizes is recorded but allocates nothing and leaves the tensor
    // uninitialised.
    XTensor ordered(3, -1, NULL);
    EXPECT_EQ(3, ordered.order);
    EXPECT_EQ(nullptr, ordered.data);
    EXPECT_FALSE(ordered.isInitialized);
    EXPECT_EXIT(XTensor(0, -1, NULL), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling '\\(myOrder > 0\\)' \\(XTensor\\.cpp line [0-9]+\\): "
                "Illegal tensor order1\n$");
}

/* ids are ints; at the end of their range the counter starts again at 0, as at start-up */
TEST(TensorRecord, IdsAtTheEndOfTheirRange)
{
    // MakeTensorID returns the current count and then advances it, so one more than its result is
    // the next unused id. Restoring that value lets later tensors continue without repeating ids.
    const int saved = MakeTensorID() + 1;
    tensorIDGlobal = INT_MAX - 1;
    // From INT_MAX - 1 the four ids run INT_MAX - 1, INT_MAX, 0, 1; a plain increment past INT_MAX
    // would be signed overflow.
    const int last = MakeTensorID();
    XTensor top;
    XTensor wrapped;
    const int next = MakeTensorID();
    tensorIDGlobal = saved;
    EXPECT_EQ(INT_MAX - 1, last);
    EXPECT_EQ(INT_MAX, top.id);
    EXPECT_EQ(0, wrapped.id);
    EXPECT_EQ(1, next);
}

TEST(TensorRecord, UnitSizesAndFlags)
{
    // The last row passes the bare number 7 as a type and expects 4 bytes, the same size as X_INT
    // and X_FLOAT.
    const int sizes[][2] = {{X_INT, 4}, {X_INT8, 1}, {X_FLOAT, 4}, {X_FLOAT16, 2}, {X_DOUBLE, 8}, {7, 4}};
    for (const auto& s : sizes)
        EXPECT_EQ(s[1], XTensor::GetUnitSize((TENSOR_DATA_TYPE)s[0]));

    XTensor t;
    // Setting the variable flag also turns the gradient flag on, but clearing it leaves the
    // gradient flag alone; that one needs its own call.
    t.SetVarFlag(true);
    EXPECT_TRUE(t.varFlag);
    EXPECT_TRUE(t.isGrad);
    t.SetVarFlag(false);
    EXPECT_FALSE(t.varFlag);
    EXPECT_TRUE(t.isGrad);
    t.SetGradFlag(false);
    EXPECT_FALSE(t.isGrad);
    t.SetTMPFlag();
    EXPECT_TRUE(t.isTemporary);
    t.SetTMPFlag(false);
}

// Only the first order entries of dims count. result is what Resize returns, which is true for a
// header even though it has no data.
struct ResizeCase {
    int order;
    int dims[3];
    bool result;
    int unitNum;
    bool hasData;
};

TEST(TensorRecord, ResizeShapesHeadersAndEmptyTensors)
{
    const ResizeCase cases[] = {
        {2, {2, -3}, true, 6, false},     /* header: the absolute sizes, no data */
        {2, {2, 0}, false, 0, false},     /* no elements */
        {3, {-2, 0, 4}, false, 0, false}, /* 0 wins over a negative size */
        {2, {2, 3}, true, 6, true},       {3, {1, 1, 1}, true, 1, true},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.dims[0] * 100 + c.dims[1]);
        XTensor t;
        EXPECT_EQ(c.result, t.Resize(c.order, c.dims));
        EXPECT_EQ(c.order, t.order);
        EXPECT_EQ(c.unitNum, t.unitNum);
        EXPECT_EQ(c.hasData, t.data != nullptr);
        // Even a tensor with no elements counts as initialised once it has been given a shape.
        EXPECT_TRUE(t.isInitialized);
        for (int i = 0; i < c.order; i++) {
            EXPECT_EQ(std::abs(c.dims[i]), t.dimSize[i]);
            // dimSizeRDI holds the sizes in reverse: for 2 by 3, dimSizeRDI[0] is 3 and
            // dimSizeRDI[1] is 2.
            EXPECT_EQ(std::abs(c.dims[i]), t.dimSizeRDI[c.order - 1 - i]);
        }
    }

    /* Resize gives zeroed heap storage, even where the old storage was dirty */
    XTensor t(2, std::vector<int>{2, 3}.data());
    // The 24 bytes are 2 * 3 elements of 4. The new shape needs just as many, so storage that was
    // reused without clearing would show up as nonzero bytes.
    std::memset(t.data, 0xFF, 24);
    const int same[2] = {3, 2};
    t.Resize(2, same, X_INT);
    EXPECT_EQ(X_INT, t.dataType);
    EXPECT_FALSE(t.isDefaultDType);
    EXPECT_TRUE(AllBytesZero(t));

    // The product is 10^12, far beyond an int.
    const int huge[3] = {100000, 100000, 100};
    EXPECT_EXIT(t.Resize(3, huge), ::testing::ExitedWithCode(1), "Illegal tensor size!");
    // INT_MIN has no positive counterpart in an int, so its absolute value cannot serve as a size.
    const int minimum[1] = {INT_MIN};
    EXPECT_EXIT(t.Resize(1, minimum), ::testing::ExitedWithCode(1), "Illegal tensor size!");
    // The order must be refused before any size is read, since the array holds just three.
    EXPECT_EXIT(t.Resize(9, huge), ::testing::ExitedWithCode(1), "Illegal tensor order!");
    EXPECT_EXIT(t.Resize(-1, huge), ::testing::ExitedWithCode(1), "Illegal tensor order!");
}

TEST(TensorRecord, SparseStorageStartsEmpty)
{
    const int dims[1] = {10};
    XTensor t(1, dims, X_FLOAT, 0.3F);
    EXPECT_TRUE(t.isSparse);
    // Each item takes 8 bytes, an int key and a float value, after the 4-byte count: 4 + 4 * 8 =
    // 36.
    EXPECT_EQ(36, t.GetDataSizeInChar()); /* n = (int)(10 * 0.3 + 1) = 4 items */
    EXPECT_EQ(0, SparseCount(t));
    EXPECT_EQ(0, t.GetSize());

    XTensor u;
    InitTensor(&u, 1, dims, X_FLOAT, 0.5F); /* storage that is not zeroed, but no item */
    // The ratio 0.5 gives (int)(10 * 0.5 + 1) = 6 items. The count has to be set to 0 explicitly
    // here, or leftover bytes would be taken for items.
    EXPECT_EQ(4 + 8 * 6, u.GetDataSizeInChar());
    EXPECT_EQ(0, SparseCount(u));
}

TEST(TensorRecord, ReshapeKeepsTheData)
{
    XTensor t(2, std::vector<int>{2, 3}.data());
    void* data = t.data;
    t.Reshape(3, 2);
    EXPECT_EQ(3, t.dimSize[0]);
    EXPECT_EQ(2, t.dimSize[1]);
    EXPECT_EQ(2, t.dimSizeRDI[0]);
    EXPECT_EQ(data, t.data);
    // Reshape takes absolute values, so -3 by -2 means 3 by 2 and still matches the 6 elements.
    const int negative[2] = {-3, -2};
    t.Reshape(2, negative);
    EXPECT_EQ(3, t.dimSize[0]);
    EXPECT_EQ(2, t.dimSize[1]);
    t.Reshape(6);
    EXPECT_EQ(1, t.order);
    EXPECT_EQ(6, t.GetDim(0));
    EXPECT_EXIT(t.Reshape(4, 2), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling 'abs\\(num\\) == unitNum' \\(XTensor\\.cpp line [0-9]+\\): "
                "Wrong size found when we reshape the tensor!\n$");
    /* a product beyond an int is no size at all, not a wrapped one */
    const int wrap[3] = {65536, 65536, 1};
    // 65536 * 65536 is 2^32, which 32-bit arithmetic would wrap to 0, so the product has to be
    // formed in a wider type or checked on the way.
    EXPECT_EXIT(t.Reshape(3, wrap), ::testing::ExitedWithCode(1), "Wrong size found");
}

TEST(TensorRecord, DimensionsAndShapes)
{
    XTensor t(3, std::vector<int>{2, 3, 4}.data());
    EXPECT_EQ(4, t.GetDim(-1));
    // A negative index does not count back from the end: -3 gives the last size, 4, and not the
    // first, 2.
    EXPECT_EQ(4, t.GetDim(-3));
    EXPECT_EQ(3, t.GetDim(1));
    EXPECT_EXIT(t.GetDim(3), ::testing::ExitedWithCode(1),
                "^\\[ERROR\\] calling 'dim < order' \\(XTensor\\.cpp line [0-9]+\\): "
                "dimenision is out of range!\n$");
    // Its order is -1, so there is no last dimension for -1 to name.
    XTensor unshaped;
    EXPECT_EXIT(unshaped.GetDim(-1), ::testing::ExitedWithCode(1), "dimenision is out of range!");

    // The sizes are replaced in both directions, dimSize and dimSizeRDI; the product stays 24, so
    // the storage still fits.
    int sizes[3] = {4, 3, 2};
    t.SetDim(sizes);
    EXPECT_EQ(4, t.dimSize[0]);
    EXPECT_EQ(4, t.dimSizeRDI[2]);
    EXPECT_EQ(24, t.unitNum);

    XTensor a(2, std::vector<int>{2, 3}.data());
    XTensor b(2, std::vector<int>{2, 3}.data());
    XTensor c(2, std::vector<int>{3, 2}.data());
    EXPECT_TRUE(XTensor::IsSameShaped(&a, &b));
    EXPECT_TRUE(XTensor::IsSameShaped(&a, &b, &b));
    EXPECT_FALSE(XTensor::IsSameShaped(&a, &b, &c));
    EXPECT_FALSE(XTensor::IsSameShaped(&a, NULL));
    EXPECT_FALSE(XTensor::IsSameShaped(NULL, &a));
    // This is the largest float below 1, so the densities are compared exactly, without a
    // tolerance. Equal sizes do not suffice: the element type has to match as well.
    b.denseRatio = std::nextafter(1.0F, 0.0F);
    EXPECT_FALSE(XTensor::IsSameShaped(&a, &b));
    b.denseRatio = 1.0F;
    b.dataType = X_INT;
    EXPECT_FALSE(XTensor::IsSameShaped(&a, &b));
}

/* ---- order 0 ------------------------------------------------------------------------ */

TEST(TensorOrderZero, OneElementAndNoDimensionRead)
{
    /* the sizes are never read: NULL stands for "no sizes" */
    XTensor s(0, (const int*)NULL);
    EXPECT_EQ(0, s.order);
    // The product over no dimensions is 1, so order 0 means one element, unlike order -1, which
    // means no shape.
    EXPECT_EQ(1, s.unitNum);
    EXPECT_EQ(4, s.GetDataSizeInChar());
    ASSERT_NE(nullptr, s.data);
    EXPECT_EQ(0.0F, *static_cast<float*>(s.data));
    EXPECT_EXIT(s.GetDim(-1), ::testing::ExitedWithCode(1), "dimenision is out of range!");
    EXPECT_EXIT(s.GetDim(0), ::testing::ExitedWithCode(1), "dimenision is out of range!");
    EXPECT_EQ(s.data, s.GetCell(NULL, 0));
    // The cast selects the overload that takes an array of sizes; a bare NULL could be taken for
    // the int of the two-size form.
    s.Reshape(0, (const int*)NULL);
    EXPECT_EQ(1, s.unitNum);

    XTensor i;
    InitTensor(&i, 0, NULL, X_INT);
    EXPECT_EQ(1, i.unitNum);
    EXPECT_NE(nullptr, i.data);

    // With false, NewTensor copies the shape and leaves data null; with true it allocates as well.
    // Either result is freed with DelTensor.
    XTensor* header = NewTensor(&s, false);
    EXPECT_EQ(0, header->order);
    EXPECT_EQ(1, header->unitNum);
    EXPECT_EQ(nullptr, header->data);
    DelTensor(header);
    XTensor* filled = NewTensor(&s, true);
    EXPECT_NE(nullptr, filled->data);
    DelTensor(filled);

    // A scratch tensor is given back with DelTensorBuf, the counterpart of NewTensorBuf.
    XTensor* scratch = NewTensorBuf(&s, -1, NULL);
    EXPECT_EQ(1, scratch->unitNum);
    EXPECT_NE(nullptr, scratch->data);
    DelTensorBuf(scratch);
}

TEST(TensorOrderZero, CopiesAndSubstitutes)
{
    XTensor s(0, (const int*)NULL);
    *static_cast<float*>(s.data) = 2.5F;
    XTensor copy(s);
    EXPECT_EQ(0, copy.order);
    EXPECT_EQ(2.5F, *static_cast<float*>(copy.data));

    XTensor consumer;
    {
        XTensor scalar(0, (const int*)NULL);
        *static_cast<float*>(scalar.data) = 4.0F;
        // Assigning the result moves its incoming edges to consumer, which outlives scalar. The
        // value is 4 + 2.5 = 6.5.
        consumer = g::Sum(scalar, s);
    } /* scalar hands its one element to a substitute */
    XTensor* substitute = consumer.income.tails[0];
    ASSERT_TRUE(IsSubstitute(substitute));
    EXPECT_EQ(0, substitute->order);
    EXPECT_EQ(4.0F, *static_cast<float*>(substitute->data));
    EXPECT_EQ(6.5F, *static_cast<float*>(consumer.data));

    XTensor assigned;
    assigned = s;
    EXPECT_EQ(0, assigned.order);
    EXPECT_EQ(2.5F, *static_cast<float*>(assigned.data));
}

/* ---- element location and host data ----------------------------------------------- */

TEST(TensorElements, GetCellChecksBothBounds)
{
    XTensor t(2, std::vector<int>{2, 3}.data());
    const float v[6] = {0, 1, 2, 3, 4, 5};
    t.SetData(v, 6);
    const int at[2] = {1, 2};
    // Row 1, column 2 lies at 1 * 3 + 2 = 5, and the data holds its own offsets as values.
    EXPECT_EQ(5.0F, *static_cast<float*>(t.GetCell(at, 2)));
    const int first[2] = {0, 0};
    EXPECT_EQ(t.data, t.GetCell(first, 2));

    const int rowOut[2] = {2, 0};
    // The offset 0 * 3 + 3 = 3 lies inside the storage, so each index has to be checked against
    // its own dimension and not just the final offset.
    const int colOut[2] = {0, 3};
    const int rowNeg[2] = {-1, 2};
    // Here the offset is 1 * 3 - 1 = 2, again inside the storage, which is why the lower bound is
    // checked per dimension too.
    const int colNeg[2] = {1, -1};
    for (const int* index : {rowOut, colOut}) {
        EXPECT_EXIT(t.GetCell(index, 2), ::testing::ExitedWithCode(1),
                    "calling '\\(indexRDI\\[i\\] < dimSizeRDI\\[i\\]\\)'.*Index is out of range!");
    }
    for (const int* index : {rowNeg, colNeg}) {
        EXPECT_EXIT(t.GetCell(index, 2), ::testing::ExitedWithCode(1),
                    "calling '\\(indexRDI\\[i\\] >= 0\\)'.*Index is out of range!");
    }
    // The number of indices must equal the order, or the offset would be built from too few of
    // them.
    EXPECT_EXIT(t.GetCell(at, 1), ::testing::ExitedWithCode(1),
                "calling '\\(size == order\\)'.*Illegal index!");
}

TEST(TensorElements, SparseLookup)
{
    const int dims[2] = {2, 5};
    XTensor t(2, dims, X_FLOAT, 0.5F);
    /* two items: key 2 -> 1.5, key 7 -> -3 */
    char* p = static_cast<char*>(t.data);
    // The items are laid out by hand: the count at byte 0, keys at 4 and 12, values at 8 and 16.
    // Keys must ascend for the binary search; the capacity of (int)(10 * 0.5 + 1) = 6 items leaves
    // room for both.
    const int count = 2;
    const int k0 = 2;
    const int k1 = 7;
    const float v0 = 1.5F;
    const float v1 = -3.0F;
    std::memcpy(p, &count, 4);
    std::memcpy(p + 4, &k0, 4);
    std::memcpy(p + 8, &v0, 4);
    std::memcpy(p + 12, &k1, 4);
    std::memcpy(p + 16, &v1, 4);

    float value = 9;
    void* position = NULL;
    // On a hit, position points to the start of the item, its key, and not to the value.
    EXPECT_TRUE(t.BinarySearch(7, value, position));
    EXPECT_EQ(-3.0F, value);
    EXPECT_EQ(p + 12, position);
    // On a miss the value is set to 0 and position is the last item with a smaller key; for 5 that
    // is key 2. With no smaller key, as for 1, it is null.
    EXPECT_FALSE(t.BinarySearch(5, value, position));
    EXPECT_EQ(0.0F, value);
    EXPECT_EQ(p + 4, position);
    EXPECT_FALSE(t.BinarySearch(1, value, position));
    EXPECT_EQ(nullptr, position);
    EXPECT_FALSE(t.BinarySearch(-1, value, position));

    // The key is the row-major offset, 1 * 5 + 2 = 7. GetCell returns the address of the value, 4
    // bytes past the item that BinarySearch reports.
    const int stored[2] = {1, 2};
    EXPECT_EQ(p + 16, t.GetCell(stored, 2));
    const int missing[2] = {0, 3};
    EXPECT_EQ(nullptr, t.GetCell(missing, 2));

    XTensor dense(1, dims);
    EXPECT_EXIT(dense.BinarySearch(1, value, position), ::testing::ExitedWithCode(1),
                "calling '\\(isSparse\\)'.*A sparse tensor is required!");
}

TEST(TensorElements, SetDataAndCheckDataRanges)
{
    XTensor t(1, std::vector<int>{6}.data());
    const float v[4] = {1, 2, 3, 4};
    // The arguments are the count and then the start, so elements 3 to 5 are written and the first
    // three keep their initial zeros.
    t.SetData(v, 3, 3);
    const float want[6] = {0, 0, 0, 1, 2, 3};
    EXPECT_TRUE(t.CheckData(want, 6));
    EXPECT_TRUE(t.CheckData(want + 3, 3, 3));
    const float near[6] = {0, 0, 0, 1.005F, 2, 3};
    EXPECT_FALSE(t.CheckData(near, 6));
    // A float in third place is a tolerance, whereas an int there is a start offset, so the suffix
    // F decides which overload runs. The difference of 0.005 passes at 0.01 and fails at 0.001.
    EXPECT_TRUE(t.CheckData(near, 6, 0.01F));
    EXPECT_FALSE(t.CheckData(near, 6, 0.001F));

    // From offset 3 only 6 - 3 = 3 elements remain, so 4 are refused. Subtracting the start from
    // unitNum avoids the overflow that a sum of two large ints could cause.
    EXPECT_EXIT(t.SetData(v, 4, 3), ::testing::ExitedWithCode(1),
                "calling 'num <= unitNum - beg'.*Illegal size!");
    EXPECT_EXIT(t.SetData(v, 2, -1), ::testing::ExitedWithCode(1),
                "calling 'beg >= 0 && num >= 0'.*Illegal size!");
    EXPECT_EXIT(t.SetData(v, -2, 1), ::testing::ExitedWithCode(1), "calling 'beg >= 0 && num >= 0'");
    EXPECT_EXIT(t.CheckData(want, 7, -1), ::testing::ExitedWithCode(1), "calling 'beg >= 0 && num >= 0'");
    // With a tolerance and a start, the count has to cover exactly the rest of the tensor: 6 is
    // refused because 6 - 1 = 5 elements remain.
    EXPECT_EXIT(t.CheckData(want, 6, 0.1F, 1), ::testing::ExitedWithCode(1),
                "calling 'num == unitNum - beg'.*Illegal size!");

    XTensor empty;
    // Without storage SetData does nothing and CheckData answers false; neither ends the program.
    empty.SetData(v, 4);
    EXPECT_FALSE(empty.CheckData(v, 4));
}

TEST(TensorElements, FloatComparison)
{
    // The third argument is the absolute tolerance and the fourth the relative one; meeting either
    // is enough. Here 0.005 is within 0.01.
    EXPECT_TRUE(IsFloatEqual(1.0F, 1.005F, 0.01F, 0.0001F));
    EXPECT_TRUE(IsFloatEqual(1000.0F, 1000.05F, 0.01F, 0.0001F)); /* relative 5e-5 */
    // The difference 0.5 exceeds 0.01, and relative to 1000 it is 5e-4, above 1e-4, so both tests
    // fail.
    EXPECT_FALSE(IsFloatEqual(1000.0F, 1000.5F, 0.01F, 0.0001F));
    EXPECT_TRUE(IsFloatEqual(-0.0F, 0.0F, 0, 0));
    // NaN compares unequal to everything, so not even generous tolerances make two of them equal.
    EXPECT_FALSE(IsFloatEqual(NAN, NAN, 1, 1));
}

/* ---- value copy --------------------------------------------------------------------- */

TEST(ValueCopy, DenseBitsSparseItemsAndRefusals)
{
    const int dims[1] = {3};
    XTensor i(1, dims, X_INT);
    XTensor f(1, dims, X_FLOAT);
    // The first two words are the bit patterns of 1.0F and 2.0F; the third is a NaN, which is why
    // the result is compared by bytes. A numeric conversion would turn the first into about 1.07e9
    // instead of 1.
    const int bits[3] = {0x3F800000, 0x40000000, -1};
    i.SetData(bits, 3);
    _CopyValues(&i, &f);
    EXPECT_EQ(0, std::memcmp(bits, f.data, sizeof(bits)));
    EXPECT_EQ(1.0F, static_cast<float*>(f.data)[0]);

    XTensor d(1, dims, X_DOUBLE);
    XTensor h(1, dims, X_FLOAT16);
    XTensor four(1, std::vector<int>{4}.data());
    // The negative size makes a header: three elements in number, so it passes the count check,
    // but no data.
    XTensor header(1, std::vector<int>{-3}.data());
    const char* sameSize = "The input tensors must be of the same unit size!";
    EXPECT_EXIT(_CopyValues(&d, &f), ::testing::ExitedWithCode(1), sameSize);
    EXPECT_EXIT(_CopyValues(&f, &d), ::testing::ExitedWithCode(1), sameSize);
    EXPECT_EXIT(_CopyValues(&f, &h), ::testing::ExitedWithCode(1),
                "\\(CopyValues\\.cpp line [0-9]+\\): TODO!");
    EXPECT_EXIT(_CopyValues(&f, &four), ::testing::ExitedWithCode(1), "Unmatched data item number!");
    EXPECT_EXIT(_CopyValues(&header, &f), ::testing::ExitedWithCode(1), "Cannot copy an empty data array!");
    EXPECT_EXIT(_CopyValues(&f, &header), ::testing::ExitedWithCode(1),
                "Cannot copy to an empty data array!");
    EXPECT_EXIT(_CopyValues(NULL, &f), ::testing::ExitedWithCode(1),
                "The input tensor and output tensor must be nonempty!");

    const int sparseDims[2] = {2, 4};
    XTensor s(2, sparseDims, X_FLOAT, 0.5F);
    const int items[5] = {2, 1, 0x3FC00000, 6, 0x40400000}; /* two items: (1, 1.5), (6, 3) */
    std::memcpy(s.data, items, sizeof(items));
    // The target starts with another order and density and room for (int)(8 * 0.25 + 1) = 3 items;
    // the copy gives it the order, sizes and density of the source.
    XTensor t(1, std::vector<int>{8}.data(), X_FLOAT, 0.25F);
    _CopyValues(&s, &t);
    EXPECT_EQ(2, t.order);
    EXPECT_EQ(4, t.dimSize[1]);
    EXPECT_EQ(0.5F, t.denseRatio);
    EXPECT_EQ(0, std::memcmp(items, t.data, sizeof(items)));
    XTensor dense(2, sparseDims);
    EXPECT_EXIT(_CopyValues(&s, &dense), ::testing::ExitedWithCode(1), "TODO!");
}

/* ---- copy construction and assignment ---------------------------------------------- */

TEST(TensorCopy, FromANamedTensorCopiesValuesAndTheIncomingEdge)
{
    XTensor* a = NewVector({1, 2, 3});
    XTensor* b = NewVector({10, 20, 30});
    XTensor r;
    // The scale 2 applies to the second input: 1 + 2 * 10 = 21. Assigning to a declared tensor
    // clears the temporary mark, so the copy below duplicates instead of taking over.
    r = g::Sum(*a, *b, 2.0F);
    EXPECT_FALSE(r.isTemporary);

    XTensor c(r);
    EXPECT_NE(r.data, c.data);
    EXPECT_EQ(Values(r), Values(c));
    EXPECT_EQ((std::vector<float>{21, 42, 63}), Values(c));
    EXPECT_FALSE(c.isTemporary);
    EXPECT_EQ(M_SUM, c.income.typeID);
    ASSERT_EQ(2, c.income.tailNum);
    EXPECT_EQ(a, c.income.tails[0]);
    EXPECT_EQ(2.0F, c.income.GetParam(0));
    // The copy adds an edge of its own and leaves that of r in place, so a is listed with two
    // consumers.
    EXPECT_EQ(2, a->outgo.tailNum); /* r and c */
    XLink::CheckNetwork(&c);
    XLink::CheckNetwork(&r);

    /* a tensor without data copies as a shape, or as nothing at all */
    XTensor unshaped;
    XTensor copyOfUnshaped(unshaped);
    EXPECT_EQ(-1, copyOfUnshaped.order);
    EXPECT_FALSE(copyOfUnshaped.isInitialized);
    XTensor header(2, std::vector<int>{-2, 5}.data());
    XTensor copyOfHeader(header);
    // The header keeps its element count, 2 * 5 = 10, although there is nothing to copy.
    EXPECT_EQ(10, copyOfHeader.unitNum);
    EXPECT_EQ(nullptr, copyOfHeader.data);
    XTensor assigned(2, std::vector<int>{2, 2}.data());
    assigned = unshaped;
    EXPECT_EQ(nullptr, assigned.data);

    DelTensor(a);
    DelTensor(b);
}

TEST(TensorCopy, AssignmentInPlaceOrResized)
{
    XTensor* a = NewVector({1, 2, 3, 4});
    XTensor t;
    Fill(t, {9, 9, 9, 9});
    void* storage = t.data;
    // Both sides hold 4 floats, 16 bytes, so addresses into t stay valid; the 24 bytes assigned
    // next do not fit that storage.
    t = *a; /* same bytes: copied in place */
    EXPECT_EQ(storage, t.data);
    EXPECT_EQ(Values(*a), Values(t));

    XTensor* b = NewTensor2D(3, 2);
    const float six[6] = {1, 2, 3, 4, 5, 6};
    b->SetData(six, 6);
    t = *b; /* another size: new storage of the new shape */
    EXPECT_EQ(2, t.order);
    EXPECT_EQ(3, t.dimSize[0]);
    EXPECT_TRUE(t.CheckData(six, 6));

    XTensor i;
    InitTensor1D(&i, 6, X_INT);
    i = *b; /* equal bytes, another type: the bits and the source's type */
    EXPECT_EQ(X_FLOAT, i.dataType);
    EXPECT_TRUE(i.CheckData(six, 6));

    /* self-assignment changes nothing */
    void* before = t.data;
    t = t;
    EXPECT_EQ(before, t.data);
    EXPECT_TRUE(t.CheckData(six, 6));

    DelTensor(a);
    DelTensor(b);
}

TEST(TensorCopy, SelfAssignmentOfAGraphNode)
{
    XTensor* a = NewVector({1, 2});
    XTensor x;
    x = g::Sum(*a, *a);
    XTensor y;
    y = g::Sum(x, *a);
    // An ordinary assignment would hand the old value of x to a substitute and point y at it.
    // Self-assignment must skip that, so y still reads x itself and the edges of x survive.
    x = x;
    EXPECT_EQ((std::vector<float>{2, 4}), Values(x));
    EXPECT_EQ(&x, y.income.tails[0]);
    EXPECT_EQ(1, x.outgo.tailNum);
    EXPECT_EQ(2, x.income.tailNum);
    XLink::CheckNetwork(&y);
    DelTensor(a);
}

/* ---- ownership: one scenario a test; the sanitizer build checks leaks and errors ------ */

TEST(Ownership, ConsumedHeapInputsDeletedBeforeTheirConsumer)
{
    /* the pattern of a self-test case: heap inputs, a graph result kept by assignment,
     * the inputs deleted while the local result still names them */
    XTensor* a = NewVector({1, 2, 3});
    XTensor* b = NewVector({4, 5, 6});
    XTensor cUser;
    cUser = g::Sum(*a, *b);
    // Deletion passes the value of a to a substitute and redirects the edge of cUser, so no
    // pointer to the freed tensor remains.
    DelTensor(a);
    DelTensor(b);
    EXPECT_EQ((std::vector<float>{5, 7, 9}), Values(cUser));
    ASSERT_EQ(2, cUser.income.tailNum);
    for (XTensor* input : {cUser.income.tails[0], cUser.income.tails[1]}) {
        ASSERT_TRUE(IsSubstitute(input));
        EXPECT_EQ(&cUser, input->outgo.tails[0]);
    }
    EXPECT_EQ((std::vector<float>{1, 2, 3}), Values(*cUser.income.tails[0]));
    EXPECT_EQ((std::vector<float>{4, 5, 6}), Values(*cUser.income.tails[1]));
    XLink::CheckNetwork(&cUser);
}

TEST(Ownership, ConsumedTensorAssignedANewValue)
{
    XTensor a;
    XTensor w;
    Fill(a, {1, 2});
    Fill(w, {10, 20});
    XTensor c;
    c = g::Sum(a, w);
    // c was computed from the old value of a, so that value has to outlive the assignment. It
    // moves to a substitute, and a starts again with no consumers.
    a = g::Sum(w, w);
    XTensor* old = c.income.tails[0];
    ASSERT_TRUE(IsSubstitute(old));
    EXPECT_EQ((std::vector<float>{1, 2}), Values(*old));
    EXPECT_EQ((std::vector<float>{20, 40}), Values(a));
    EXPECT_FALSE(a.isTemporary);
    EXPECT_EQ(&w, a.income.tails[0]);
    EXPECT_EQ(0, a.outgo.tailNum);
    EXPECT_EQ(3, w.outgo.tailNum); /* c, a twice */
    XLink::CheckNetwork(&c);
    XLink::CheckNetwork(&a);
}

TEST(Ownership, CopyConstructionFromATemporary)
{
    XTensor* a = NewVector({1, 2});
    XTensor* b = NewVector({3, 4});
    XTensor t = g::Sum(*a, *b); /* copy-initialised: stays temporary */
    EXPECT_TRUE(t.isTemporary);
    EXPECT_FALSE(t.isGraphOwned);
    void* storage = t.data;
    // Copying from a temporary takes over instead of duplicating: storage and incoming edges move
    // to u, and t is left empty. The entry in a->outgo is redirected, so the count stays 1.
    XTensor u(t);
    EXPECT_EQ(nullptr, t.data);
    EXPECT_EQ(storage, u.data);
    EXPECT_TRUE(u.isTemporary);
    EXPECT_EQ(0, t.income.tailNum);
    EXPECT_EQ(0, t.income.typeID);
    EXPECT_EQ(a, u.income.tails[0]);
    EXPECT_EQ(&u, a->outgo.tails[0]);
    EXPECT_EQ(1, a->outgo.tailNum);
    XLink::CheckNetwork(&u);
    DelTensor(a);
    DelTensor(b);
}

TEST(Ownership, TemporariesTheClientDeclaredAreNeverDeletedByTheGraph)
{
    XTensor* a = NewVector({1, 2});
    XTensor* b = NewVector({3, 4});
    XTensor* c = NewVector({5, 6});
    XTensor y = g::Sum(*a, *b); /* temporary, on the stack */
    {
        XTensor z = g::Sum(y, *c);
        EXPECT_EQ((std::vector<float>{9, 12}), Values(z));
    } /* z unlinks from y, which is left alone */
    // y has lost its last consumer, but it lives on the stack; the graph may delete only tensors
    // it owns.
    EXPECT_EQ(0, y.outgo.tailNum);
    EXPECT_EQ((std::vector<float>{4, 6}), Values(y));

    XTensor z;
    {
        XTensor inner = g::Sum(*a, *b);
        // z was declared outside the block, so it still needs the value of inner after the block
        // ends.
        z = g::Sum(inner, *c);
    } /* inner goes first: its place goes to a substitute */
    EXPECT_TRUE(IsSubstitute(z.income.tails[0]));
    XLink::CheckNetwork(&z);
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}

TEST(Ownership, ASumOfATensorWithItself)
{
    XTensor* a = NewVector({1, 2});
    XTensor y;
    y = g::Sum(*a, *a);
    // An input used twice gets one entry for each use, so removal has to account for both.
    ASSERT_EQ(2, a->outgo.tailNum);
    EXPECT_EQ(&y, a->outgo.tails[0]);
    EXPECT_EQ(&y, a->outgo.tails[1]);
    DelTensor(a); /* both entries move to the substitute */
    XTensor* s = y.income.tails[0];
    ASSERT_TRUE(IsSubstitute(s));
    EXPECT_EQ(s, y.income.tails[1]);
    EXPECT_EQ(2, s->outgo.tailNum);
    XLink::CheckNetwork(&y);

    /* clearing the consumer removes both entries; the substitute goes after the second */
    XTensor probe;
    // A second consumer keeps s alive when y lets go; otherwise the reads of s below would touch
    // freed memory. The NULL means there is no second input.
    XLink::MakeLink(s, NULL, &probe, M_NEGATE);
    XLink::ClearIncoming(&y);
    EXPECT_EQ(1, s->outgo.tailNum);
    EXPECT_EQ(&probe, s->outgo.tails[0]);
    // With its last consumer gone the graph deletes s, so the pointer must not be used after this.
    XLink::ClearIncoming(&probe); /* now s is deleted */
    EXPECT_EQ(0, probe.income.tailNum);
}

TEST(Ownership, NestedExpressions)
{
    XTensor* a = NewVector({1, 2});
    XTensor* b = NewVector({3, 4});
    XTensor* c = NewVector({5, 6});
    // Both results die at the end of the statement and have to remove their entries from the
    // inputs.
    g::Sum(g::Sum(*a, *b), *c); /* discarded: both results are stack temporaries */
    EXPECT_EQ(0, a->outgo.tailNum);
    EXPECT_EQ(0, c->outgo.tailNum);

    XTensor z;
    // The inner result dies at the end of the statement while z still reads it. Its substitute
    // inherits the incoming edges as well as the value, so the path back to a and b stays whole.
    z = g::Sum(g::Sum(*a, *b), *c);
    EXPECT_EQ((std::vector<float>{9, 12}), Values(z));
    XTensor* inner = z.income.tails[0];
    ASSERT_TRUE(IsSubstitute(inner));
    EXPECT_EQ((std::vector<float>{4, 6}), Values(*inner));
    EXPECT_EQ(a, inner->income.tails[0]);
    XLink::CheckNetwork(&z);
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}

TEST(Ownership, AssignedResultThenAssignedAgainInBothDestructionOrders)
{
    XTensor* x = NewVector({1, 2});
    XTensor* y = NewVector({3, 4});
    // The two tensors are deleted in either order, because neither may leave a stale consumer
    // entry in x or y.
    for (bool firstGoesFirst : {true, false}) {
        XTensor* a = new XTensor();
        *a = g::Sum(*x, *y);
        XTensor* b = new XTensor();
        *b = *a; /* b takes a's place; a keeps no edge */
        EXPECT_EQ(0, a->income.tailNum);
        EXPECT_EQ(0, a->income.typeID);
        EXPECT_EQ(b, x->outgo.tails[0]);
        EXPECT_EQ(1, x->outgo.tailNum);
        EXPECT_EQ(x, b->income.tails[0]);
        EXPECT_EQ(Values(*a), Values(*b));
        XLink::CheckNetwork(b);
        delete (firstGoesFirst ? a : b);
        delete (firstGoesFirst ? b : a);
        EXPECT_EQ(0, x->outgo.tailNum);
        EXPECT_EQ(0, y->outgo.tailNum);
    }
    DelTensor(x);
    DelTensor(y);
}

TEST(Ownership, ATensorTimesItselfAssignedToItself)
{
    XTensor x;
    Fill(x, {2, 3});
    // The first element goes 2, 4, 16, 256 and the second 3, 9, 81, 6561. Each round reads x twice
    // and then overwrites it, so the old value must be set aside before the new one is stored.
    for (int i = 0; i < 3; i++)
        x = g::Mul(x, x);
    EXPECT_EQ((std::vector<float>{256, 6561}), Values(x));
    /* x reads the substitute of its value before, twice; that one reads the one before */
    XTensor* previous = x.income.tails[0];
    ASSERT_TRUE(IsSubstitute(previous));
    EXPECT_EQ(previous, x.income.tails[1]);
    EXPECT_EQ((std::vector<float>{16, 81}), Values(*previous));
    EXPECT_TRUE(IsSubstitute(previous->income.tails[1]));
    EXPECT_EQ(M_MULTIPLY, x.income.typeID);
    XLink::CheckNetwork(&x);
}

TEST(Ownership, ALongHistoryIsDeletedWithoutDeepRecursion)
{
    XTensor x;
    XTensor w;
    Fill(x, {0});
    Fill(w, {1});
    const int n = 100000;
    // Each round leaves the old x behind as another substitute, giving a chain of 100,000. Freeing
    // it with one nested call per link could exhaust the stack, so deletion has to proceed
    // iteratively. The sum itself is exact, since a float holds whole numbers up to 2^24.
    for (int i = 0; i < n; i++)
        x = g::Sum(x, w);
    EXPECT_EQ((float)n, Values(x)[0]);
    EXPECT_EQ(n, w.outgo.tailNum);
    x = w; /* drops the whole chain of substitutes at once */
    EXPECT_EQ(0, w.outgo.tailNum);
}

TEST(Ownership, ADestroyedTensorLeavesItsConsumerAValidInput)
{
    XTensor c;
    // w is declared after c and so is destroyed before it, which makes w a second input that goes
    // before its consumer when the test ends.
    XTensor w;
    Fill(w, {1, 1});
    {
        XTensor a;
        Fill(a, {7, 8});
        c = g::Sum(a, w);
    }
    XTensor* s = c.income.tails[0];
    ASSERT_TRUE(IsSubstitute(s));
    EXPECT_EQ((std::vector<float>{7, 8}), Values(*s));
    EXPECT_EQ(M_SUM, c.income.typeID);
    XLink::CheckNetwork(&c);
}

TEST(Ownership, ASubstituteFromAPoolOutlivesAClearOfThePool)
{
    // The pool is declared first so that it is destroyed last, after the tensors that hold pieces
    // of it.
    XMem pool(-1, MEM_POOL_INDEXED, 1 << 16, 2, 0);
    XTensor w;
    InitTensor1D(&w, 64);
    XTensor c;
    {
        XTensor a;
        InitTensor1D(&a, 64, X_FLOAT, -1, &pool);
        c = g::Sum(a, w);
    } /* a hands its pool storage to a substitute */
    XTensor* s = c.income.tails[0];
    ASSERT_TRUE(IsSubstitute(s));
    EXPECT_EQ(&pool, s->mem);
    EXPECT_EQ(&pool, c.mem);
    void* old = s->data;

    // Clearing frees every piece at once, although the substitute and c still hold addresses
    // inside the pool.
    pool.Clear();
    // 256 bytes are the 64 floats of the old tensor, so the new piece fits exactly where that one
    // lay.
    void* fresh = pool.Alloc(-1, 256);
    ASSERT_EQ(old, fresh);    /* the new piece takes the place of the old storage */
    XLink::ClearIncoming(&c); /* deletes the substitute: its release carries a stale signature */
    void* next = pool.Alloc(-1, 256);
    // Had the stale release been honoured, the address of fresh would count as free and could be
    // handed out a second time.
    EXPECT_NE(fresh, next); /* the fresh piece was not given back by that release */
    pool.Release(-1, next, 256);
    pool.Release(-1, fresh, 256);
}

TEST(Ownership, EveryTensorOfAPoolGoesBeforeThePool)
{
    for (MEMPOOL_MODE mode : {MEM_POOL_LINEAR, MEM_POOL_INDEXED}) {
        SCOPED_TRACE(mode);
        const std::uint64_t blockSize = 1 << 16;
        XMem* pool = new XMem(-1, mode, blockSize, 2, 1 << 12);
        {
            XTensor* a = NewTensor1D(8, X_FLOAT, -1, pool);
            XTensor b;
            InitTensor1D(&b, 8, X_FLOAT, -1, pool);
            XTensor y;
            y = g::Sum(*a, b);
            // z is temporary and reads y twice, which makes the later assignment of z to y replace
            // a tensor that its own new value depends on.
            XTensor z = g::Mul(y, y);
            XTensor* scratch = NewTensorBuf(a, -1, pool);
            DelTensor(a); /* its storage goes to a substitute in the pool */
            EXPECT_TRUE(IsSubstitute(y.income.tails[0]));
            EXPECT_EQ(pool, y.income.tails[0]->mem);
            DelTensorBuf(scratch);
            y = z; /* y takes z's place and reads a substitute of its old value */
            XLink::CheckNetwork(&y);
        }
        if (mode == MEM_POOL_INDEXED) {
            /* every piece came back: the whole block is free again */
            void* p = pool->Alloc(-1, blockSize);
            EXPECT_EQ(pool->blocks[0].mem, p);
            pool->Release(-1, p, blockSize);
        }
        // The inner scope has ended, so the local tensors and their substitutes have returned
        // their storage while the pool still existed.
        delete pool;
    }
}
