#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PlovikTensor.h"

using namespace vek;

namespace {

/* a regular expression that matches the text literally */
std::string Literal(const std::string& text)
{
    std::string re;
    for (char c : text) {
        if (std::strchr("()[]{}.*+?^$|\\", c) != NULL)
            re += '\\';
        re += c;
    }
    return re;
}

/* the error line of a failed condition check */
std::string CheckLine(const std::string& condition, const std::string& message)
{
    return "\\[ERROR\\] calling '" + Literal(condition) + "' \\([A-Za-z]+\\.cpp line [0-9]+\\): " +
           Literal(message) + "\n";
}

/* one failure: what runs, the condition text and the message it prints */
struct DeathCase {
    const char* name;
    std::function<void()> run;
    const char* condition;
    const char* message;
};

void ExpectDeaths(const std::vector<DeathCase>& cases)
{
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), CheckLine(c.condition, c.message));
    }
}

/* a dense tensor of the sizes holding 0, 1, 2, ... in row-major order */
XTensor Counting(const std::vector<int>& dims, TENSOR_DATA_TYPE type = X_FLOAT)
{
    XTensor t((int)dims.size(), dims.data(), type);
    for (int i = 0; i < t.unitNum; i++) {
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
    XTensor t((int)dims.size(), dims.data(), X_FLOAT, 0.5F);
    char* p = static_cast<char*>(t.data);
    const int count = (int)items.size();
    std::memcpy(p, &count, 4);
    for (size_t i = 0; i < items.size(); i++) {
        std::memcpy(p + 4 + 8 * i, &items[i].first, 4);
        std::memcpy(p + 8 + 8 * i, &items[i].second, 4);
    }
    t.nonZeroNum = count;
    return t;
}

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
    EXPECT_EQ(20.0F, f3.Get(index, 3));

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
    const int at[3] = {1, 0, 0};
    EXPECT_TRUE(f3.Set(0.5F, at, 3));
    EXPECT_TRUE(i3.SetInt(-3, at, 3));

    const std::vector<float> want1 = {0, 1, -1.5F, 3};
    EXPECT_EQ(want1, std::vector<float>(Floats(f1), Floats(f1) + 4));
    const std::vector<float> want2 = {0, 1, 7.25F, 3, 4, 5};
    EXPECT_EQ(want2, std::vector<float>(Floats(f2), Floats(f2) + 6));
    for (int k = 0; k < 24; k++) {
        /* (1,1,3) is element 19, (1,0,0) element 12, (0,2,3) element 11 */
        const float wantF = k == 19 ? -8.0F : k == 12 ? 0.5F : (float)k;
        const int wantI = k == 11 ? 77 : k == 12 ? -3 : k;
        EXPECT_EQ(wantF, Floats(f3)[k]) << k;
        EXPECT_EQ(wantI, Ints(i3)[k]) << k;
    }
    EXPECT_EQ(-9, Ints(i1)[0]);
    EXPECT_EQ(40, Ints(i2)[5]);
}

