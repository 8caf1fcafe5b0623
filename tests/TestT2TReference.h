/* Double-precision references of the Transformer sample's layers, computed from
 * the values held in the layers' float tensors, and a mutable argument vector. */
#ifndef PLOVIK_TESTT2TREFERENCE_H
#define PLOVIK_TESTT2TREFERENCE_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tensor/function/LogSoftmax.h"

namespace t2tref {

/* a mutable argument vector built from literals, with the program name first */
struct Args {
    std::vector<std::string> words;
    std::vector<char*> ptrs;
    explicit Args(std::vector<std::string> w) : words(std::move(w))
    {
        for (std::string& s : words)
            ptrs.push_back(&s[0]);
        ptrs.push_back(nullptr);
    }
    int argc() const { return (int)words.size(); }
    char** argv() { return ptrs.data(); }
};

/* a row-major matrix of doubles */
struct Mat {
    int r = 0, c = 0;
    std::vector<double> v;
    Mat() = default;
    Mat(int rows, int cols) : r(rows), c(cols), v((size_t)rows * cols, 0.0) {}
    double& at(int i, int j) { return v[(size_t)i * c + j]; }
    double at(int i, int j) const { return v[(size_t)i * c + j]; }
};

/* the float values of a tensor viewed as a rows x cols matrix, from element beg on */
inline Mat FromTensor(const vek::XTensor& t, int rows, int cols, int beg = 0)
{
    Mat m(rows, cols);
    const float* p = static_cast<const float*>(t.data) + beg;
    for (int i = 0; i < rows * cols; i++)
        m.v[i] = p[i];
    return m;
}

/* a tensor of order 2: its matrix; of order 1: one row */
inline Mat FromTensor(const vek::XTensor& t)
{
    return t.order == 1 ? FromTensor(t, 1, t.dimSize[0]) : FromTensor(t, t.dimSize[0], t.dimSize[1]);
}

inline Mat MatMul(const Mat& a, const Mat& b)
{
    Mat m(a.r, b.c);
    for (int i = 0; i < a.r; i++)
        for (int j = 0; j < b.c; j++) {
            double s = 0;
            for (int k = 0; k < a.c; k++)
                s += a.at(i, k) * b.at(k, j);
            m.at(i, j) = s;
        }
    return m;
}

inline Mat Add(const Mat& a, const Mat& b)
{
    Mat m = a;
    for (size_t i = 0; i < m.v.size(); i++)
        m.v[i] += b.v[i];
    return m;
}

/* each row plus the one-row bias */
inline Mat AddRow(const Mat& a, const Mat& bias)
{
    Mat m = a;
    for (int i = 0; i < m.r; i++)
        for (int j = 0; j < m.c; j++)
            m.at(i, j) += bias.v[j];
    return m;
}

/* columns c0 .. c0 + n - 1 */
inline Mat Columns(const Mat& a, int c0, int n)
{
    Mat m(a.r, n);
    for (int i = 0; i < a.r; i++)
        for (int j = 0; j < n; j++)
            m.at(i, j) = a.at(i, c0 + j);
    return m;
}

/* rows r0 .. r0 + n - 1 */
inline Mat Rows(const Mat& a, int r0, int n)
{
    Mat m(n, a.c);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < a.c; j++)
            m.at(i, j) = a.at(r0 + i, j);
    return m;
}

/* the rows of b appended below those of a */
inline Mat Stack(const Mat& a, const Mat& b)
{
    if (a.r == 0)
        return b;
    Mat m = a;
    m.r += b.r;
    m.v.insert(m.v.end(), b.v.begin(), b.v.end());
    return m;
}

/* layer normalisation of each row: population variance, no epsilon */
inline Mat LayerNorm(const Mat& x, const Mat& gain, const Mat& bias)
{
    Mat m(x.r, x.c);
    for (int i = 0; i < x.r; i++) {
        double mean = 0, var = 0;
        for (int j = 0; j < x.c; j++)
            mean += x.at(i, j);
        mean /= x.c;
        for (int j = 0; j < x.c; j++)
            var += (x.at(i, j) - mean) * (x.at(i, j) - mean);
        var /= x.c;
        for (int j = 0; j < x.c; j++)
            m.at(i, j) = (x.at(i, j) - mean) / std::sqrt(var) * gain.v[j] + bias.v[j];
    }
    return m;
}

/* max(0, x w1 + b1) w2 + b2 */
inline Mat FeedForward(const Mat& x, const Mat& w1, const Mat& b1, const Mat& w2, const Mat& b2)
{
    Mat h = AddRow(MatMul(x, w1), b1);
    for (double& e : h.v)
        e = e > 0 ? e : 0;
    return AddRow(MatMul(h, w2), b2);
}

