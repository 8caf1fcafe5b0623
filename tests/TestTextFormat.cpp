/*
 * Checks that tensors survive being dumped as text and read back, and that the number routines
 * beneath agree with the C library's printf and scanf. The tensor tests build a tensor, dump it
 * into a string through an in-memory stream, then feed that string to a reader through a temporary
 * file. Readers work from the current file position, so several dumps in one file must be read in
 * the order they were written. Failing reads are tested twice: in a child process that has to exit
 * with status 1, and in the test process through the call that returns false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tensor/XTensorFormat.h"
#include "tensor/XTextNumber.h"

using namespace vek;

namespace {

/* what Dump writes */
std::string DumpText(const XTensor& t, const char* label, int n = -1, int beg = 0, int verbose = 0)
{
    // open_memstream allocates the buffer and sets text and size, but both are dependable only
    // after a flush or close. The stream therefore has to be closed before the string is built,
    // and the buffer is then ours to free.
    char* text = NULL;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    t.Dump(file, label, n, beg, verbose);
    std::fclose(file);
    // Built from the size rather than up to a terminator, so a stray zero byte in the output would
    // show up in a comparison.
    std::string result(text, size);
    std::free(text);
    return result;
}

/* a file holding text, positioned at its start */
FILE* FileOf(const std::string& text)
{
    FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    // The write leaves the position at the end of the file. Without the rewind a reader would meet
    // end of file at once, and a stream also needs repositioning between writing and reading.
    std::rewind(file);
    return file;
}

// Reads one dump from text into t, which must already have its shape and type. A failing Read ends
// the process, so callers that expect failure wrap this in EXPECT_EXIT.
void ReadText(XTensor* t, const std::string& text, const char* label)
{
    FILE* file = FileOf(text);
    t->Read(file, label);
    std::fclose(file);
}

// The elements as raw bytes, taken as a dense array of unitNum elements. Comparing bytes is
// stricter than comparing floats: 0 and -0 differ, and a NaN equals itself when its bits match. A
// tensor with no elements gives an empty vector.
std::vector<unsigned char> Bytes(const XTensor& t)
{
    const unsigned char* p = static_cast<const unsigned char*>(t.data);
    return std::vector<unsigned char>(p, p + (size_t)t.unitNum * t.unitSize);
}

uint32_t BitsOf(float f)
{
    // memcpy copies the representation without breaking the aliasing rules, which a pointer cast
    // would do.
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

float FloatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

// The element count handed to SetData comes from the dims and not from the vector, so values must
// hold exactly as many entries as the sizes multiply to, 6 for {2, 3}. The caller deletes the
// tensor.
XTensor* NewFloats(int order, const int* dims, const std::vector<float>& values)
{
    XTensor* t = NewTensor(order, dims);
    t->SetData(values.data(), t->unitNum);
    return t;
}

} // namespace

/* ---- writing ---------------------------------------------------------------------- */

