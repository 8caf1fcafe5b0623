/* libFuzzer target of the tensor text reader.
 *
 * The first byte of an input picks the tensor to read into (shapes, types, a tensor
 * without data, one never shaped, a sparse one); the other bytes are the file. The
 * reader runs in its non-stopping form, so every fault of the text is handed back and
 * the next input follows; a crash or a sanitizer report is a finding. */
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tensor/XTensorFormat.h"

using namespace vek;

namespace {

XTensor* NewTarget(int kind)
{
    static const int matrix[2] = {2, 3};
    static const int header[2] = {-2, 3};
    static const int ones[8] = {1, 1, 1, 1, 1, 1, 1, 2};
    static const int ten[1] = {10};
    switch (kind) {
    case 0:
        return NewTensor(2, matrix);
    case 1:
        return NewTensor1D(3, X_INT);
    case 2:
        return NewTensor(0, NULL);
    case 3:
        return NewTensor(8, ones);
    case 4:
        return NewTensor(2, header);
    case 5:
        return new XTensor();
    case 6:
        return NewTensor(1, ten, X_FLOAT, 0.3F);
    default:
        return NewTensor(2, matrix, X_INT8);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
    if (file == NULL)
        return 0;
    XTensor* tensor = NewTarget(data[0] % 8);
    XReadFailure failure;
    ReadTensorText(tensor, file, "param:", &failure);
    std::fclose(file);
    DelTensor(tensor);
    return 0;
}
