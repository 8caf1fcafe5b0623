/*
 * Runs small tensor experiments by hand and prints what they produce; no result is compared with
 * an expected one. Each experiment builds its own tensors and shares no state with the others. The
 * two file helpers open, use and close a file within one call, and the squaring experiment gets
 * its input through the reading one.
 */
#include "TScaffolding.h"

#include <cstdio>

#include "../tensor/XGlobal.h"
#include "../tensor/XLink.h"
#include "../tensor/core/arithmetic/Multiply.h"
#include "../tensor/core/arithmetic/Sum.h"
#include "../tensor/core/getandset/SetData.h"
#include "../tensor/core/math/Power.h"
#include "../tensor/core/reduce/ReduceSumAll.h"
#include "../tensor/core/shape/Transpose.h"

using namespace vek;

void SmallTest()
{
    XTensor a;
    XTensor b;
    XTensor c;
    XTensor d;

    InitTensor2D(&a, 2, 2, X_FLOAT, -1, NULL);
    InitTensor2D(&b, 2, 2, X_FLOAT, -1, NULL);
    // needed for a: only its diagonal is set below, and the other two entries must be 0
    a.SetZeroAll();
    b.SetZeroAll();
    a.Set2D(1.0F, 0, 0);
    a.Set2D(2.0F, 1, 1);

    b = Sum(a, Multiply(a, a, 0, 0), 1);
    c = a * b + a;
    d = a + b + c.Lin(0.5F, 0);

    XLink::CheckNetwork(&d);
    a.Dump(stderr, "a:");
    b.Dump(stderr, "b:");
    c.Dump(stderr, "c:");
    d.Dump(stderr, "d:");
}

void TransposeTest()
{
    // the output shape must already have the last two sizes swapped: 4 x 5 becomes 5 x 4
    const int aSize[4] = {2, 3, 4, 5};
    const int bSize[4] = {2, 3, 5, 4};
    XTensor* a = NewTensor(4, aSize, X_FLOAT, 1.0F, -1, NULL);
    XTensor* b = NewTensor(4, bSize, X_FLOAT, 1.0F, -1, NULL);
    float* values = new float[a->unitNum];
    for (int i = 0; i < a->unitNum; i++)
        values[i] = (float)i;
    a->SetData(values, a->unitNum, 0);

    // the value 1 at (0, 0, 0, 1) of a belongs at (0, 0, 1, 0) of b, which is flat position 4
    _Transpose(a, b, 2, 3);
    b->Dump(stderr, "b:");

    delete[] values;
    delete a;
    delete b;
}

void T2TTest2()
{
    XTensor* probs = NewTensor3D(161, 47, 10001, X_FLOAT, 0, NULL);
    _SetDataFixedFloat(probs, 1.0F);
    // one row of 161 * 47 * 10001 = 75677567 items; the count stays the same, so the reshape
    // leaves the expected sum unchanged
    probs->Reshape(1, probs->unitNum);
    std::printf("%e\n", _ReduceSumAll(probs));
    delete probs;
}

void PowerTest()
{
    XTensor input;
    XTensor output;
    InitTensor2D(&input, 256, 10000, X_FLOAT, 0, NULL);
    InitTensor2D(&output, 256, 10000, X_FLOAT, 0, NULL);
    myRead(&input, "1.txt", "");
    _Power(&input, &output, 2.0F);
    output.Dump(stderr, "", 200);
}

void LittleTest()
{
    std::printf("%d\n", 500000000);
    ExitOnFailure();
}

void myDump(XTensor* tensor, const char* fn, const char* label)
{
    FILE* file = std::fopen(fn, "wb");
    if (file == NULL) {
        // there is no return value, so the printed name is the only sign of failure
        std::puts(fn);
        return;
    }
    tensor->Dump(file, label);
    std::fclose(file);
}

void myRead(XTensor* tensor, const char* fn, const char* label)
{
    FILE* file = std::fopen(fn, "rb");
    if (file == NULL) {
        std::puts(fn);
        return;
    }
    tensor->Read(file, label);
    std::fclose(file);
}
