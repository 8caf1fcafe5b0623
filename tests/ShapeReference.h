/* Naive references of the shape operations: every element's place computed from its
 * full index, one element at a time, over tensors of any unit size; and the tensors
 * of random bytes and random shapes that the table tests run on. */
#ifndef PLOVIK_SHAPEREFERENCE_H
#define PLOVIK_SHAPEREFERENCE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PlovikTensor.h"

namespace shaperef {

using Shape = std::vector<int>;
using Index = std::vector<int>;
using Bytes = std::vector<unsigned char>;

inline int64_t Count(const Shape& shape)
{
    int64_t n = 1;
    for (int s : shape)
        n *= s;
    return n;
}

inline int64_t OffsetOf(const Index& index, const Shape& shape)
{
    int64_t offset = 0;
    for (size_t i = 0; i < shape.size(); i++)
        offset = offset * shape[i] + index[i];
    return offset;
}

inline Index IndexOf(int64_t offset, const Shape& shape)
{
    Index index(shape.size());
    for (size_t i = shape.size(); i-- > 0;) {
        index[i] = (int)(offset % shape[i]);
        offset /= shape[i];
    }
    return index;
}

/* writes every element of source (shape sShape, unit bytes each) into target (shape
   tShape) at the index that place gives for its own index */
inline void Scatter(const Bytes& source, const Shape& sShape, Bytes& target, const Shape& tShape, int unit,
                    const std::function<Index(const Index&)>& place)
{
    for (int64_t o = 0; o < Count(sShape); o++) {
        const int64_t to = OffsetOf(place(IndexOf(o, sShape)), tShape);
        std::memcpy(&target[(size_t)(to * unit)], &source[(size_t)(o * unit)], (size_t)unit);
    }
}

/* reads every element of target (shape tShape) from the source index that from gives */
inline Bytes Gather(const Bytes& source, const Shape& sShape, const Shape& tShape, int unit,
                    const std::function<Index(const Index&)>& from)
{
    Bytes target((size_t)(Count(tShape) * unit));
    for (int64_t o = 0; o < Count(tShape); o++) {
        const int64_t so = OffsetOf(from(IndexOf(o, tShape)), sShape);
        std::memcpy(&target[(size_t)(o * unit)], &source[(size_t)(so * unit)], (size_t)unit);
    }
    return target;
}

/* ---- the shapes and data of the operations, from their definitions ---- */

/* dimension leadingDim folded into whereToMerge: the merged index is l * size + w */
inline Shape MergedShape(const Shape& s, int whereToMerge, int leadingDim)
{
    Shape t;
    for (int i = 0; i < (int)s.size(); i++)
        if (i != leadingDim)
            t.push_back(i == whereToMerge ? s[i] * s[leadingDim] : s[i]);
    return t;
}

inline Bytes Merge(const Bytes& data, const Shape& s, int unit, int whereToMerge, int leadingDim)
{
    const Shape t = MergedShape(s, whereToMerge, leadingDim);
    Bytes out((size_t)(Count(t) * unit));
    Scatter(data, s, out, t, unit, [&](const Index& x) {
        Index y;
        for (int i = 0; i < (int)x.size(); i++)
            if (i != leadingDim)
                y.push_back(i == whereToMerge ? x[leadingDim] * s[whereToMerge] + x[i] : x[i]);
        return y;
    });
    return out;
}

/* run k of whereToSplit becomes entry k of a new leading dimension */
inline Shape SplitShape(const Shape& s, int whereToSplit, int splitNum)
{
    Shape t = {splitNum};
    for (int i = 0; i < (int)s.size(); i++)
        t.push_back(i == whereToSplit ? s[i] / splitNum : s[i]);
    return t;
}

inline Bytes Split(const Bytes& data, const Shape& s, int unit, int whereToSplit, int splitNum)
{
    const Shape t = SplitShape(s, whereToSplit, splitNum);
    const int piece = s[whereToSplit] / splitNum;
    Bytes out((size_t)(Count(t) * unit));
    Scatter(data, s, out, t, unit, [&](const Index& x) {
        Index y = {x[whereToSplit] / piece};
        for (int i = 0; i < (int)x.size(); i++)
            y.push_back(i == whereToSplit ? x[i] % piece : x[i]);
        return y;
    });
    return out;
}

/* The transposition's data: dimension lo moved behind hi, so element x lands at
   (x before lo, x[lo + 1 .. hi], x[lo], x after hi) of that layout. */
inline Bytes Transpose(const Bytes& data, const Shape& s, int unit, int i, int j)
{
    const int lo = std::min(i, j);
    const int hi = std::max(i, j);
    auto move = [&](const std::vector<int>& x) {
        std::vector<int> y;
        for (int k = 0; k < (int)x.size(); k++) {
            if (k != lo)
                y.push_back(x[k]);
            if (k == hi)
                y.push_back(x[lo]);
        }
        return y;
    };
    const Shape layout = move(s);
    Bytes out(data.size());
    Scatter(data, s, out, layout, unit, [&](const Index& x) { return move(x); });
    return out;
}

inline Shape UnsqueezedShape(const Shape& s, int dim, int dSize)
{
    Shape t = s;
    t.insert(t.begin() + dim, dSize);
    return t;
}

/* element y of the result is element y without its index along dim */
inline Bytes Unsqueeze(const Bytes& data, const Shape& s, int unit, int dim, int dSize)
{
    return Gather(data, s, UnsqueezedShape(s, dim, dSize), unit, [&](const Index& y) {
        Index x = y;
        x.erase(x.begin() + dim);
        return x;
    });
}

/* items joined along dim, item k at the sum of the earlier items' sizes along dim */
inline Bytes Concatenate(const std::vector<Bytes>& items, const std::vector<Shape>& shapes, int unit, int dim,
                         Shape* joined)
{
    Shape t = shapes[0];
    t[dim] = 0;
    for (const Shape& s : shapes)
        t[dim] += s[dim];
    Bytes out((size_t)(Count(t) * unit));
    int offset = 0;
    for (size_t k = 0; k < items.size(); k++) {
        Scatter(items[k], shapes[k], out, t, unit, [&](const Index& x) {
            Index y = x;
            y[dim] += offset;
            return y;
        });
        offset += shapes[k][dim];
    }
    *joined = t;
    return out;
}

/* ---- tensors of random bytes ---- */

inline int UnitOf(vek::TENSOR_DATA_TYPE type)
{
    return vek::XTensor::GetUnitSize(type);
}

inline Bytes RandomBytes(int64_t count, std::mt19937& rng)
{
    Bytes b((size_t)count);
    for (auto& x : b)
        x = (unsigned char)(rng() & 0xFF);
    return b;
}

/* a heap tensor of the shape and type holding the bytes */
inline vek::XTensor* Make(const Shape& shape, vek::TENSOR_DATA_TYPE type, const Bytes& bytes)
{
    vek::XTensor* t = vek::NewTensor((int)shape.size(), shape.data(), type);
    EXPECT_EQ((size_t)t->unitNum * t->unitSize, bytes.size());
    if (!bytes.empty())
        std::memcpy(t->data, bytes.data(), bytes.size());
    return t;
}

/* a heap tensor of the shape and type, its data set to a recognisable filler */
inline vek::XTensor* MakeOutput(const Shape& shape, vek::TENSOR_DATA_TYPE type)
{
    vek::XTensor* t = vek::NewTensor((int)shape.size(), shape.data(), type);
    if (t->data != NULL)
        std::memset(t->data, 0xA5, (size_t)t->unitNum * t->unitSize);
    return t;
}

inline Bytes BytesOf(const vek::XTensor& t)
{
    const unsigned char* p = static_cast<const unsigned char*>(t.data);
    return Bytes(p, p + (size_t)t.unitNum * t.unitSize);
}

inline Shape ShapeOf(const vek::XTensor& t)
{
    return Shape(t.dimSize, t.dimSize + t.order);
}

/* a random shape of the order with sizes 1 .. maxSize */
inline Shape RandomShape(int order, int maxSize, std::mt19937& rng)
{
    Shape s;
    for (int i = 0; i < order; i++)
        s.push_back(1 + (int)(rng() % maxSize));
    return s;
}

inline std::string Describe(const Shape& s)
{
    std::string text = "(";
    for (size_t i = 0; i < s.size(); i++)
        text += (i ? ", " : "") + std::to_string(s[i]);
    return text + ")";
}

/* The use of a pool's scratch buffer once the padding that aligns its first piece is
   taken: that padding is not given back with the piece, so the buffer is settled by one
   piece taken and given back before its use is compared. */
inline uint64_t SettledBufUsed(vek::XMem& pool)
{
    pool.AllocBuf(pool.devID, 1, 256);
    pool.ReleaseBuf(pool.devID, 1, 256);
    return pool.bufUsed;
}

/* the pool's report when its scratch buffer cannot give a piece */
const char* const NO_BUFFER = "Cannot allocate the memory";

/* the unit sizes the table tests cycle through: 1, 2, 4 and 8 bytes */
const vek::TENSOR_DATA_TYPE TYPES[4] = {vek::X_INT8, vek::X_FLOAT16, vek::X_FLOAT, vek::X_DOUBLE};

} // namespace shaperef

#endif
