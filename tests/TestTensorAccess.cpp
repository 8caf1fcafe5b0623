/*
 * Checks tensor element access, zeroing, random fills, index fills, non-zero counts, batched
 * writes and operators against values worked out by hand. The inputs come mostly from two
 * builders: one stores each offset as its own value, so a wrong offset shows up as a wrong number,
 * the other writes sparse storage byte by byte. Calls that must fail are passed to ExpectDeaths as
 * a name, a lambda and the exact error line expected. The rand() sequence, the pair state behind
 * GaussRand and verboseLevel outlive a single call, so tests that depend on them set them first,
 * and the verbose level is put back afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ErrorLines.h"
#include "OpTestUtil.h"
#include "RandomDraws.h"
#include "PlovikTensor.h"

using namespace vek;
using namespace errorlines;
using namespace randomdraws;

namespace {

/* the error lines of a failed check and of an unconditional failure */
std::string CheckLine(const std::string& condition, const std::string& message,
                      const char* file = "XTensorAccess.cpp")
{
    // The condition is matched as text, so its outer parentheses count: the tables below expect
    // "(order == 3)" from Get3D but "order == 3" from Set3D.
    return optest::CheckError(condition, file, message) + "\n";
}

std::string FailLine(const std::string& message, const char* file = "XTensorAccess.cpp")
{
    return optest::FailError(file, message) + "\n";
}

/* a dense tensor of the sizes holding 0, 1, 2, ... in row-major order */
XTensor Counting(const std::vector<int>& dims, TENSOR_DATA_TYPE type = X_FLOAT)
{
    XTensor t((int)dims.size(), dims.data(), type);
    // Value and offset are the same number, which lets the tests read an expected value straight
    // from the index arithmetic.
    for (int i = 0; i < t.unitNum; i++) {
        // Only X_INT takes the int branch. Another type would be filled as floats, so callers pass
        // just X_FLOAT or X_INT.
        if (type == X_INT)
            static_cast<int*>(t.data)[i] = i;
        else
            static_cast<float*>(t.data)[i] = (float)i;
    }
    return t;
}

/* a sparse float tensor of the sizes storing the (key, value) items */
XTensor Sparse(const std::vector<int>& dims, const std::vector<std::pair<int, float>>& items)
{
    // The density argument makes the tensor sparse. The items have to fit in the storage allotted
    // here, because the copies below check no bound.
    XTensor t((int)dims.size(), dims.data(), X_FLOAT, 0.5F);
    char* p = static_cast<char*>(t.data);
    const int count = (int)items.size();
    // Sparse storage is a 4-byte count followed by 8-byte items, an int key and then a float
    // value. For {2, 1.5} and {7, -3} the key 2 lies at byte 4, 1.5 at byte 8, the key 7 at byte
    // 12 and -3 at byte 16.
    std::memcpy(p, &count, 4);
    // Items are stored in the order given. List the keys in ascending order, as a binary search
    // over them requires.
    for (size_t i = 0; i < items.size(); i++) {
        std::memcpy(p + 4 + 8 * i, &items[i].first, 4);
        std::memcpy(p + 8 + 8 * i, &items[i].second, 4);
    }
    // The count is held twice, at the head of the data and in this field, and the two have to
    // agree.
    t.nonZeroNum = count;
    return t;
}

// The cast does not look at dataType, so the caller must know that the tensor holds floats. The
// pointer is of use only while the tensor keeps its data.
const float* Floats(const XTensor& t)
{
    return static_cast<const float*>(t.data);
}

const int* Ints(const XTensor& t)
{
    return static_cast<const int*>(t.data);
}

} // namespace

/* ---- element getters and setters --------------------------------------------------- */

TEST(ElementAccess, GettersReadRowMajorOffsets)
{
    XTensor f1 = Counting({4});
    XTensor f2 = Counting({2, 3});
    XTensor f3 = Counting({2, 3, 4});
    XTensor i1 = Counting({4}, X_INT);
    XTensor i2 = Counting({2, 3}, X_INT);
    XTensor i3 = Counting({2, 3, 4}, X_INT);

    // The expected numbers are the offsets themselves: (1, 2) of a 2x3 tensor is 1*3 + 2 = 5.
    EXPECT_EQ(3.0F, f1.Get1D(3));
    EXPECT_EQ(5.0F, f2.Get2D(1, 2));
    EXPECT_EQ(3.0F, f2.Get2D(1, 0));
    /* (d0*3 + d1)*4 + d2 */
    EXPECT_EQ(14.0F, f3.Get3D(1, 0, 2));
    EXPECT_EQ(23.0F, f3.Get3D(1, 2, 3));
    EXPECT_EQ(9.0F, f3.Get3D(0, 2, 1));
    EXPECT_EQ(2, i1.Get1DInt(2));
    EXPECT_EQ(4, i2.Get2DInt(1, 1));
    EXPECT_EQ(17, i3.Get3DInt(1, 1, 1));
    const int index[3] = {1, 2, 0};
    // The general getter takes the index as an array plus its length, which must equal the order.
    // Here (1*3 + 2)*4 + 0 = 20.
    EXPECT_EQ(20.0F, f3.Get(index, 3));

    // These return the position instead of the element, so they must give the same numbers as the
    // getters did for the same indices.
    EXPECT_EQ(5, f2.GetOffset2D(1, 2));
    EXPECT_EQ(14, f3.GetOffset3D(1, 0, 2));
    EXPECT_EQ(23, f3.GetOffset3D(1, 2, 3));
}