TEST(TextFormat, DumpOfTheLabelledExample)
{
    const int dims[2] = {2, 3};
    XTensor* t = NewFloats(2, dims, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(DumpText(*t, "param:"), "param: order=2 dimsize=2,3 dtype=X_FLOAT dense=1.000000\n"
                                      "1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 5.000000e+00 "
                                      "6.000000e+00\n");

    /* the copying dump writes the same */
    char* text = NULL;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    XTensor::Dump(t, file, "param:", -1, 0, 0);
    std::fclose(file);
    EXPECT_EQ(std::string(text, size), DumpText(*t, "param:"));
    std::free(text);
    DelTensor(t);
}

TEST(TextFormat, DumpEdgeCases)
{
    // A tensor that was never given a shape dumps -1 for its order and sizes, and the word NULL as
    // its body.
    XTensor never;
    EXPECT_EQ(DumpText(never, NULL), "order=-1 dimsize=-1 dtype=X_FLOAT dense=1.000000\nNULL\n");

    const int six[1] = {6};
    XTensor* t = NewFloats(1, six, {0, 1, 2, 3, 4.5F, -5});
    // The last argument is the level the dump belongs to. Level 1 is above the current
    // verboseLevel of 0, so nothing is written, not even the header; once verboseLevel is 1 the
    // same call does write.
    EXPECT_EQ(DumpText(*t, "x", 1, 0, 1), "");
    // n counts elements starting at beg: 2 from index 3 gives 3 and 4.5. With n = -1 the dump runs
    // on to the last element, so -5 follows as well.
    EXPECT_EQ(DumpText(*t, NULL, 2, 3), "order=1 dimsize=6 dtype=X_FLOAT dense=1.000000\n"
                                        "3.000000e+00 4.500000e+00\n");
    EXPECT_EQ(DumpText(*t, NULL, -1, 3), "order=1 dimsize=6 dtype=X_FLOAT dense=1.000000\n"
                                         "3.000000e+00 4.500000e+00 -5.000000e+00\n");
    // Starting exactly at the end is allowed: beg 6 of 6 elements leaves an empty body, still
    // closed by its newline.
    EXPECT_EQ(DumpText(*t, NULL, 1, 6), "order=1 dimsize=6 dtype=X_FLOAT dense=1.000000\n\n");
    verboseLevel = 1;
    EXPECT_NE(DumpText(*t, "x", 1, 0, 1), "");
    // verboseLevel is global, so it has to go back to 0 before the tests that follow.
    verboseLevel = 0;

    XTensor* ints = NewTensor1D(3, X_INT);
    const int values[3] = {1, 2, -3};
    ints->SetData(values, 3);
    EXPECT_EQ(DumpText(*ints, NULL), "order=1 dimsize=3 dtype=X_INT dense=1.000000\n1 2 -3\n");

    /* no data: zeros */
    const int headerSize[2] = {-2, 2};
    // A negative first size makes a tensor that has a shape but no storage. The header shows the
    // size as 2, and the body has 2 * 2 = 4 zeros in place of the absent data.
    XTensor* header = NewTensor(2, headerSize);
    EXPECT_EQ(DumpText(*header, "h"), "h order=2 dimsize=2,2 dtype=X_FLOAT dense=1.000000\n"
                                      "0.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00\n");

    // Order 0 still holds one element; its list of sizes is simply empty.
    XTensor scalar(0, NULL);
    *static_cast<float*>(scalar.data) = 0.25F;
    EXPECT_EQ(DumpText(scalar, NULL), "order=0 dimsize= dtype=X_FLOAT dense=1.000000\n2.500000e-01\n");

    // A negative beg is an error even when n = -1 asks for everything. The exit happens in a child
    // process, so t remains usable here.
    EXPECT_EXIT(t->Dump(stderr, NULL, -1, -1), ::testing::ExitedWithCode(1), "must not be negative");
    XTensor* doubles = NewTensor1D(2, X_DOUBLE);
    // Dumps to stderr because that is the stream EXPECT_EXIT matches. The pattern is anchored at
    // both ends, which shows that the header is written before the unsupported type stops the
    // dump.
    EXPECT_EXIT(doubles->Dump(stderr, "d:"), ::testing::ExitedWithCode(1),
                "^d: order=1 dimsize=2 dtype=X_DOUBLE dense=1.000000\n\\[ERROR\\] \\(XTensorFormat.cpp line "
                "[0-9]+\\): TODO!\n$");
    DelTensor(doubles);
    DelTensor(header);
    DelTensor(ints);
    DelTensor(t);
}

TEST(TextFormat, SparseDumpWritesCountAndItems)
{
    const int dims[1] = {10};
    XTensor* t = NewTensor(1, dims, X_FLOAT, 0.3F);
    const int count = 3, keys[3] = {1, 4, 9};
    const float values[3] = {0.5F, -2.0F, 7.25F};
    // Lays out the sparse storage by hand: a 4-byte count, then for each item a 4-byte key and a
    // 4-byte value. Item i has its key at 4 + 8i and its value at 8 + 8i, so the third item sits
    // at 20 and 24.
    char* p = static_cast<char*>(t->data);
    std::memcpy(p, &count, 4);
    for (int i = 0; i < 3; i++) {
        std::memcpy(p + 4 + 8 * i, &keys[i], 4);
        std::memcpy(p + 8 + 8 * i, &values[i], 4);
    }
    // The storage already says 3, yet the dump shows no items: it goes by nonZeroNum, which is
    // still 0 until the next line sets it.
    EXPECT_EQ(DumpText(*t, NULL), "order=1 dimsize=10 dtype=X_FLOAT dense=0.300000\n0 \n");
    t->nonZeroNum = 3;
    EXPECT_EQ(DumpText(*t, NULL), "order=1 dimsize=10 dtype=X_FLOAT dense=0.300000\n"
                                  "3 [1]5.000000e-01 [4]-2.000000e+00 [9]7.250000e+00 \n");
    // For a sparse tensor n and beg count stored items, not keys: beg 1 skips the item with key 1,
    // and n 1 stops after the one with key 4.
    EXPECT_EQ(DumpText(*t, NULL, 1, 1), "order=1 dimsize=10 dtype=X_FLOAT dense=0.300000\n"
                                        "2 [4]-2.000000e+00 \n");
    DelTensor(t);
}

/* ---- reading ---------------------------------------------------------------------- */

/* every order up to 8, int and float tensors of values that print exactly */
TEST(TextFormat, RoundTripsGiveBackTheSameBytes)
{
    // A fixed seed makes a failing shape or value come back on the next run.
    std::mt19937 rng(8);
    for (int order = 0; order <= MAX_TENSOR_DIM_NUM; order++) {
        for (TENSOR_DATA_TYPE type : {X_FLOAT, X_INT}) {
            int dims[MAX_TENSOR_DIM_NUM];
            // Sizes run from 1 to 4 up to order 5 and from 1 to 2 above it, so a tensor has at
            // most 4^5 = 1024 elements.
            for (int i = 0; i < order; i++)
                dims[i] = 1 + (int)(rng() % (order > 5 ? 2 : 4));
            XTensor* t = NewTensor(order, dims, type);
            for (int i = 0; i < t->unitNum; i++) {
                // v lies in -1000 to 1000. As an int it is scaled to at most 1000003000, which
                // still fits in 31 bits. As a float it is halved, giving values such as 499.5
                // whose few digits fit in the seven that %e prints, so the text loses nothing.
                const int v = (int)(rng() % 2001) - 1000;
                if (type == X_INT)
                    static_cast<int*>(t->data)[i] = v * 1000003;
                else
                    static_cast<float*>(t->data)[i] = v / 2.0F;
            }
            const std::string text = DumpText(*t, "param:");
            XTensor* back = NewTensor(order, dims, type);
            void* storage = back->data;
            ReadText(back, text, "param:");
            EXPECT_EQ(Bytes(*back), Bytes(*t)) << text;
            // Reading into a tensor of the same shape must fill the existing storage, since other
            // code may hold that pointer.
            EXPECT_EQ(back->data, storage);
            DelTensor(back);
            DelTensor(t);
        }
    }
}

TEST(TextFormat, OtherFloatsComeBackAsTheNearestFloatOfTheirText)
{
    const int dims[1] = {5};
    XTensor* t = NewFloats(1, dims, {1.0F / 3.0F, 3.14159265F, -1e-30F, 6.02214076e23F, 1.17549435e-38F});
    const std::string text = DumpText(*t, "w:");
    XTensor* back = NewTensor1D(5);
    ReadText(back, text, "w:");
    const float* got = static_cast<const float*>(back->data);
    // Seven digits do not identify every float. One third is stored as about 0.333333343 and
    // printed as 3.333333e-01, and the float nearest to that text is 0.333333313, one step below
    // the original.
    EXPECT_EQ(got[0], 0.333333313F);
    for (int i = 0; i < 5; i++) {
        char printed[32];
        std::snprintf(printed, sizeof(printed), "%e", (double)static_cast<const float*>(t->data)[i]);
        EXPECT_EQ(BitsOf(got[i]), BitsOf(std::strtof(printed, NULL))) << printed;
    }
    DelTensor(back);
    DelTensor(t);
}

/* a model file: several dumps one after the other, read back in order; labels that
 * look like formats are text like any other */
TEST(TextFormat, SequenceOfDumpsReadsBackInOrder)
{
    const int dims[2] = {2, 2};
    XTensor* a = NewFloats(2, dims, {1, -2, 0.5F, 8});
    XTensor* b = NewTensor1D(3, X_INT);
    const int values[3] = {7, -8, 2147483647};
    b->SetData(values, 3);
    const std::string text = DumpText(*a, "%s%n%d w:") + DumpText(*b, "hidden 0 b:") + DumpText(*a, "param:");

    FILE* file = FileOf(text);
    XTensor* a2 = NewTensor(2, dims);
    XTensor* b2 = NewTensor1D(3, X_INT);
    XTensor* a3 = NewTensor(2, dims);
    a2->Read(file, "%s%n%d w:");
    b2->Read(file, "hidden 0 b:");
    a3->Read(file, "param:");
    // The last read must take the newline that closes its dump too, otherwise fgetc would return
    // it instead of EOF.
    EXPECT_EQ(std::fgetc(file), EOF);
    std::fclose(file);
    EXPECT_EQ(Bytes(*a2), Bytes(*a));
    EXPECT_EQ(Bytes(*b2), Bytes(*b));
    EXPECT_EQ(Bytes(*a3), Bytes(*a));
    for (XTensor* x : {a3, b2, a2, b, a})
        DelTensor(x);
}

/* a shaped tensor keeps its type: an int dump is read only into an int tensor, while a
 * sparse int tensor is made dense to take a dense dump */
TEST(TextFormat, ReadKeepsTheTensorsType)
{
    XTensor* ints = NewTensor1D(3, X_INT);
    const int values[3] = {4, 5, 6};
    ints->SetData(values, 3);
    const std::string text = DumpText(*ints, "i:");
    XTensor* intBack = NewTensor1D(3, X_INT);
    ReadText(intBack, text, "i:");
    EXPECT_EQ(intBack->dataType, X_INT);
    EXPECT_TRUE(intBack->CheckData(values, 3));

    // [^\n]* cannot cross a line end and the pattern is anchored at both ends, so any second line
    // of output fails the match.
    const std::string typeLine = "^\\[ERROR\\] calling '[^\n]*' \\(XTensorFormat.cpp line [0-9]+\\): "
                                 "The dump's data type differs from the tensor's!\n$";
    const int dims[1] = {3};
    XTensor* floats = NewTensor1D(3, X_FLOAT);
    XTensor* sparseFloats = NewTensor(1, dims, X_FLOAT, 0.5F);
    for (XTensor* t : {floats, sparseFloats}) {
        EXPECT_EXIT(ReadText(t, text, "i:"), ::testing::ExitedWithCode(1), typeLine);
        FILE* file = FileOf(text);
        XReadFailure failure;
        // The non-exiting reader runs in this process, so its effect on t can be inspected
        // afterwards, unlike that of the child above.
        EXPECT_FALSE(ReadTensorText(t, file, "i:", &failure));
        std::fclose(file);
        EXPECT_EQ(t->dataType, X_FLOAT);
    }
    const std::vector<float> kept = {0.5F, 0.25F, 2.0F};
    floats->SetData(kept.data(), 3);
    EXPECT_EXIT(ReadText(floats, text, "i:"), ::testing::ExitedWithCode(1), typeLine);
    EXPECT_TRUE(floats->CheckData(kept.data(), 3));

    // Sparse with the right element type: the read is accepted and has to clear isSparse, because
    // the data now holds three plain ints.
    XTensor* sparse = NewTensor(1, dims, X_INT, 0.5F);
    ReadText(sparse, text, "i:");
    EXPECT_FALSE(sparse->isSparse);
    EXPECT_TRUE(sparse->CheckData(values, 3));
    for (XTensor* t : {sparse, sparseFloats, floats, intBack, ints})
        DelTensor(t);
}

/* a tensor without elements dumps an empty body line and reads it back, in the middle of a
 * model file as well */
TEST(TextFormat, TensorsWithoutElementsReadBack)
{
    // One zero among the sizes makes the element count zero, wherever it stands.
    const std::vector<std::vector<int>> shapes = {{0}, {2, 0, 3}, {4, 0}};
    for (TENSOR_DATA_TYPE type : {X_FLOAT, X_INT}) {
        for (const std::vector<int>& shape : shapes) {
            XTensor* empty = NewTensor((int)shape.size(), shape.data(), type);
            ASSERT_EQ(0, empty->unitNum);
            const int after[1] = {2};
            XTensor* next = NewTensor(1, after, type);
            const int intValues[2] = {7, -9};
            const float floatValues[2] = {7.5F, -9.0F};
            if (type == X_INT)
                next->SetData(intValues, 2);
            else
                next->SetData(floatValues, 2);
            const std::string text = DumpText(*empty, "e:") + DumpText(*next, "n:");

            XTensor* emptyBack = NewTensor((int)shape.size(), shape.data(), type);
            XTensor* nextBack = NewTensor(1, after, type);
            FILE* file = FileOf(text);
            // Both reads share one file position. If the first ran past the empty body line it
            // would eat into the label of the next dump.
            emptyBack->Read(file, "e:");
            nextBack->Read(file, "n:");
            EXPECT_EQ(std::fgetc(file), EOF);
            std::fclose(file);
            EXPECT_EQ(0, emptyBack->unitNum);
            EXPECT_EQ(nullptr, emptyBack->data);
            EXPECT_EQ(Bytes(*nextBack), Bytes(*next)) << text;
            for (XTensor* t : {nextBack, emptyBack, next, empty})
                DelTensor(t);
        }
    }
}

/* one failure class a row: exit status 1 and one error line; read without stopping, the
 * same text fails the same check and leaves the tensor's values alone */
TEST(TextFormat, CorruptFilesStopWithOneLine)
{
    // type comes last and has a default, so rows that read into a float tensor can leave it out.
    struct Row {
        const char* what;
        std::string text;
        // Used as part of a regular expression in the exit check and as literal text in the STREQ,
        // so it must not contain characters that are special in a pattern.
        const char* message;
        TENSOR_DATA_TYPE type = X_FLOAT; /* of the tensor read into */
    };
    const std::string dense = " dtype=X_FLOAT dense=1.000000\n";
    const std::string body = "1 2 3 4 5 6\n";
    const std::string longWord(130, '1');
    // Apart from the text, the expected messages fix which check speaks first. An order of 3 with
    // two sizes fails on the number of sizes, a size of twenty-three digits counts as a wrong size
    // and must not wrap into a valid one, and X_FLOATY must not pass for X_FLOAT by its prefix.
    const Row rows[] = {
        {"wrong label", "parma: order=2 dimsize=2,3" + dense + body, "Incorrect tensor label!"},
        {"empty file", "", "Incorrect tensor label!"},
        {"truncated header", "param: order=2 dimsi", "Incorrect format when reading the tensor!"},
        {"no order", "param: order=x dimsize=2,3" + dense + body,
         "Incorrect format when reading the tensor!"},
        {"sizes word too long", "param: order=2 dimsize=" + longWord + dense + body,
         "Incorrect format when reading the tensor!"},
        {"type word too long",
         "param: order=2 dimsize=2,3 dtype=" + std::string(40, 'X') + " dense=1\n" + body,
         "Incorrect format when reading the tensor!"},
        {"sparse ratio", "param: order=2 dimsize=2,3 dtype=X_FLOAT dense=0.500000\n" + body,
         "Only dense tensors can be read!"},
        {"ratio above 1", "param: order=2 dimsize=2,3 dtype=X_FLOAT dense=2.000000\n" + body,
         "Only dense tensors can be read!"},
        {"ratio not a number", "param: order=2 dimsize=2,3 dtype=X_FLOAT dense=nan\n" + body,
         "Only dense tensors can be read!"},
        {"size not a number", "param: order=2 dimsize=2,x3" + dense + body, "Incorrect number format!"},
        {"negative order", "param: order=-1 dimsize=-1" + dense + body, "Incorrect number format!"},
        {"order above 8", "param: order=9 dimsize=2,3" + dense + body, "Incorrect dimension number!"},
        {"too many sizes", "param: order=2 dimsize=1,1,1,1,1,1,1,1,2,3" + dense + body,
         "Incorrect dimension number!"},
        {"fewer sizes than the order", "param: order=3 dimsize=2,3" + dense + body,
         "Incorrect dimension number!"},
        {"order of another tensor", "param: order=1 dimsize=2" + dense + "1 2\n",
         "Incorrect dimension number!"},
        {"sizes swapped", "param: order=2 dimsize=3,2" + dense + body, "Incorrect dimension size!"},
        {"huge sizes", "param: order=2 dimsize=99999999999999999999999,3" + dense + body,
         "Incorrect dimension size!"},
        {"unknown type", "param: order=2 dimsize=2,3 dtype=X_FLOATY dense=1.000000\n" + body,
         "Unknown data type!"},
        {"unreadable type", "param: order=2 dimsize=2,3 dtype=X_DOUBLE dense=1.000000\n" + body, "TODO!"},
        {"short body", "param: order=2 dimsize=2,3" + dense + "1 2 3", "Incorrect tensor format!"},
        {"bad number", "param: order=2 dimsize=2,3" + dense + "1 2 x 4 5 6\n", "Incorrect tensor format!"},
        {"int too large", "param: order=2 dimsize=2,3 dtype=X_INT dense=1.000000\n1 2 3 4 5 99999999999\n",
         "Incorrect tensor format!", X_INT},
        {"int dump, float tensor", "param: order=2 dimsize=2,3 dtype=X_INT dense=1.000000\n" + body,
         "The dump's data type differs from the tensor's!"},
        {"float dump, int tensor", "param: order=2 dimsize=2,3" + dense + body,
         "The dump's data type differs from the tensor's!", X_INT},
    };
    // No body in the table contains -1, so a read that stored even one number before failing, as
    // the short body invites, would be noticed.
    const std::vector<float> original = {-1, -1, -1, -1, -1, -1};
    const int dims[2] = {2, 3};
    const std::vector<int> originalInts = {-1, -1, -1, -1, -1, -1};
    for (const Row& row : rows) {
        XTensor* t = NewTensor(2, dims, row.type);
        if (row.type == X_INT)
            t->SetData(originalInts.data(), 6);
        else
            t->SetData(original.data(), 6);
        const std::string oneLine =
            std::string("^\\[ERROR\\] [^\n]*XTensorFormat.cpp line [0-9]+\\): ") + row.message + "\n$";
        // This read dies in a child process and leaves t here untouched; whether values survive a
        // failure is decided by the ReadTensorText call below.
        EXPECT_EXIT(ReadText(t, row.text, "param:"), ::testing::ExitedWithCode(1), oneLine) << row.what;

        FILE* file = FileOf(row.text);
        XReadFailure failure;
        EXPECT_FALSE(ReadTensorText(t, file, "param:", &failure)) << row.what;
        EXPECT_STREQ(failure.message, row.message) << row.what;
        std::fclose(file);
        EXPECT_EQ(row.type, t->dataType) << row.what;
        if (row.type == X_INT)
            EXPECT_TRUE(t->CheckData(originalInts.data(), 6)) << row.what;
        else
            EXPECT_TRUE(t->CheckData(original.data(), 6)) << row.what;
        DelTensor(t);
    }

    /* a tensor without data, and a label that must be given */
    const int headerSize[2] = {-2, 3};
    XTensor* header = NewTensor(2, headerSize);
    EXPECT_EXIT(ReadText(header, "param: order=2 dimsize=2,3" + dense + body, "param:"),
                ::testing::ExitedWithCode(1), "The tensor has no data to read into!\n$");
    // The header tensor has no data either, but the missing label is reported first.
    EXPECT_EXIT(ReadText(header, "param: order=2 dimsize=2,3" + dense + body, NULL),
                ::testing::ExitedWithCode(1), "'labelText != NULL' .*Incorrect tensor label!\n$");
    DelTensor(header);

    /* the conditions of the checks are printed as written */
    XTensor* t = NewTensor(2, dims);
    // These patterns quote the source text of the reader's conditions. Renaming a variable or
    // rewriting a condition there means changing the pattern here as well.
    EXPECT_EXIT(ReadText(t, "param: order=2 dimsize=3,2" + dense + body, "param:"),
                ::testing::ExitedWithCode(1), "calling 'dimSize\\[i\\] == dims\\[i\\]'");
    EXPECT_EXIT(ReadText(t, "x", "param:"), ::testing::ExitedWithCode(1), "calling 'c == label\\[i\\]'");
    EXPECT_EXIT(ReadText(t, "param: order=2 dimsize=2,-3" + dense + body, "param:"),
                ::testing::ExitedWithCode(1), "calling '\\*p >= '0' && \\*p <= '9''");
    EXPECT_EXIT(ReadText(t, "param: order=3 dimsize=2,3" + dense + body, "param:"),
                ::testing::ExitedWithCode(1), "calling 'o == dimNum'");
    DelTensor(t);
}

/* ---- the numbers of the format ------------------------------------------------- */

namespace {

std::string PrintfE(float f)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%e", (double)f);
    return text;
}

/* fscanf's "%e" and ScanFloatE on the same text: stored or not, the value's bits and
 * the characters consumed */
void ExpectSameScan(const std::string& text)
{
    // The streams are opened for reading only, so the const_cast never leads to a write. Two
    // separate streams let each scanner keep its own position. Callers pass at least one
    // character.
    FILE* a = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    FILE* b = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    float x = 0.0F, y = 0.0F;
    const bool readA = std::fscanf(a, "%e", &x) == 1;
    const bool readB = ScanFloatE(b, &y);
    EXPECT_EQ(readA, readB) << "[" << text << "]";
    // Value and position are compared only when both scanners stored a number; after a shared
    // failure, where each one stopped is left open.
    if (readA && readB) {
        EXPECT_EQ(BitsOf(x), BitsOf(y)) << "[" << text << "]";
        EXPECT_EQ(std::ftell(a), std::ftell(b)) << "[" << text << "]";
    }
    std::fclose(a);
    std::fclose(b);
}

} // namespace