/* multi-head attention of one sequence: queries xq (lq x d) over keys and values
 * of xkv (lk x d); allowed(i, j) != 0 where query i may see key j (a masked key
 * gets no weight at all) */
inline Mat Attention(const Mat& xq, const Mat& xkv, const Mat& wq, const Mat& wk, const Mat& wv,
                     const Mat& wo, int nhead, const Mat& allowed)
{
    const Mat q = MatMul(xq, wq), k = MatMul(xkv, wk), v = MatMul(xkv, wv);
    const int d = q.c, dh = d / nhead;
    const double scale = 1.0 / std::sqrt((double)d / nhead);
    Mat merged(xq.r, d);
    for (int h = 0; h < nhead; h++)
        for (int i = 0; i < q.r; i++) {
            std::vector<double> w(k.r, 0.0);
            double mx = -1e300, sum = 0;
            for (int j = 0; j < k.r; j++) {
                if (allowed.at(i, j) == 0)
                    continue;
                double s = 0;
                for (int t = 0; t < dh; t++)
                    s += q.at(i, h * dh + t) * k.at(j, h * dh + t);
                w[j] = s * scale;
                mx = std::max(mx, w[j]);
            }
            for (int j = 0; j < k.r; j++)
                if (allowed.at(i, j) != 0) {
                    w[j] = std::exp(w[j] - mx);
                    sum += w[j];
                }
            for (int t = 0; t < dh; t++) {
                double s = 0;
                for (int j = 0; j < k.r; j++)
                    if (allowed.at(i, j) != 0)
                        s += w[j] / sum * v.at(j, h * dh + t);
                merged.at(i, h * dh + t) = s;
            }
        }
    return MatMul(merged, wo);
}

/* log-softmax of each row, floored at -20 */
inline Mat LogSoftmax(const Mat& x)
{
    Mat m(x.r, x.c);
    for (int i = 0; i < x.r; i++) {
        double mx = -1e300, sum = 0;
        for (int j = 0; j < x.c; j++)
            mx = std::max(mx, x.at(i, j));
        for (int j = 0; j < x.c; j++)
            sum += std::exp(x.at(i, j) - mx);
        for (int j = 0; j < x.c; j++)
            m.at(i, j) = std::max(x.at(i, j) - mx - std::log(sum), -20.0);
    }
    return m;
}

/* the position table in double: sines in the first half of a row, cosines after */
inline Mat PositionTable(int length, int eSize, int d)
{
    Mat m(length, eSize);
    for (int pos = 0; pos < length; pos++)
        for (int k = 0; k < eSize / 2; k++) {
            const double den = std::pow(10000.0, 2.0 * k / (d - 2));
            m.at(pos, k) = std::sin(pos / den);
            m.at(pos, eSize / 2 + k) = std::cos(pos / den);
        }
    return m;
}

/* 1 where key j is not after query i */
inline Mat Causal(int len)
{
    Mat m(len, len);
    for (int i = 0; i < len; i++)
        for (int j = 0; j <= i; j++)
            m.at(i, j) = 1;
    return m;
}

/* every query row sees the keys whose padding is 1 */
inline Mat FromPadding(const std::vector<float>& padding, int rows)
{
    Mat m(rows, (int)padding.size());
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < m.c; j++)
            m.at(i, j) = padding[j];
    return m;
}

/* every element of the tensor matches the reference matrix within tol */
inline void ExpectNear(const Mat& want, const vek::XTensor& got, double tol, int beg = 0)
{
    ASSERT_LE((size_t)beg + want.v.size(), (size_t)got.unitNum);
    const float* p = static_cast<const float*>(got.data) + beg;
    for (size_t i = 0; i < want.v.size(); i++)
        EXPECT_NEAR(want.v[i], p[i], tol) << "element " << beg + i;
}

/* element i of a parameter: a fixed pattern in [-scale, scale], different per salt */
inline float Pattern(int i, int salt, float scale)
{
    return scale * (float)std::sin(0.73 * (i + 1) + 1.91 * salt);
}

/* fills every element of a float tensor with the pattern */
inline void FillPattern(vek::XTensor& t, int salt, float scale)
{
    std::vector<float> v((size_t)t.unitNum);
    for (int i = 0; i < t.unitNum; i++)
        v[i] = Pattern(i, salt, scale);
    t.SetData(v.data(), t.unitNum);
}

} // namespace t2tref

#endif