TEST(ElementAccess, SettersWriteOneElement)
{
    XTensor f2 = Counting({2, 3});
    XTensor f3 = Counting({2, 3, 4});
    XTensor i3 = Counting({2, 3, 4}, X_INT);
    XTensor f1 = Counting({4});
    XTensor i1 = Counting({4}, X_INT);
    XTensor i2 = Counting({2, 3}, X_INT);

    EXPECT_TRUE(f1.Set1D(-1.5F, 2));
    EXPECT_TRUE(f2.Set2D(7.25F, 0, 2));
    EXPECT_TRUE(f3.Set3D(-8.0F, 1, 1, 3));
    EXPECT_TRUE(i1.Set1DInt(-9, 0));
    EXPECT_TRUE(i2.Set2DInt(40, 1, 2));
    EXPECT_TRUE(i3.Set3DInt(77, 0, 2, 3));
    // (1, 0, 0) is written in both the float and the int tensor, so the loop below expects a
    // changed element 12 in each.
    const int at[3] = {1, 0, 0};
    EXPECT_TRUE(f3.Set(0.5F, at, 3));
    EXPECT_TRUE(i3.SetInt(-3, at, 3));

    const std::vector<float> want1 = {0, 1, -1.5F, 3};
    EXPECT_EQ(want1, std::vector<float>(Floats(f1), Floats(f1) + 4));
    const std::vector<float> want2 = {0, 1, 7.25F, 3, 4, 5};
    EXPECT_EQ(want2, std::vector<float>(Floats(f2), Floats(f2) + 6));
    // All 24 elements are compared, not just the written ones, so a stray write elsewhere in the
    // tensor is caught too.
    for (int k = 0; k < 24; k++) {
        /* (1,1,3) is element 19, (1,0,0) element 12, (0,2,3) element 11 */
        const float wantF = k == 19 ? -8.0F : k == 12 ? 0.5F : (float)k;
        const int wantI = k == 11 ? 77 : k == 12 ? -3 : k;
        EXPECT_EQ(wantF, Floats(f3)[k]) << k;
        EXPECT_EQ(wantI, Ints(i3)[k]) << k;
    }
    EXPECT_EQ(-9, Ints(i1)[0]);
    // (1, 2) of 2x3 is offset 1*3 + 2 = 5.
    EXPECT_EQ(40, Ints(i2)[5]);
}

