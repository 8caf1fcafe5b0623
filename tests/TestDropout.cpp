#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ErrorLines.h"
#include "FunctionTestUtil.h"
#include "OpTestUtil.h"
#include "PlovikTensor.h"
#include "RandomDraws.h"

using namespace vek;
using namespace optest;

namespace {

/* the mask values of n draws after srand(seed): 1 / (1 - p) where p <= rand() * 2^-31, else 0 */
std::vector<float> ReferenceMask(unsigned int seed, int n, float p)
{
    const float scale = (float)(1.0 / (1.0 - (double)p));
    std::vector<float> mask;
    for (int r : randomdraws::Draws(seed, n))
        mask.push_back((double)p <= (double)r / 2147483648.0 ? scale : 0.0F);
    return mask;
}

std::vector<float> Ramp(int n)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; i++)
        v[i] = 0.5F + (float)i;
    return v;
}

/* the result's edge is the product's, with x as the first input and the mask as the second */
void ExpectProductEdge(const XTensor& r, int id, const XTensor* x, int paramNum)
{
    EXPECT_EQ(id, r.income.typeID);
    ASSERT_EQ(2, r.income.tailNum);
    EXPECT_EQ(x, r.income.tails[0]);
    EXPECT_EQ(paramNum, r.income.paramNum);
    EXPECT_TRUE(r.isTemporary);
}

} // namespace

/* both dimensions negative: a full mask drawn on from the current sequence, recorded as a product */
TEST(Dropout, FullMaskIsThePlainProductOfTheDraws)
{
    functest::Tensors keep;
    for (float p : {0.0F, 0.5F, 0.2F, 1.0F}) {
        SCOPED_TRACE(p);
        const std::vector<float> xv = Ramp(24);
        XTensor* x = keep.Add(Make({2, 3, 4}, xv));
        const std::vector<float> mask = ReferenceMask(31, 24, p);
        srand(31);
        {
            XTensor r = Dropout(*x, p);
            ExpectProductEdge(r, M_MULTIPLY, x, 2);
            const std::vector<float> got = Values(r);
            for (int i = 0; i < 24; i++)
                EXPECT_EQ(xv[i] * mask[i], got[i]) << i;
            if (p == 0.0F) {
                EXPECT_EQ(xv, got);
            }
            else if (p == 1.0F) {
                EXPECT_EQ(std::vector<float>(24, 0.0F), got);
            }
            else if (p == 0.5F) {
                for (int i = 0; i < 24; i++)
                    EXPECT_TRUE(got[i] == 0 || got[i] == 2 * xv[i]) << i;
            }
        }
        /* the form without broadcasting draws the same values one by one */
        srand(31);
        {
            XTensor r = DropoutWithoutBroadcast(*x, p);
            ExpectProductEdge(r, M_MULTIPLY, x, 2);
            const std::vector<float> got = Values(r);
            for (int i = 0; i < 24; i++)
                EXPECT_EQ(xv[i] * mask[i], got[i]) << i;
        }
    }
}

/* one leading dimension: whole slices along it drop together, recorded as M_MULTIPLYDIM with n */
TEST(Dropout, AlongOneDimensionSlicesDropTogether)
{
    functest::Tensors keep;
    const std::vector<int> shape = {3, 4, 5};
    const std::vector<float> xv = Ramp(60);
    XTensor* x = keep.Add(Make(shape, xv));
    for (int n = 0; n < 3; n++) {
        SCOPED_TRACE(n);
        const std::vector<float> mask = ReferenceMask(8, shape[n], 0.5F);
        srand(8);
        XTensor r = Dropout(*x, 0.5F, n);
        ExpectProductEdge(r, M_MULTIPLYDIM, x, 2);
        EXPECT_EQ(n, r.income.GetParamInt(0));
        const std::vector<float> got = Values(r);
        int stride = 1;
        for (int i = n + 1; i < 3; i++)
            stride *= shape[i];
        for (int i = 0; i < 60; i++)
            EXPECT_EQ(xv[i] * mask[(i / stride) % shape[n]], got[i]) << i;
    }
    /* the Part's example: columns of a [2, 3] tensor */
    XTensor* m = keep.Add(Make({2, 3}, {1, 2, 3, 4, 5, 6}));
    srand(2);
    XTensor r = Dropout(*m, 0.5F, 1);
    const std::vector<float> got = Values(r);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(got[c] == 0, got[3 + c] == 0) << "column " << c;
}

/* two leading dimensions: one value per pair of positions, repeated over the rest */
TEST(Dropout, AlongTwoDimensionsByBroadcasting)
{
    functest::Tensors keep;
    const std::vector<float> xv = Ramp(24);
    XTensor* x = keep.Add(Make({2, 3, 4}, xv));
    const std::vector<float> mask = ReferenceMask(4, 6, 0.5F);
    srand(4);
    {
        XTensor r = Dropout(*x, 0.5F, 0, 1);
        ExpectProductEdge(r, M_MULTIPLYBROADCAST, x, 1);
        const std::vector<float> got = Values(r);
        /* 6 values, each applied to a run of 4 elements */
        for (int i = 0; i < 24; i++)
            EXPECT_EQ(xv[i] * mask[i / 4], got[i]) << i;
    }
    /* the same dimension twice draws one value per position, not size^2 of them */
    const std::vector<float> same = ReferenceMask(4, 3, 0.5F);
    srand(4);
    {
        XTensor r = Dropout(*x, 0.5F, 1, 1);
        const std::vector<float> got = Values(r);
        for (int i = 0; i < 24; i++)
            EXPECT_EQ(xv[i] * same[(i / 4) % 3], got[i]) << i;
        EXPECT_EQ(randomdraws::Draws(4, 4)[3], rand());
    }
}