/* random bit patterns (subnormals, zeros, NaNs and infinities among them), every power of
 * two and the float ties of the seventh digit, written as printf writes them and read
 * back as fscanf reads them */
TEST(TextNumber, FloatsAreWrittenAndReadAsTheCLibraryDoes)
{
    // The bit patterns stand for values at the edges of the format: 1 is the smallest subnormal,
    // 0x807fffff the largest subnormal with a minus sign, 0x00800000 the smallest normal,
    // 0x7f7fffff the largest finite float and 0x7f800001 a NaN.
    std::vector<float> floats = {0.0F,
                                 -0.0F,
                                 INFINITY,
                                 -INFINITY,
                                 NAN,
                                 -NAN,
                                 FloatOf(0x7f800001),
                                 FloatOf(1),
                                 FloatOf(0x807fffff),
                                 FloatOf(0x00800000),
                                 FloatOf(0x7f7fffff),
                                 9.9999995e-5F,
                                 9999999.5F,
                                 1e-25F,
                                 1e-26F,
                                 1e-24F};
    // From 2^-149, the smallest subnormal, to 2^127, the largest power of two a float holds.
    for (int e = -149; e <= 127; e++)
        floats.push_back(std::ldexp(1.0F, e));
    // Eight-digit integers ending in 5, below 2^24 and therefore exact as floats. Dropping the
    // eighth digit is a true tie, which goes to the even digit: 10000005 becomes 1.000000e+07,
    // while the next value, 10099735, becomes 1.009974e+07.
    for (int m = 10000005; m < 16777216; m += 10 * 9973)
        floats.push_back((float)m);
    std::mt19937 rng(99);
    for (int i = 0; i < 100000; i++)
        floats.push_back(FloatOf((uint32_t)rng()));

    char text[MAX_NUMBER_TEXT];
    for (float f : floats) {
        const std::string expected = PrintfE(f);
        const int length = FormatFloatE(f, text);
        // ASSERT rather than EXPECT ends the test at the first difference instead of reporting up
        // to a hundred thousand of them.
        ASSERT_EQ(std::string(text), expected) << std::hex << BitsOf(f);
        ASSERT_EQ(length, (int)expected.size());
    }
    // The added space makes the number end at a character, not at the end of the file, so the
    // position check also covers how the scanner gives back what it read too far.
    for (size_t i = 0; i < floats.size(); i += 7)
        ExpectSameScan(PrintfE(floats[i]) + " ");
}