TEST(ElementAccess, EveryMessageAsWritten)
{
    // One float and one int tensor per order let a row break just the condition it names while the
    // other arguments stay valid.
    XTensor f1 = Counting({3});
    XTensor f2 = Counting({2, 3});
    XTensor f3 = Counting({2, 3, 4});
    XTensor i1 = Counting({3}, X_INT);
    XTensor i2 = Counting({2, 3}, X_INT);
    XTensor i3 = Counting({2, 3, 4}, X_INT);
    // The 1D, 2D and 3D getters and setters are all expected to give this same text for a wrong
    // order; GetOffset3D has its own wording.
    const char* order2d = "Cannot get a 2d cell for a tensor whose order is not 2!";
    const char* dim0 = "dimension 0 is out of range!";
    const char* dim1 = "dimension 1 is out of range!";
    const char* dim2 = "dimension 2 is out of range!";
    const char* notDefault = "The tensor is not in default type.";
    const char* notInteger = "The tensor is not in integer type.";
    // Row 2 is the first one past the end of a 2x3 tensor. The other index is valid, so the rows
    // using it can fail only on the type or the length.
    const int bad2[2] = {2, 0};
    const int ok2[2] = {0, 0};

    // Bounds are probed at both ends, with -1 and with the size itself. Index errors from the
    // array forms of Get and Set are reported from XTensor.cpp, so those rows override the default
    // file name, while their type errors keep it.
    ExpectDeaths({
        {"Get1D order", [&] { f2.Get1D(0); }, CheckLine("(order == 1)", order2d)},
        {"Get1D high", [&] { f1.Get1D(3); }, CheckLine("(i >= 0 && i < dimSize[0])", dim0)},
        {"Get1D negative", [&] { f1.Get1D(-1); }, CheckLine("(i >= 0 && i < dimSize[0])", dim0)},
        {"Get1D type", [&] { i1.Get1D(0); }, CheckLine("(dataType == DEFAULT_DTYPE)", notDefault)},
        {"Get2D order", [&] { f1.Get2D(0, 0); }, CheckLine("(order == 2)", order2d)},
        {"Get2D row", [&] { f2.Get2D(2, 0); }, CheckLine("(ni >= 0 && ni < dimSize[0])", dim0)},
        {"Get2D column", [&] { f2.Get2D(0, 3); }, CheckLine("(mi >= 0 && mi < dimSize[1])", dim1)},
        {"Get2D type", [&] { i2.Get2D(0, 0); }, CheckLine("(dataType == DEFAULT_DTYPE)", notDefault)},
        {"Get3D order", [&] { f2.Get3D(0, 0, 0); }, CheckLine("(order == 3)", order2d)},
        {"Get3D d0", [&] { f3.Get3D(2, 0, 0); }, CheckLine("(d0 >= 0 && d0 < dimSize[0])", dim0)},
        {"Get3D d1", [&] { f3.Get3D(0, -1, 0); }, CheckLine("(d1 >= 0 && d1 < dimSize[1])", dim1)},
        {"Get3D d2", [&] { f3.Get3D(0, 0, 4); }, CheckLine("(d2 >= 0 && d2 < dimSize[2])", dim2)},
        {"Get3D type", [&] { i3.Get3D(0, 0, 0); }, CheckLine("(dataType == DEFAULT_DTYPE)", notDefault)},
        {"Get1DInt type", [&] { f1.Get1DInt(0); },
         CheckLine("(dataType == X_INT)", "The tensor is not in int type.")},
        {"Get1DInt high", [&] { i1.Get1DInt(3); }, CheckLine("(i >= 0 && i < dimSize[0])", dim0)},
        {"Get2DInt type", [&] { f2.Get2DInt(0, 0); }, CheckLine("(dataType == X_INT)", notDefault)},
        {"Get2DInt order", [&] { i3.Get2DInt(0, 0); }, CheckLine("(order == 2)", order2d)},
        {"Get3DInt type", [&] { f3.Get3DInt(0, 0, 0); }, CheckLine("(dataType == X_INT)", notDefault)},
        {"Get3DInt d2", [&] { i3.Get3DInt(0, 0, -1); }, CheckLine("(d2 >= 0 && d2 < dimSize[2])", dim2)},
        {"Set1D order", [&] { f2.Set1D(1, 0); }, CheckLine("(order == 1)", order2d)},
        {"Set1D type", [&] { i1.Set1D(1, 0); }, CheckLine("(dataType == DEFAULT_DTYPE)", notDefault)},
        {"Set2D column", [&] { f2.Set2D(1, 1, 3); }, CheckLine("(mi >= 0 && mi < dimSize[1])", dim1)},
        {"Set2D type", [&] { i2.Set2D(1, 0, 0); }, CheckLine("(dataType == DEFAULT_DTYPE)", notDefault)},
        {"Set3D order", [&] { f2.Set3D(1, 0, 0, 0); }, CheckLine("order == 3", order2d)},
        {"Set3D d0", [&] { f3.Set3D(1, -1, 0, 0); }, CheckLine("d0 >= 0 && d0 < dimSize[0]", dim0)},
        {"Set3D d1", [&] { f3.Set3D(1, 0, 3, 0); }, CheckLine("d1 >= 0 && d1 < dimSize[1]", dim1)},
        {"Set3D d2", [&] { f3.Set3D(1, 0, 0, 4); }, CheckLine("d2 >= 0 && d2 < dimSize[2]", dim2)},
        {"Set3D type", [&] { i3.Set3D(1, 0, 0, 0); }, CheckLine("dataType == DEFAULT_DTYPE", notDefault)},
        {"Set1DInt type", [&] { f1.Set1DInt(1, 0); }, CheckLine("(dataType == X_INT)", notInteger)},
        {"Set1DInt high", [&] { i1.Set1DInt(1, 3); }, CheckLine("(i >= 0 && i < dimSize[0])", dim0)},
        {"Set2DInt type", [&] { f2.Set2DInt(1, 0, 0); }, CheckLine("(dataType == X_INT)", notInteger)},
        {"Set2DInt row", [&] { i2.Set2DInt(1, -1, 0); }, CheckLine("(ni >= 0 && ni < dimSize[0])", dim0)},
        {"Set3DInt order", [&] { i2.Set3DInt(1, 0, 0, 0); }, CheckLine("order == 3", order2d)},
        {"Set3DInt d1", [&] { i3.Set3DInt(1, 0, 3, 0); }, CheckLine("d1 >= 0 && d1 < dimSize[1]", dim1)},
        {"Set3DInt type", [&] { f3.Set3DInt(1, 0, 0, 0); }, CheckLine("(dataType == X_INT)", notInteger)},
        {"Get range", [&] { f2.Get(bad2, 2); },
         CheckLine("(indexRDI[i] < dimSizeRDI[i])", "Index is out of range!", "XTensor.cpp")},
        {"Get size", [&] { f2.Get(ok2, 1); }, CheckLine("(size == order)", "Illegal index!", "XTensor.cpp")},
        {"Get type", [&] { i2.Get(ok2, 2); }, CheckLine("(dataType == DEFAULT_DTYPE)", notDefault)},
        {"Set type", [&] { i2.Set(1, ok2, 2); }, CheckLine("(dataType == DEFAULT_DTYPE)", notDefault)},
        {"Set range", [&] { f2.Set(1, bad2, 2); },
         CheckLine("(indexRDI[i] < dimSizeRDI[i])", "Index is out of range!", "XTensor.cpp")},
        {"SetInt type", [&] { f2.SetInt(1, ok2, 2); }, CheckLine("(dataType == X_INT)", notInteger)},
        {"GetOffset2D order", [&] { f3.GetOffset2D(0, 0); }, CheckLine("order == 2", order2d)},
        {"GetOffset2D row", [&] { f2.GetOffset2D(-1, 0); }, CheckLine("row >= 0 && row < dimSize[0]", dim0)},
        {"GetOffset2D column", [&] { f2.GetOffset2D(0, 3); },
         CheckLine("col >= 0 && col < dimSize[1]", dim1)},
        {"GetOffset3D order", [&] { f2.GetOffset3D(0, 0, 0); },
         CheckLine("order == 3", "Cannot get a 3d cell for a tensor whose order is not 2!")},
        {"GetOffset3D d2", [&] { f3.GetOffset3D(0, 0, 4); }, CheckLine("d2 >= 0 && d2 < dimSize[2]", dim2)},
    });
}

