/* The tensor text format: one header line and one body line per tensor.
 *
 *   [label ]order=2 dimsize=2,3 dtype=X_FLOAT dense=1.000000
 *   1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 5.000000e+00 6.000000e+00
 *
 * Float elements are written with "%e", int elements with "%d"; a sparse tensor
 * writes its item count and then "[key]value " per item; a tensor never shaped writes
 * "order=-1 dimsize=-1" and a body of "NULL". The reader takes dense float and int
 * dumps into a tensor that already has the dump's sizes and type. */
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "XTensor.h"
#include "XTensorFormat.h"
#include "XTextNumber.h"
#include "XUtility.h"
#include "core/movement/CopyValues.h"

namespace vek {

namespace {

/* the body line is staged here and written out in large pieces */
class BodyWriter {
  public:
    explicit BodyWriter(FILE* file) : file(file), buf(1 << 16), used(0) {}
    ~BodyWriter() { Flush(); }
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    /* room for one more item of up to two numbers and a few characters */
    char* Room()
    {
        if (used + 2 * MAX_NUMBER_TEXT + 4 > buf.size())
            Flush();
        return buf.data() + used;
    }
    void Advance(int n) { used += (size_t)n; }
    void Put(char c)
    {
        *Room() = c;
        used++;
    }
    void Flush()
    {
        if (used > 0)
            std::fwrite(buf.data(), 1, used, file);
        used = 0;
    }

  private:
    FILE* file;
    std::vector<char> buf;
    size_t used;
};

/* the dense body from element begin to end, separated by single blanks; no data reads as zeros */
void WriteDenseBody(FILE* file, const XTensor& t, long long begin, long long end)
{
    BodyWriter writer(file);
    const bool isFloat = t.dataType == X_FLOAT;
    for (long long i = begin; i < end; i++) {
        char* p = writer.Room();
        int n = 0;
        if (i > begin)
            p[n++] = ' ';
        if (isFloat)
            n += FormatFloatE(t.data != NULL ? static_cast<const float*>(t.data)[i] : 0.0F, p + n);
        else
            n += FormatInt(t.data != NULL ? static_cast<const int*>(t.data)[i] : 0, p + n);
        writer.Advance(n);
    }
    writer.Put('\n');
}

/* the item count, then "[key]value " for the items from beg on */
void WriteSparseBody(FILE* file, const XTensor& t, int n, int beg)
{
    int stored = 0;
    if (t.data != NULL)
        std::memcpy(&stored, t.data, sizeof(int));
    int c = t.nonZeroNum > 0 ? stored : 0;
    const long long last = (long long)n + beg;
    if (last > 0 && last < c)
        c = (int)last;

    BodyWriter writer(file);
    char* p = writer.Room();
    const int length = FormatInt(c, p);
    p[length] = ' ';
    writer.Advance(length + 1);

    for (int i = beg; i < c; i++) {
        p = writer.Room();
        int m = 0;
        p[m++] = '[';
        m += FormatInt(t.GetKeyInSparse(i), p + m);
        p[m++] = ']';
        m += FormatFloatE(t.GetInSparse(i), p + m);
        p[m++] = ' ';
        writer.Advance(m);
    }
    writer.Put('\n');
}

} // namespace

void XTensor::Dump(FILE* file, const char* label, int n, int beg, int verbose) const
{
    if (verboseLevel < verbose)
        return;
    VEK_CHECK((beg >= 0), "The first element to dump must not be negative!");

    if (label != NULL)
        std::fprintf(file, "%s ", label);
    if (isInitialized) {
        std::fprintf(file, "order=%d dimsize=", order);
        for (int i = 0; i < order; i++)
            std::fprintf(file, "%s%d", i > 0 ? "," : "", dimSize[i]);
    }
    else {
        std::fprintf(file, "order=-1 dimsize=-1");
    }
    std::fprintf(file, " dtype=%s dense=%f\n", GetDataTypeName(dataType), denseRatio);
    if (!isInitialized)
        std::fprintf(file, "NULL");

    if (isSparse) {
        WriteSparseBody(file, *this, n, beg);
        return;
    }
    if (dataType != X_FLOAT && dataType != X_INT)
        VEK_FAIL("TODO!");
    const long long end = n > 0 ? (long long)beg + n : (long long)beg + unitNum;
    WriteDenseBody(file, *this, beg, end < unitNum ? end : unitNum);
}

void XTensor::Dump(const XTensor* tensor, FILE* file, const char* label, int n, int beg, int verbose)
{
    XTensor a(tensor->order, tensor->dimSize, tensor->dataType, tensor->denseRatio, tensor->devID,
              tensor->mem);
    _CopyValues(tensor, &a);
    a.Dump(file, label, n, beg, verbose);
}

/* ---- reading ------------------------------------------------------------------ */

/* the checks of the reader hand their failure back to the caller */
#define READ_CHECK(cond, msg)                                                                                \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            *failure = XReadFailure{#cond, __LINE__, (msg)};                                                 \
            return false;                                                                                    \
        }                                                                                                    \
    } while (0)