TEST(ElementAccess, EveryMessageAsWritten)
{
    XTensor f1 = Counting({3});
    XTensor f2 = Counting({2, 3});
    XTensor f3 = Counting({2, 3, 4});
    XTensor i1 = Counting({3}, X_INT);
    XTensor i2 = Counting({2, 3}, X_INT);
    XTensor i3 = Counting({2, 3, 4}, X_INT);
    const char* order2d = "Cannot get a 2d cell for a tensor whose order is not 2!";
    const char* dim0 = "dimension 0 is out of range!";
    const char* dim1 = "dimension 1 is out of range!";
    const char* dim2 = "dimension 2 is out of range!";
    const char* notDefault = "The tensor is not in default type.";
    const char* notInteger = "The tensor is not in integer type.";
    const int bad2[2] = {2, 0};
    const int ok2[2] = {0, 0};

    ExpectDeaths({
        {"Get1D order", [&] { f2.Get1D(0); }, "(order == 1)", order2d},
        {"Get1D high", [&] { f1.Get1D(3); }, "(i >= 0 && i < dimSize[0])", dim0},
        {"Get1D negative", [&] { f1.Get1D(-1); }, "(i >= 0 && i < dimSize[0])", dim0},
        {"Get1D type", [&] { i1.Get1D(0); }, "(dataType == DEFAULT_DTYPE)", notDefault},
        {"Get2D order", [&] { f1.Get2D(0, 0); }, "(order == 2)", order2d},
        {"Get2D row", [&] { f2.Get2D(2, 0); }, "(ni >= 0 && ni < dimSize[0])", dim0},
        {"Get2D column", [&] { f2.Get2D(0, 3); }, "(mi >= 0 && mi < dimSize[1])", dim1},
        {"Get2D type", [&] { i2.Get2D(0, 0); }, "(dataType == DEFAULT_DTYPE)", notDefault},
        {"Get3D order", [&] { f2.Get3D(0, 0, 0); }, "(order == 3)", order2d},
        {"Get3D d0", [&] { f3.Get3D(2, 0, 0); }, "(d0 >= 0 && d0 < dimSize[0])", dim0},
        {"Get3D d1", [&] { f3.Get3D(0, -1, 0); }, "(d1 >= 0 && d1 < dimSize[1])", dim1},
        {"Get3D d2", [&] { f3.Get3D(0, 0, 4); }, "(d2 >= 0 && d2 < dimSize[2])", dim2},
        {"Get3D type", [&] { i3.Get3D(0, 0, 0); }, "(dataType == DEFAULT_DTYPE)", notDefault},
        {"Get1DInt type", [&] { f1.Get1DInt(0); }, "(dataType == X_INT)", "The tensor is not in int type."},
        {"Get1DInt high", [&] { i1.Get1DInt(3); }, "(i >= 0 && i < dimSize[0])", dim0},
        {"Get2DInt type", [&] { f2.Get2DInt(0, 0); }, "(dataType == X_INT)", notDefault},
        {"Get2DInt order", [&] { i3.Get2DInt(0, 0); }, "(order == 2)", order2d},
        {"Get3DInt type", [&] { f3.Get3DInt(0, 0, 0); }, "(dataType == X_INT)", notDefault},
        {"Get3DInt d2", [&] { i3.Get3DInt(0, 0, -1); }, "(d2 >= 0 && d2 < dimSize[2])", dim2},
        {"Set1D order", [&] { f2.Set1D(1, 0); }, "(order == 1)", order2d},
        {"Set1D type", [&] { i1.Set1D(1, 0); }, "(dataType == DEFAULT_DTYPE)", notDefault},
        {"Set2D column", [&] { f2.Set2D(1, 1, 3); }, "(mi >= 0 && mi < dimSize[1])", dim1},
        {"Set2D type", [&] { i2.Set2D(1, 0, 0); }, "(dataType == DEFAULT_DTYPE)", notDefault},
        {"Set3D order", [&] { f2.Set3D(1, 0, 0, 0); }, "order == 3", order2d},
        {"Set3D d0", [&] { f3.Set3D(1, -1, 0, 0); }, "d0 >= 0 && d0 < dimSize[0]", dim0},
        {"Set3D d1", [&] { f3.Set3D(1, 0, 3, 0); }, "d1 >= 0 && d1 < dimSize[1]", dim1},
        {"Set3D d2", [&] { f3.Set3D(1, 0, 0, 4); }, "d2 >= 0 && d2 < dimSize[2]", dim2},
        {"Set3D type", [&] { i3.Set3D(1, 0, 0, 0); }, "dataType == DEFAULT_DTYPE", notDefault},
        {"Set1DInt type", [&] { f1.Set1DInt(1, 0); }, "(dataType == X_INT)", notInteger},
        {"Set1DInt high", [&] { i1.Set1DInt(1, 3); }, "(i >= 0 && i < dimSize[0])", dim0},
        {"Set2DInt type", [&] { f2.Set2DInt(1, 0, 0); }, "(dataType == X_INT)", notInteger},
        {"Set2DInt row", [&] { i2.Set2DInt(1, -1, 0); }, "(ni >= 0 && ni < dimSize[0])", dim0},
        {"Set3DInt order", [&] { i2.Set3DInt(1, 0, 0, 0); }, "order == 3", order2d},
        {"Set3DInt d1", [&] { i3.Set3DInt(1, 0, 3, 0); }, "d1 >= 0 && d1 < dimSize[1]", dim1},
        {"Set3DInt type", [&] { f3.Set3DInt(1, 0, 0, 0); }, "(dataType == X_INT)", notInteger},
        {"Get range", [&] { f2.Get(bad2, 2); }, "(indexRDI[i] < dimSizeRDI[i])", "Index is out of range!"},
        {"Get size", [&] { f2.Get(ok2, 1); }, "(size == order)", "Illegal index!"},
        {"Get type", [&] { i2.Get(ok2, 2); }, "(dataType == DEFAULT_DTYPE)", notDefault},
        {"Set type", [&] { i2.Set(1, ok2, 2); }, "(dataType == DEFAULT_DTYPE)", notDefault},
        {"Set range", [&] { f2.Set(1, bad2, 2); }, "(indexRDI[i] < dimSizeRDI[i])", "Index is out of range!"},
        {"SetInt type", [&] { f2.SetInt(1, ok2, 2); }, "(dataType == X_INT)", notInteger},
        {"GetOffset2D order", [&] { f3.GetOffset2D(0, 0); }, "order == 2", order2d},
        {"GetOffset2D row", [&] { f2.GetOffset2D(-1, 0); }, "row >= 0 && row < dimSize[0]", dim0},
        {"GetOffset2D column", [&] { f2.GetOffset2D(0, 3); }, "col >= 0 && col < dimSize[1]", dim1},
        {"GetOffset3D order", [&] { f2.GetOffset3D(0, 0, 0); }, "order == 3",
         "Cannot get a 3d cell for a tensor whose order is not 2!"},
        {"GetOffset3D d2", [&] { f3.GetOffset3D(0, 0, 4); }, "d2 >= 0 && d2 < dimSize[2]", dim2},
    });
}