/* texts that are no plain number end where fscanf ends them */
TEST(TextNumber, ScanningStopsWhereTheCLibraryStops)
{
    // Covers unfinished exponents, hexadecimal floats, words that only begin like inf or nan, and
    // rounding limits. 1.000000059604644775390625 is 1 + 2^-24, exactly halfway between two
    // floats, and rounds to the even one, 1; the entry before it is a trace larger and must round
    // up. 7e-46 is just under half the smallest subnormal and becomes 0, while 3.4028236e38 is
    // just too large and becomes infinity.
    const char* texts[] = {"1e",
                           "1e+",
                           "1e+5x",
                           ".5",
                           "5.",
                           "-.",
                           "+",
                           "-",
                           "0x1p3",
                           "0x",
                           "0x.p1",
                           "0xp3",
                           "0x1.8p",
                           "NaN",
                           "-nan",
                           "nan(12)",
                           "inf",
                           "InFiNiTy",
                           "infx",
                           "infinit",
                           "1.2.3",
                           "1e5e3",
                           "  \n\t-0",
                           "1.0e-46",
                           "1e39",
                           "3.4028236e38",
                           "7e-46",
                           "123456789012345678901234567890",
                           "1.00000005960464477539062500000001",
                           "1.000000059604644775390625",
                           "e5",
                           ".e1",
                           "0.e"};
    for (const char* text : texts)
        ExpectSameScan(text);

    std::mt19937 rng(5);
    // Only characters that occur in numbers, inf, nan and hexadecimal floats, plus white space, so
    // that many random strings come close to being valid. The - 1 below keeps the terminating zero
    // out of the draw.
    const char alphabet[] = "0123456789.eEpPxX+-naNifIty \n";
    for (int i = 0; i < 20000; i++) {
        std::string text;
        const int length = 1 + (int)(rng() % 12);
        for (int k = 0; k < length; k++)
            text.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
        ExpectSameScan(text);
    }
}