TEST(ElementAccess, SparseElements)
{
    /* 2x5, storing element 2 = 1.5 and element 7 = -3 */
    XTensor s = Sparse({2, 5}, {{2, 1.5F}, {7, -3.0F}});
    // With 5 columns, element 2 is (0, 2) and element 7 is (1, 2), since 1*5 + 2 = 7.
    EXPECT_EQ(1.5F, s.Get2D(0, 2));
    EXPECT_EQ(-3.0F, s.Get2D(1, 2));
    EXPECT_TRUE(s.Set2D(4.0F, 1, 2));
    EXPECT_EQ(4.0F, s.Get2D(1, 2));
    /* an element that is not stored: nothing written, false */
    const std::vector<char> before(static_cast<char*>(s.data),
                                   static_cast<char*>(s.data) + s.GetDataSizeInChar());
    // The whole storage is compared with its earlier bytes, so neither the count nor an item may
    // change when the element is not stored.
    EXPECT_FALSE(s.Set2D(9.0F, 0, 0));
    EXPECT_EQ(0, std::memcmp(before.data(), s.data, before.size()));

    // The argument here is the position among the stored items, not an element offset: item 1 has
    // key 7, and its value is the 4 written above.
    EXPECT_EQ(2, s.GetKeyInSparse(0));
    EXPECT_EQ(7, s.GetKeyInSparse(1));
    EXPECT_EQ(1.5F, s.GetInSparse(0));
    EXPECT_EQ(4.0F, s.GetInSparse(1));

    XTensor dense = Counting({2, 5});
    // Reading an element that is not stored is fatal, whereas setting one just returns false. The
    // two key rows hit different limits: 2 is below the 10 elements but past the 2 stored items,
    // while 10 already fails the element bound, which is checked first.
    ExpectDeaths({
        {"not stored", [&] { s.Get2D(0, 0); }, CheckLine("value != NULL", "Empty pointer", "XUtility.cpp")},
        {"key beyond the stored items", [&] { s.GetKeyInSparse(2); },
         CheckLine("(i < StoredItemNum(*this))", "Index is out of range!")},
        {"key beyond the elements", [&] { s.GetKeyInSparse(10); },
         CheckLine("(i >= 0 && i < unitNum)", "Index is out of range!")},
        {"value negative index", [&] { s.GetInSparse(-1); },
         CheckLine("(i >= 0 && i < unitNum)", "Index is out of range!")},
        {"dense key", [&] { dense.GetKeyInSparse(0); },
         CheckLine("(isSparse)", "A sparse tensor is required!")},
        {"Add2D sparse", [&] { s.Add2D(1, 0, 0); }, CheckLine("(isSparse == false)", "TODO!")},
    });
}

TEST(ElementAccess, Add2DAddsInPlace)
{
    XTensor f2 = Counting({2, 3});
    // Offset 4 goes from 4 to 4.5 and, in the next call, offset 2 goes from 2 to 0. The other
    // elements must stay as they were.
    EXPECT_TRUE(f2.Add2D(0.5F, 1, 1));
    EXPECT_TRUE(f2.Add2D(-2.0F, 0, 2));
    const std::vector<float> want = {0, 1, 0, 3, 4.5F, 5};
    EXPECT_EQ(want, std::vector<float>(Floats(f2), Floats(f2) + 6));

    /* the first two sizes are the bounds whatever the order: (1, 2) of a 2x3x4 tensor is element 5 */
    XTensor f3 = Counting({2, 3, 4});
    EXPECT_TRUE(f3.Add2D(100.0F, 1, 2));
    EXPECT_EQ(105.0F, Floats(f3)[5]);
    // The neighbour keeps its value, so the addition touched one element only.
    EXPECT_EQ(6.0F, Floats(f3)[6]);

    XTensor i2 = Counting({2, 3}, X_INT);
    // A negative first size gives a tensor that has sizes but no data array. (0, 0) lies within
    // those sizes, so the pointer check is what stops the call.
    const int header[2] = {-2, 3};
    XTensor noData(2, header);
    /* a 2x3 tensor reshaped to 6 keeps the old column size behind its order */
    XTensor flat = Counting({2, 3});
    // The sizes are now 6 with a left-over 3 behind it, so (5, 2) would pass both bounds and reach
    // offset 5*3 + 2 = 17 of 6 elements. The order check has to stop it.
    flat.Reshape(6);
    ExpectDeaths({
        {"row", [&] { f2.Add2D(1, 2, 0); },
         CheckLine("(ni >= 0 && ni < dimSize[0])", "the row index is out of range!")},
        {"column", [&] { f2.Add2D(1, 0, -1); },
         CheckLine("(mi >= 0 && mi < dimSize[1])", "the column index is out of range!")},
        {"type", [&] { i2.Add2D(1, 0, 0); },
         CheckLine("(dataType == DEFAULT_DTYPE)", "The tensor is not in default type.")},
        {"no data", [&] { noData.Add2D(1, 0, 0); }, CheckLine("(p != NULL)", "No data array is found!")},
        {"order 1", [&] { flat.Add2D(1, 5, 2); },
         CheckLine("(order >= 2)", "the column index is out of range!")},
    });
}