TEST(ElementAccess, SparseElements)
{
    /* 2x5, storing element 2 = 1.5 and element 7 = -3 */
    XTensor s = Sparse({2, 5}, {{2, 1.5F}, {7, -3.0F}});
    EXPECT_EQ(1.5F, s.Get2D(0, 2));
    EXPECT_EQ(-3.0F, s.Get2D(1, 2));
    EXPECT_TRUE(s.Set2D(4.0F, 1, 2));
    EXPECT_EQ(4.0F, s.Get2D(1, 2));
    /* an element that is not stored: nothing written, false */
    const std::vector<char> before(static_cast<char*>(s.data), static_cast<char*>(s.data) + s.GetDataSizeInChar());
    EXPECT_FALSE(s.Set2D(9.0F, 0, 0));
    EXPECT_EQ(0, std::memcmp(before.data(), s.data, before.size()));

    EXPECT_EQ(2, s.GetKeyInSparse(0));
    EXPECT_EQ(7, s.GetKeyInSparse(1));
    EXPECT_EQ(1.5F, s.GetInSparse(0));
    EXPECT_EQ(4.0F, s.GetInSparse(1));

    XTensor dense = Counting({2, 5});
    ExpectDeaths({
        {"not stored", [&] { s.Get2D(0, 0); }, "value != NULL", "Empty pointer"},
        {"key beyond the stored items", [&] { s.GetKeyInSparse(2); }, "(i < StoredItemNum(*this))",
         "Index is out of range!"},
        {"key beyond the elements", [&] { s.GetKeyInSparse(10); }, "(i >= 0 && i < unitNum)",
         "Index is out of range!"},
        {"value negative index", [&] { s.GetInSparse(-1); }, "(i >= 0 && i < unitNum)", "Index is out of range!"},
        {"dense key", [&] { dense.GetKeyInSparse(0); }, "(isSparse)", "A sparse tensor is required!"},
        {"Add2D sparse", [&] { s.Add2D(1, 0, 0); }, "(isSparse == false)", "TODO!"},
    });
}

TEST(ElementAccess, Add2DAddsInPlace)
{
    XTensor f2 = Counting({2, 3});
    EXPECT_TRUE(f2.Add2D(0.5F, 1, 1));
    EXPECT_TRUE(f2.Add2D(-2.0F, 0, 2));
    const std::vector<float> want = {0, 1, 0, 3, 4.5F, 5};
    EXPECT_EQ(want, std::vector<float>(Floats(f2), Floats(f2) + 6));

    /* the first two sizes are the bounds whatever the order: (1, 2) of a 2x3x4 tensor is element 5 */
    XTensor f3 = Counting({2, 3, 4});
    EXPECT_TRUE(f3.Add2D(100.0F, 1, 2));
    EXPECT_EQ(105.0F, Floats(f3)[5]);
    EXPECT_EQ(6.0F, Floats(f3)[6]);

    XTensor i2 = Counting({2, 3}, X_INT);
    const int header[2] = {-2, 3};
    XTensor noData(2, header);
    /* a 2x3 tensor reshaped to 6 keeps the old column size behind its order */
    XTensor flat = Counting({2, 3});
    flat.Reshape(6);
    ExpectDeaths({
        {"row", [&] { f2.Add2D(1, 2, 0); }, "(ni >= 0 && ni < dimSize[0])", "the row index is out of range!"},
        {"column", [&] { f2.Add2D(1, 0, -1); }, "(mi >= 0 && mi < dimSize[1])", "the column index is out of range!"},
        {"type", [&] { i2.Add2D(1, 0, 0); }, "(dataType == DEFAULT_DTYPE)", "The tensor is not in default type."},
        {"no data", [&] { noData.Add2D(1, 0, 0); }, "(p != NULL)", "No data array is found!"},
        {"order 1", [&] { flat.Add2D(1, 5, 2); }, "(order >= 2)", "the column index is out of range!"},
    });
}

/* ---- zeroing ----------------------------------------------------------------------- */

TEST(SetZeroAll, ClearsEveryByteOfDenseData)
{
    for (TENSOR_DATA_TYPE type : {X_FLOAT, X_INT, X_DOUBLE, X_INT8, X_FLOAT16}) {
        const int dims[2] = {3, 5};
        XTensor t(2, dims, type);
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
    std::memcpy(&bits, f.data, 4);
    EXPECT_EQ(0u, bits);

    XTensor none;
    none.SetZeroAll();
    EXPECT_EQ(nullptr, none.data);
}

TEST(SetZeroAll, SparseKeepsItsCapacityAndStoresNothing)
{
    XTensor s = Sparse({2, 5}, {{2, 1.5F}, {7, -3.0F}});
    void* data = s.data;
    const int capacity = s.GetDataSizeInChar();
    s.SetZeroAll();
    EXPECT_EQ(data, s.data);
    EXPECT_EQ(capacity, s.GetDataSizeInChar());
    EXPECT_EQ(0, s.nonZeroNum);
    EXPECT_EQ(0, *static_cast<int*>(s.data));
    float value = 1;
    void* position = &value;
    EXPECT_FALSE(s.BinarySearch(7, value, position));
    EXPECT_EQ(nullptr, position);
}