TEST(TextNumber, IntsAreWrittenAndReadAsTheCLibraryDoes)
{
    std::vector<int> ints = {0, 1, -1, 9, 10, -10, INT32_MAX, INT32_MIN, 1000000, -999999};
    std::mt19937 rng(4);
    // Shifting by 0 to 30 bits spreads the values over all lengths, from ten digits down to one;
    // plain random ints would nearly all be long.
    for (int i = 0; i < 10000; i++)
        ints.push_back((int)rng() >> (rng() % 31));
    char text[MAX_NUMBER_TEXT];
    for (int v : ints) {
        char expected[16];
        std::snprintf(expected, sizeof(expected), "%d", v);
        EXPECT_EQ(FormatInt(v, text), (int)std::strlen(expected));
        EXPECT_STREQ(text, expected);

        // The leading blank and newline must be skipped, and the comma must still be there
        // afterwards: ScanInt may look at the character after the number but has to put it back.
        FILE* file = FileOf(std::string(" \n") + expected + ",");
        int back = 0;
        ASSERT_TRUE(ScanInt(file, &back));
        EXPECT_EQ(back, v);
        EXPECT_EQ(std::fgetc(file), ',');
        std::fclose(file);
    }
    FILE* plus = FileOf("+12");
    int twelve = 0;
    EXPECT_TRUE(ScanInt(plus, &twelve));
    EXPECT_EQ(twelve, 12);
    std::fclose(plus);
    // The two long entries are one beyond INT32_MAX and INT32_MIN, so they must be refused and not
    // wrapped. A sign without a digit is no number either.
    for (const char* bad : {"", " ", "-", "+x", "2147483648", "-2147483649", "x1"}) {
        FILE* file = FileOf(bad);
        int v = 0;
        EXPECT_FALSE(ScanInt(file, &v)) << bad;
        std::fclose(file);
    }
}