/* ---- zeroing ----------------------------------------------------------------------- */

TEST(SetZeroAll, ClearsEveryByteOfDenseData)
{
    for (TENSOR_DATA_TYPE type : {X_FLOAT, X_INT, X_DOUBLE, X_INT8, X_FLOAT16}) {
        const int dims[2] = {3, 5};
        XTensor t(2, dims, type);
        // Filling with a non-zero byte first means the test cannot pass merely because fresh
        // storage happened to be zero.
        std::memset(t.data, 0xA5, (size_t)t.GetDataSizeInChar());
        t.SetZeroAll();
        const std::vector<char> zeros((size_t)t.unitNum * t.unitSize, 0);
        EXPECT_EQ(0, std::memcmp(zeros.data(), t.data, zeros.size())) << type;
    }
    /* -0 becomes +0: bytes, not values */
    XTensor f = Counting({2});
    static_cast<float*>(f.data)[0] = -0.0F;
    f.SetZeroAll();
    unsigned int bits;
    // -0.0F == 0.0F holds, so comparing floats could not tell them apart. Copying the bytes out
    // shows the sign bit.
    std::memcpy(&bits, f.data, 4);
    EXPECT_EQ(0u, bits);

    // A default tensor has no data, and zeroing it must neither fail nor allocate any.
    XTensor none;
    none.SetZeroAll();
    EXPECT_EQ(nullptr, none.data);
}

TEST(SetZeroAll, SparseKeepsItsCapacityAndStoresNothing)
{
    XTensor s = Sparse({2, 5}, {{2, 1.5F}, {7, -3.0F}});
    // Pointer and size are noted beforehand to show that clearing reuses the storage rather than
    // replacing it.
    void* data = s.data;
    const int capacity = s.GetDataSizeInChar();
    s.SetZeroAll();
    EXPECT_EQ(data, s.data);
    EXPECT_EQ(capacity, s.GetDataSizeInChar());
    EXPECT_EQ(0, s.nonZeroNum);
    EXPECT_EQ(0, *static_cast<int*>(s.data));
    float value = 1;
    void* position = &value;
    // Key 7 was stored before the clearing, so a miss shows that it is gone. The position starts
    // out non-null, so the null seen afterwards must have been written by the search.
    EXPECT_FALSE(s.BinarySearch(7, value, position));
    EXPECT_EQ(nullptr, position);
}

/* ---- random fills ------------------------------------------------------------------- */

TEST(RandomFills, SetDataRandIsTheFusedFormulaOfEachDraw)
{
    /* srand(1), then SetDataRand(0, 1) on 3 floats: fmaf((float)rand(), 2^-31, 0) bit for bit */
    const std::vector<int> r = Draws(1, 4);
    const int dims[1] = {3};
    XTensor t(1, dims);
    // Seeding directly before the call makes SetDataRand start at the draw held in r[0].
    srand(1);
    t.SetDataRand(0, 1);
    for (int i = 0; i < 3; i++) {
        // A fused multiply-add rounds once, at the end. The comparison is on bytes, so a result
        // differing in the last bit would fail.
        const float want = fmaf((float)r[(size_t)i], 0x1p-31F, 0.0F);
        EXPECT_EQ(0, std::memcmp(&want, Floats(t) + i, 4)) << i;
    }
    /* one draw per element */
    EXPECT_EQ(r[3], rand());

    /* another range, and a double tensor (the float value widened) */
    const std::vector<int> r2 = Draws(99, 1000);
    const int big[1] = {1000};
    XTensor f(1, big);
    XTensor d(1, big, X_DOUBLE);
    srand(99);
    f.SetDataRand(-2.0F, 3.0F);
    // The same seed again, so that the double tensor sees the draws the float tensor got.
    srand(99);
    d.SetDataRand(-2.0F, 3.0F);
    const double* dp = static_cast<const double*>(d.data);
    for (int i = 0; i < 1000; i++) {
        // The draw is first multiplied by the width of the range, 3 - (-2) = 5, with a rounding of
        // its own; only the scaling by 2^-31 and the shift by -2 are fused.
        const float want = fmaf((float)r2[(size_t)i] * 5.0F, 0x1p-31F, -2.0F);
        ASSERT_EQ(0, std::memcmp(&want, Floats(f) + i, 4)) << i;
        ASSERT_EQ((double)want, dp[i]) << i;
        // The upper bound is included: (float)2147483647 rounds up to 2^31, and 2^31 * 5 * 2^-31 -
        // 2 gives exactly 3.
        ASSERT_TRUE(want >= -2.0F && want <= 3.0F);
    }
}

