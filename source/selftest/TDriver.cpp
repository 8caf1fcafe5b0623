#include "TDriver.h"

#include <initializer_list>

#include "TAbsolute.h"
#include "TClip.h"
#include "TCompare.h"
#include "TConcatenate.h"
#include "TConcatenateSolely.h"
#include "TConvertDataType.h"
#include "TCopyIndexed.h"
#include "TCopyValues.h"
#include "TCrossEntropy.h"
#include "TCos.h"
#include "TDiv.h"
#include "TDivDim.h"
#include "TDropout.h"
#include "TExp.h"
#include "TGather.h"
#include "TGroup.h"
#include "THardTanH.h"
#include "TIdentity.h"
#include "TLog.h"
#include "TLogSoftmax.h"
#include "TLoss.h"
#include "TMatrixMul.h"
#include "TMatrixMul2D.h"
#include "TMatrixMul2DParallel.h"
#include "TMatrixMulBatched.h"
#include "TMerge.h"
#include "TMultiply.h"
#include "TMultiplyDim.h"
#include "TNegate.h"
#include "TNormalize.h"
#include "TPower.h"
#include "TReduceMax.h"
#include "TReduceMean.h"
#include "TReduceSum.h"
#include "TReduceSumAll.h"
#include "TReduceSumSquared.h"
#include "TReduceVariance.h"
#include "TRectify.h"
#include "TRound.h"
#include "TScaleAndShift.h"
#include "TSelect.h"
#include "TSetAscendingOrder.h"
#include "TSetData.h"
#include "TSigmoid.h"
#include "TSign.h"
#include "TSin.h"
#include "TSoftmax.h"
#include "TSort.h"
#include "TSplit.h"
#include "TSub.h"
#include "TSum.h"
#include "TSumByColumnTV.h"
#include "TSumByColumnVT.h"
#include "TSumDim.h"
#include "TTan.h"
#include "TTranspose.h"
#include "TUnsqueeze.h"
#include "TXMem.h"

namespace vek {

/* The groups run in this fixed order (alphabetical by operation, except that Cos follows
   ConcatenateSolely and the function and loss groups come last, after XMem):
    1 Absolute            16 MatrixMul2D           31 Round               46 Transpose
    2 Clip                17 MatrixMul2DParallel   32 ScaleAndShift       47 Unsqueeze
    3 Compare             18 MatrixMulBatched      33 Select              48 XMem
    4 Concatenate         19 Merge                 34 SetAscendingOrder   49 CrossEntropy
    5 ConcatenateSolely   20 Multiply              35 SetData             50 Dropout
    6 Cos                 21 MultiplyDim           36 Sign                51 HardTanH
    7 ConvertDataType     22 Negate                37 Sin                 52 Identity
    8 CopyIndexed         23 Normalize             38 Sort                53 LogSoftmax
    9 CopyValues          24 Power                 39 Split               54 Loss
   10 Div                 25 ReduceMax             40 Sub                 55 Rectify
   11 DivDim              26 ReduceMean            41 Sum                 56 Sigmoid
   12 Exp                 27 ReduceSum             42 SumByColumnTV       57 Softmax
   13 Gather              28 ReduceSumAll          43 SumByColumnVT
   14 Log                 29 ReduceSumSquared      44 SumDim
   15 MatrixMul           30 ReduceVariance        45 Tan
   A group joins the suite with one line in its place in the table below. */
bool Test()
{
    using TestGroup = bool (*)();
    // clang-format off
    const std::initializer_list<TestGroup> groups = {
        TestAbsolute,
        TestClip,
        TestCompare,
        TestConcatenate,
        TestConcatenateSolely,
        TestCos,
        TestConvertDataType,
        TestCopyIndexed,
        TestCopyValues,
        TestDiv,
        TestDivDim,
        TestExp,
        TestGather,
        TestLog,
        TestMatrixMul,
        TestMatrixMul2D,
        TestMatrixMul2DParallel,
        TestMatrixMulBatched,
        TestMerge,
        TestMultiply,
        TestMultiplyDim,
        TestNegate,
        TestNormalize,
        TestPower,
        TestReduceMax,
        TestReduceMean,
        TestReduceSum,
        TestReduceSumAll,
        TestReduceSumSquared,
        TestReduceVariance,
        TestRound,
        TestScaleAndShift,
        TestSelect,
        TestSetAscendingOrder,
        TestSetData,
        TestSign,
        TestSin,
        TestSort,
        TestSplit,
        TestSub,
        TestSum,
        TestSumByColumnTV,
        TestSumByColumnVT,
        TestSumDim,
        TestTan,
        TestTranspose,
        TestUnsqueeze,
        TestXMem,
        TestCrossEntropy,
        TestDropout,
        TestHardTanH,
        TestIdentity,
        TestLogSoftmax,
        TestLoss,
        TestRectify,
        TestSigmoid,
        TestSoftmax,
    };
    // clang-format on

    TestPrint("Testing the XTensor utilites ... \n\n");
    bool passed = true;
    for (TestGroup group : groups) {
        const bool ok = group();
        passed = passed && ok;
    }
    TestPrint(passed ? "OK! Everything is good!\n" : "Something goes wrong! Please check the code!\n");
    return passed;
}

} // namespace vek