#define READ_FAIL(msg)                                                                                       \
    do {                                                                                                     \
        *failure = XReadFailure{NULL, __LINE__, (msg)};                                                      \
        return false;                                                                                        \
    } while (0)

namespace {

/* the longest sizes word and type word of a header */
constexpr int MAX_SIZES_WORD = 127;
constexpr int MAX_TYPE_WORD = 31;

struct Header {
    int dimNum = 0;
    char sizes[MAX_SIZES_WORD + 2] = "";
    char typeName[MAX_TYPE_WORD + 2] = "";
    float dense = 0.0F;
};

/* the literal text (a blank matches any white space, as in a scanf format) */
bool ScanLiteral(FILE* file, const char* text)
{
    int matched = -1;
    char format[32];
    std::snprintf(format, sizeof(format), "%s%%n", text);
    return std::fscanf(file, format, &matched) >= 0 && matched >= 0;
}

/* the next word into word (room for max + 1 characters and the zero); false when it is
 * longer than max */
bool ScanWord(FILE* file, char* word, int max)
{
    char format[16];
    std::snprintf(format, sizeof(format), "%%%ds", max + 1);
    return std::fscanf(file, format, word) == 1 && (int)std::strlen(word) <= max;
}

/* "order=%d dimsize=%s dtype=%s dense=%f"; an empty sizes word (order 0) is one
 * that a blank follows at once */
bool ScanHeader(FILE* file, Header* h)
{
    if (std::fscanf(file, "order=%d", &h->dimNum) != 1 || !ScanLiteral(file, " dimsize="))
        return false;
    const int c = std::getc(file);
    if (c == EOF)
        return false;
    std::ungetc(c, file);
    if (!std::isspace(c) && !ScanWord(file, h->sizes, MAX_SIZES_WORD))
        return false;
    if (!ScanLiteral(file, " dtype=") || !ScanWord(file, h->typeName, MAX_TYPE_WORD))
        return false;
    return ScanLiteral(file, " dense=") && std::fscanf(file, "%f", &h->dense) == 1;
}

/* the rest of the line, its line feed included */
void SkipLine(FILE* file)
{
    int c;
    do {
        c = std::getc(file);
    } while (c != EOF && c != '\n');
}

/* numbers separated by commas (blanks and tabs before each skipped, an empty field
 * counts as 0) into dims, o of them; a size above INT_MAX becomes -1, which no tensor has */
bool ParseSizes(const char* sizes, int* dims, int& o, XReadFailure* failure)
{
    o = 0;
    if (sizes[0] == '\0')
        return true;
    const char* p = sizes;
    while (true) {
        while (*p == ' ' || *p == '\t')
            p++;
        long long size = 0;
        for (; *p != ',' && *p != '\0'; p++) {
            READ_CHECK(*p >= '0' && *p <= '9', "Incorrect number format!");
            if (size <= INT_MAX)
                size = size * 10 + (*p - '0');
        }
        READ_CHECK(o < MAX_TENSOR_DIM_NUM, "Incorrect dimension number!");
        dims[o++] = size <= INT_MAX ? (int)size : -1;
        if (*p == '\0')
            return true;
        p++;
    }
}

/* the type of the name, false for a name that is no type */
bool FindDataType(const char* name, TENSOR_DATA_TYPE* type)
{
    for (int i = X_INT; i <= X_DOUBLE; i++) {
        if (std::strcmp(name, GetDataTypeName((TENSOR_DATA_TYPE)i)) == 0) {
            *type = (TENSOR_DATA_TYPE)i;
            return true;
        }
    }
    return false;
}

struct HostBufferFree {
    void operator()(void* p) const { XMemFree(-1, p); }
};

/* the stream stays locked while the body is read character by character */
struct FileLock {
    explicit FileLock(FILE* f) : file(f) { flockfile(file); }
    ~FileLock() { funlockfile(file); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FILE* file;
};

/* unitNum values into buf with "%e" (floats) or "%d" (ints), then the rest of the line */
bool ReadBody(FILE* file, TENSOR_DATA_TYPE type, int unitNum, void* buf, XReadFailure* failure)
{
    FileLock lock(file);
    for (int i = 0; i < unitNum; i++) {
        const bool read = type == X_FLOAT ? ScanFloatE(file, static_cast<float*>(buf) + i)
                                          : ScanInt(file, static_cast<int*>(buf) + i);
        if (!read)
            READ_FAIL("Incorrect tensor format!");
    }
    SkipLine(file);
    return true;
}

} // namespace

bool ReadTensorText(XTensor* tensor, FILE* file, const char* labelText, XReadFailure* failure)
{
    /* the label, then the blank after it */
    READ_CHECK(labelText != NULL, "Incorrect tensor label!");
    const unsigned char* label = reinterpret_cast<const unsigned char*>(labelText);
    for (int i = 0; label[i] != '\0'; i++) {
        const int c = std::getc(file);
        READ_CHECK(c == label[i], "Incorrect tensor label!");
    }
    std::getc(file);

    Header header;
    if (!ScanHeader(file, &header))
        READ_FAIL("Incorrect format when reading the tensor!");
    SkipLine(file);
    READ_CHECK(header.dense == 1.0F, "Only dense tensors can be read!");

    int dims[MAX_TENSOR_DIM_NUM];
    int o = 0;
    if (!ParseSizes(header.sizes, dims, o, failure))
        return false;
    const int dimNum = header.dimNum;
    const int order = tensor->order;
    const int* dimSize = tensor->dimSize;
    READ_CHECK(o == dimNum, "Incorrect dimension number!");
    READ_CHECK(dimNum == order, "Incorrect dimension number!");
    for (int i = 0; i < o; i++)
        READ_CHECK(dimSize[i] == dims[i], "Incorrect dimension size!");

    TENSOR_DATA_TYPE type;
    if (!FindDataType(header.typeName, &type))
        READ_FAIL("Unknown data type!");
    if (type != X_FLOAT && type != X_INT)
        READ_FAIL("TODO!");
    /* a shaped tensor keeps its type: a dump of another type is not read into it */
    READ_CHECK(type == tensor->dataType || !tensor->isInitialized,
               "The dump's data type differs from the tensor's!");
    if (header.dense > tensor->denseRatio || type != tensor->dataType)
        tensor->Resize(dimNum, dims, type, header.dense);
    /* a tensor without elements reads its empty body line */
    READ_CHECK(tensor->data != NULL || tensor->unitNum == 0, "The tensor has no data to read into!");

    const size_t bytes = (size_t)tensor->GetDataSizeInChar();
    std::unique_ptr<void, HostBufferFree> buf(XMemAlloc(-1, bytes));
    if (!ReadBody(file, type, tensor->unitNum, buf.get(), failure))
        return false;
    XMemCopy(tensor->data, tensor->devID, buf.get(), -1, bytes);
    return true;
}

void XTensor::Read(FILE* file, const char* label)
{
    XReadFailure failure;
    if (ReadTensorText(this, file, label, &failure))
        return;
    if (failure.condition != NULL)
        ReportCheckFailure(failure.condition, __FILE__, failure.line, failure.message);
    ReportFailure(__FILE__, failure.line, failure.message);
}

} // namespace vek