TEST(RandomFills, NothingIsDrawnWithoutData)
{
    // The negative size again gives a tensor without data. Both fills must return before drawing,
    // so the next rand() is still the first value of seed 5.
    const int header[1] = {-4};
    XTensor h(1, header);
    const std::vector<int> r = Draws(5, 1);
    srand(5);
    h.SetDataRand(0, 1);
    h.SetDataRandn(0, 1);
    EXPECT_EQ(r[0], rand());

    XTensor i = Counting({3}, X_INT);
    ExpectDeaths({
        {"int uniform", [&] { i.SetDataRand(0, 1); }, FailLine("Data type must be X_FLOAT or X_Double!")},
        {"int Gaussian", [&] { i.SetDataRandn(0, 1); }, FailLine("Data type must be X_FLOAT or X_Double!")},
    });
}

TEST(RandomFills, GaussRandPairsShareTheirUniforms)
{
    // GaussRand gives out its values in pairs, the sine one first and the cosine one second, and
    // remembers between calls where it stands. Without this reset, an odd number of earlier calls
    // would shift the sequence.
    StartGaussPair();
    const std::vector<int> r = Draws(7, 3);
    srand(7);
    const double g1 = GaussRand(1.5F, 2.0F);
    const double g2 = GaussRand(1.5F, 2.0F);
    /* two calls from the start of a pair draw exactly two values */
    EXPECT_EQ(r[2], rand());

    // Adding 1 moves the draws from 0..2^31-1 to 1..2^31, so u is above 0 and at most 1, and the
    // logarithm stays finite.
    const double u = ((double)r[0] + 1) / 2147483648.0;
    const double v = ((double)r[1] + 1) / 2147483648.0;
    const double radius = std::sqrt(-2 * std::log(u));
    // The constant for two pi must have the same digits as the one the generator uses, since
    // EXPECT_DOUBLE_EQ allows only a few units in the last place.
    EXPECT_DOUBLE_EQ(1.5 + 2 * radius * std::sin(6.283185308 * v), g1);
    EXPECT_DOUBLE_EQ(1.5 + 2 * radius * std::cos(6.283185308 * v), g2);
    /* the pair lies on one circle around the mean */
    const double z1 = (g1 - 1.5) / 2;
    // With mean and deviation removed, the squares add up to radius^2 * (sin^2 + cos^2), which is
    // -2 log(u) whatever v is.
    const double z2 = (g2 - 1.5) / 2;
    EXPECT_NEAR(-2 * std::log(u), z1 * z1 + z2 * z2, 1e-12);

    /* SetDataRandn stores the same sequence as floats */
    StartGaussPair();
    srand(11);
    std::vector<float> want(5);
    for (float& w : want)
        w = (float)GaussRand(0.0F, 0.5F);
    // Five values end in the middle of the third pair, so the pair has to be restarted as well as
    // the seed before the sequence can repeat.
    StartGaussPair();
    srand(11);
    XTensor t = Counting({5});
    t.SetDataRandn(0.0F, 0.5F);
    EXPECT_EQ(0, std::memcmp(want.data(), t.data, 5 * sizeof(float)));
}

/* ---- ascending order ------------------------------------------------------------------ */

TEST(AscendingOrder, IndexAlongTheDimension)
{
    XTensor t = Counting({2, 3}, X_INT);
    // Along dimension 1 the index restarts in each row; along dimension 0 it is the row number,
    // repeated across the row.
    t.SetAscendingOrder(1);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0, 1, 2}), std::vector<int>(Ints(t), Ints(t) + 6));
    t.SetAscendingOrder(0);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1}), std::vector<int>(Ints(t), Ints(t) + 6));

    /* element at offset o has index (o / stride) % size along the dimension */
    const std::vector<std::vector<int>> shapes = {{5}, {2, 3, 4}, {3, 1, 2, 2}, {2, 2, 2, 2, 3}};
    for (const std::vector<int>& dims : shapes) {
        for (int dim = 0; dim < (int)dims.size(); dim++) {
            XTensor a = Counting(dims, X_INT);
            a.SetAscendingOrder(dim);
            // The stride is the product of the sizes behind the dimension. For 2x3x4 and dimension
            // 1 it is 4, so offset 17 has index (17 / 4) % 3 = 1.
            int stride = 1;
            for (size_t k = (size_t)dim + 1; k < dims.size(); k++)
                stride *= dims[k];
            for (int o = 0; o < a.unitNum; o++)
                ASSERT_EQ((o / stride) % dims[(size_t)dim], Ints(a)[o])
                    << dims.size() << " " << dim << " " << o;
        }
    }

    XTensor f = Counting({2, 3});
    const int dims[2] = {2, 3};
    // This tensor is of int type, so it meets the type condition and only its sparseness can be
    // refused.
    XTensor sparse(2, dims, X_INT, 0.25F);
    ExpectDeaths({
        {"dim high", [&] { t.SetAscendingOrder(2); },
         CheckLine("(dim >= 0 && dim < order)", "Wrong dimension specified!")},
        {"dim negative", [&] { t.SetAscendingOrder(-1); },
         CheckLine("(dim >= 0 && dim < order)", "Wrong dimension specified!")},
        {"float", [&] { f.SetAscendingOrder(0); }, CheckLine("(dataType == X_INT)", "TODO!")},
        {"sparse", [&] { sparse.SetAscendingOrder(0); }, CheckLine("(!isSparse)", "TODO!")},
    });
}