/* the seeded forms: the backward form redraws the forward mask, so dedx is 0 exactly where y is
   and dedy / (1 - p) elsewhere, along every leading dimension */
TEST(Dropout, SeededBackwardRedrawsTheForwardMask)
{
    functest::Tensors keep;
    const std::vector<int> shape = {3, 4, 5};
    const std::vector<float> xv = Ramp(60);
    const std::vector<float> dv = Ramp(60);
    XTensor* x = keep.Add(Make(shape, xv));
    XTensor* y = keep.Add(Make(shape));
    XTensor* dedy = keep.Add(Make(shape, dv));
    XTensor* dedx = keep.Add(Make(shape));
    for (int lead = -1; lead < 3; lead++)
        for (float p : {0.5F, 0.25F}) {
            SCOPED_TRACE(testing::Message() << "leadingDim " << lead << " p " << p);
            const int n = lead < 0 ? 2 : lead;
            _Dropout(x, y, 77, p, lead);
            /* a draw in between must not matter: both forms reseed */
            rand();
            _DropoutBackward(y, x, dedy, dedx, 77, p, lead);
            const std::vector<float> mask = ReferenceMask(77, shape[n], p);
            const float scale = 1.0F / (1.0F - p);
            int stride = 1;
            for (int i = n + 1; i < 3; i++)
                stride *= shape[i];
            const std::vector<float> yv = Values(*y), gv = Values(*dedx);
            for (int i = 0; i < 60; i++) {
                const float m = mask[(i / stride) % shape[n]];
                EXPECT_EQ(xv[i] * m, yv[i]) << i;
                EXPECT_EQ(yv[i] == 0, gv[i] == 0) << i;
                EXPECT_EQ(m == 0 ? 0.0F : dv[i] * scale, gv[i]) << i;
            }
        }
}

TEST(Dropout, RandomBernoulliIsOneDraw)
{
    functest::Tensors keep;
    const std::vector<int> draws = randomdraws::Draws(12, 50);
    srand(12);
    for (int r : draws) {
        const float u = (float)r * 0x1p-31F;
        EXPECT_EQ(0.3F <= u ? 7.0F : 0.0F, RandomBernoulli(0.3F, 7.0F));
    }
    /* probability 0 always keeps, 1 never does */
    EXPECT_EQ(3.0F, RandomBernoulli(0, 3.0F));
    EXPECT_EQ(0.0F, RandomBernoulli(1, 3.0F));
}

/* every message of dropout */
TEST(DropoutDeathTest, EveryMessage)
{
    functest::Tensors keep;
    const std::string f = "Dropout.cpp";
    XTensor* x = keep.Add(Make({2, 3}));
    XTensor* y = keep.Add(Make({2, 3}));
    XTensor* flat = keep.Add(Make({6}));
    XTensor* ints = keep.Add(NewTensor(2, std::vector<int>{2, 3}.data(), X_INT));
    const std::string prob =
        CheckError("dropProb >= 0.0 && dropProb <= 1.0", f, "The probability must be 0-1!");
    const std::string wrong = "Wrong leadingDim!";
    errorlines::ExpectDeaths({
        {"graph: above 1", [&] { Dropout(*x, 1.5F); }, prob},
        {"graph: below 0", [&] { Dropout(*x, -0.1F); }, prob},
        {"graph: NaN", [&] { Dropout(*x, NAN); }, prob},
        {"graph: one dimension beyond the order", [&] { Dropout(*x, 0.5F, 2); },
         CheckError("n >= 0 && n < x.order", f, wrong)},
        {"graph: negative first with a second", [&] { Dropout(*x, 0.5F, -1, 1); },
         CheckError("n >= 0 && n < x.order", f, wrong)},
        {"graph: second beyond the order", [&] { Dropout(*x, 0.5F, 0, 2); },
         CheckError("m >= 0 && m < x.order", f, wrong)},
        {"without broadcast", [&] { DropoutWithoutBroadcast(*x, 2.0F); }, prob},
        {"seeded: probability", [&] { _Dropout(x, y, 1, 1.01F, -1); }, prob},
        {"seeded: dimension", [&] { _Dropout(x, y, 1, 0.5F, 2); },
         CheckError("n >= 0 && n < x->order", f, wrong)},
        {"backward: probability", [&] { _DropoutBackward(y, x, y, x, 1, -1.0F, -1); }, prob},
        {"backward: dimension", [&] { _DropoutBackward(y, x, y, x, 1, 0.5F, 2); },
         CheckError("n >= 0 && n < x->order", f, wrong)},
        {"backward: type", [&] { _DropoutBackward(ints, ints, y, x, 1, 0.5F, -1); }, FailError(f, "TODO!")},
        {"backward: dedy without the dimension", [&] { _DropoutBackward(y, x, flat, flat, 1, 0.5F, 1); },
         CheckError("n < dedy->order", f, wrong)},
    });
}