/* ---- non-zero count ------------------------------------------------------------------- */

TEST(NonzeroSize, CountsDenseFloatsAndSparseItems)
{
    XTensor t = Counting({4});
    const float v[4] = {0, 1.5F, 0, -2};
    t.SetData(v, 4);
    EXPECT_EQ(2, t.GetNonzeroSize());
    // -0 compares equal to 0 and is not counted. NaN differs from 0 and 1e-45F is a tiny but
    // non-zero float, so the count is 2.
    const float w[4] = {-0.0F, NAN, 1e-45F, 0};
    t.SetData(w, 4);
    EXPECT_EQ(2, t.GetNonzeroSize());

    XTensor s = Sparse({2, 5}, {{2, 1.5F}, {7, -3.0F}});
    EXPECT_EQ(2, s.GetNonzeroSize());

    /* the warning only above verbose level 0 */
    testing::internal::CaptureStderr();
    t.GetNonzeroSize();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    verboseLevel = 1;
    testing::internal::CaptureStderr();
    t.GetNonzeroSize();
    // The sparse call must stay silent: one warning line is expected for the two calls together.
    s.GetNonzeroSize();
    EXPECT_EQ("WARNING! Counting non-zero elements in a dense tensor might be slow!\n",
              testing::internal::GetCapturedStderr());
    // verboseLevel is global, so it goes back to 0 to keep later checks of the error output free
    // of the warning.
    verboseLevel = 0;

    XTensor i = Counting({3}, X_INT);
    ExpectDeaths({{"int", [&] { i.GetNonzeroSize(); }, FailLine("TODO!")}});
}

/* ---- batched setters ------------------------------------------------------------------ */

TEST(BatchedSetters, WriteAtOffsets)
{
    XTensor t = Counting({2, 3});
    // A repeated offset is allowed and simply written twice.
    unsigned long long offsets[3] = {0, 4, 4};
    t.SetDataBatched(offsets, 2.5F, 3);
    EXPECT_EQ((std::vector<float>{2.5F, 1, 2, 3, 2.5F, 5}), std::vector<float>(Floats(t), Floats(t) + 6));

    // Writes happen in array order, so the last one wins for a repeated offset: offset 5 receives
    // 1 and then 2.
    unsigned long long twice[3] = {5, 5, 1};
    float values[3] = {1, 2, 3};
    t.SetDataBatchedWithValues(twice, values, 3);
    EXPECT_EQ((std::vector<float>{2.5F, 3, 2, 3, 2.5F, 2}), std::vector<float>(Floats(t), Floats(t) + 6));
    // With a count of 0 the offsets are not used, so element 0 keeps 2.5 instead of becoming 9.
    t.SetDataBatched(offsets, 9.0F, 0);
    EXPECT_EQ(2.5F, Floats(t)[0]);

    XTensor i = Counting({4}, X_INT);
    // For an int tensor the values are passed as ints; they have to match the type of the tensor's
    // elements.
    int ints[2] = {-7, 70};
    unsigned long long at[2] = {3, 0};
    i.SetDataBatchedWithValues(at, ints, 2);
    EXPECT_EQ((std::vector<int>{70, 1, 2, -7}), std::vector<int>(Ints(i), Ints(i) + 4));

    // The first offset is valid and the second equals the 6 elements of the tensor, so a check of
    // the first offset alone would miss it.
    unsigned long long outside[2] = {1, 6};
    ExpectDeaths({
        {"offset", [&] { t.SetDataBatched(outside, 1, 2); },
         CheckLine("(offsets[i] < unitNum)", "Offset is out of range!", "SetData.cpp")},
        {"offset with values", [&] { t.SetDataBatchedWithValues(outside, values, 2); },
         CheckLine("(offsets[i] < unitNum)", "Offset is out of range!", "SetData.cpp")},
        {"negative count", [&] { t.SetDataBatched(offsets, 1, -1); },
         CheckLine("(num >= 0)", "Illegal size!")},
        {"negative count with values", [&] { t.SetDataBatchedWithValues(offsets, values, -1); },
         CheckLine("(num >= 0)", "Illegal size!")},
        {"int tensor", [&] { i.SetDataBatched(at, 1, 2); },
         CheckLine("tensor->dataType == X_FLOAT", "Data type is incorrect!", "SetData.cpp")},
    });
}

/* ---- operators ------------------------------------------------------------------------ */

TEST(Operators, TensorOperandsRecordTheirOperation)
{
    XTensor* a = optest::Make({2, 2}, {1, 2, 3, 4});
    XTensor* b = optest::Make({2, 2}, {8, -4, 0.5F, 2});
    {
        // The inner block destroys the four results before the edge count of a is read again
        // below.
        XTensor sum = *a + *b;
        XTensor difference = *a - *b;
        XTensor product = *a * *b;
        XTensor quotient = *a / *b;
        EXPECT_EQ((std::vector<float>{9, -2, 3.5F, 6}), optest::Values(sum));
        EXPECT_EQ((std::vector<float>{-7, 6, 2.5F, 2}), optest::Values(difference));
        EXPECT_EQ((std::vector<float>{8, -8, 1.5F, 8}), optest::Values(product));
        EXPECT_EQ((std::vector<float>{0.125F, -0.5F, 6, 2}), optest::Values(quotient));

        /* the edges of Sum(a, b, 1), Sub(a, b, 1), Multiply(a, b, 0, 0) and Div(a, b, 0, 0) */
        optest::ExpectEdge(sum, M_SUM, {a, b}, 1);
        optest::ExpectParamF(sum, 0, 1.0F);
        optest::ExpectEdge(difference, M_SUB, {a, b}, 1);
        optest::ExpectParamF(difference, 0, 1.0F);
        optest::ExpectEdge(product, M_MULTIPLY, {a, b}, 2);
        optest::ExpectParamF(product, 0, 0.0F);
        optest::ExpectParamI(product, 1, 0);
        optest::ExpectEdge(quotient, M_DIV, {a, b}, 2);
        optest::ExpectParamF(quotient, 0, 0.0F);
        optest::ExpectParamI(quotient, 1, 0);
        // Each of the four results has a as an operand, which makes four outgoing edges.
        EXPECT_EQ(4, a->outgo.tailNum);
    }
    // Destroying a result must take its edge off its operands, otherwise a would still list
    // consumers that are gone.
    EXPECT_EQ(0, a->outgo.tailNum);

    /* an unnamed intermediate stays in the graph as long as its consumer */
    {
        // The unnamed sum goes out of scope at the end of this statement, yet r must still reach
        // it with its values and its own edges intact. The product is 9*1, -2*2, 3.5*3 and 6*4.
        XTensor r = (*a + *b) * *a;
        EXPECT_EQ((std::vector<float>{9, -4, 10.5F, 24}), optest::Values(r));
        ASSERT_EQ(2, r.income.tailNum);
        const XTensor* inner = r.income.tails[0];
        EXPECT_EQ(a, r.income.tails[1]);
        EXPECT_EQ(M_SUM, inner->income.typeID);
        EXPECT_EQ(a, inner->income.tails[0]);
        EXPECT_EQ(b, inner->income.tails[1]);
        EXPECT_EQ((std::vector<float>{9, -2, 3.5F, 6}), optest::Values(*inner));
    }
    EXPECT_EQ(0, a->outgo.tailNum);
    // b was used only by the unnamed sum, so a count of 0 shows that the intermediate was released
    // together with r.
    EXPECT_EQ(0, b->outgo.tailNum);
    // The operands come from Make as pointers and are released by hand, after the results that
    // refer to them are gone.
    DelTensor(a);
    DelTensor(b);
}

TEST(Operators, NumberOperandsAndLinScaleAndShift)
{
    XTensor* a = optest::Make({2, 2}, {1, 2, 3, 4});
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        XTensor (*run)(const XTensor&);
        float scale, shift;
        std::vector<float> values;
    };
    // Number operands all become one operation with a scale and a shift: subtracting 2 is recorded
    // as scale 1 and shift -2, multiplying by 3 as scale 3 and shift 0.
    const std::vector<Case> cases = {
        {"+ 0.5", [](const XTensor& t) { return t + 0.5F; }, 1, 0.5F, {1.5F, 2.5F, 3.5F, 4.5F}},
        {"- 2", [](const XTensor& t) { return t - 2.0F; }, 1, -2, {-1, 0, 1, 2}},
        {"* 3", [](const XTensor& t) { return t * 3.0F; }, 3, 0, {3, 6, 9, 12}},
        /* dividing by 4 records scale 0.25 and shift 0 */
        {"/ 4", [](const XTensor& t) { return t / 4.0F; }, 0.25F, 0, {0.25F, 0.5F, 0.75F, 1}},
        /* 1/3 is taken in single precision, then multiplied */
        {"/ 3",
         [](const XTensor& t) { return t / 3.0F; },
         1.0F / 3.0F,
         0,
         {1.0F / 3.0F, 2.0F / 3.0F, 3.0F * (1.0F / 3.0F), 4.0F * (1.0F / 3.0F)}},
        {"Lin", [](const XTensor& t) { return t.Lin(2, -1); }, 2, -1, {1, 3, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XTensor r = c.run(*a);
        // Bit patterns are compared, so no tolerance can hide a different rounding.
        EXPECT_EQ(optest::Bits(c.values), optest::BitValues(r));
        optest::ExpectEdge(r, M_SCALEANDSHIFT, {a}, 2);
        optest::ExpectParamF(r, 0, c.scale);
        optest::ExpectParamF(r, 1, c.shift);
    }
    // Each r ended with its pass through the loop, so no edge may be left on a.
    EXPECT_EQ(0, a->outgo.tailNum);
    DelTensor(a);
}
