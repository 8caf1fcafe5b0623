/* Plovik.Tensor: include this one header to reach the whole library interface.
 *
 * The sections follow the source layout. A new public header goes into its section in
 * alphabetical order; helpers that serve only the library's own files (number text,
 * reduction kernels, the self-test's case patterns, thread internals) stay out, and the
 * files that need them include them directly. */
#ifndef PLOVIK_TENSOR_H
#define PLOVIK_TENSOR_H

/* ---- runtime: tensors, memory pool, lists, graph edges, devices, threads (source/tensor) ---- */
#include "tensor/XBLAS.h"
#include "tensor/XDataType.h"
#include "tensor/XDevice.h"
#include "tensor/XGlobal.h"
#include "tensor/XHeap.h"
#include "tensor/XLink.h"
#include "tensor/XList.h"
#include "tensor/XMem.h"
#include "tensor/XName.h"
#include "tensor/XPRunner.h"
#include "tensor/XQueue.h"
#include "tensor/XStream.h"
#include "tensor/XTensor.h"
#include "tensor/XTensorFormat.h"
#include "tensor/XThread.h"
#include "tensor/XTransType.h"
#include "tensor/XUtility.h"

/* ---- operations, by family (source/tensor/core/<family>) ---- */
/* arithmetic */
#include "tensor/core/arithmetic/Div.h"
#include "tensor/core/arithmetic/DivDim.h"
#include "tensor/core/arithmetic/MatrixMul.h"
#include "tensor/core/arithmetic/MatrixMul2D.h"
#include "tensor/core/arithmetic/MatrixMul2DMultiTheading.h"
#include "tensor/core/arithmetic/MatrixMul2DParallel.h"
#include "tensor/core/arithmetic/MatrixMulBatched.h"
#include "tensor/core/arithmetic/MulAndShift.h"
#include "tensor/core/arithmetic/Multiply.h"
#include "tensor/core/arithmetic/MultiplyDim.h"
#include "tensor/core/arithmetic/Sub.h"
#include "tensor/core/arithmetic/SubDim.h"
#include "tensor/core/arithmetic/Sum.h"
#include "tensor/core/arithmetic/SumByColumnTV.h"
#include "tensor/core/arithmetic/SumByColumnVT.h"
#include "tensor/core/arithmetic/SumDim.h"
#include "tensor/core/arithmetic/XTensorBLAS.h"
/* math */
#include "tensor/core/math/Clip.h"
#include "tensor/core/math/Compare.h"
#include "tensor/core/math/Negate.h"
#include "tensor/core/math/Normalize.h"
#include "tensor/core/math/Power.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/math/Sign.h"
#include "tensor/core/math/Unary.h"
/* getandset */
#include "tensor/core/getandset/ConvertDataType.h"
#include "tensor/core/getandset/OnehotAndIndex.h"
#include "tensor/core/getandset/Select.h"
#include "tensor/core/getandset/SetData.h"
/* movement */
#include "tensor/core/movement/CopyBlocks.h"
#include "tensor/core/movement/CopyBlocksInGrid.h"
#include "tensor/core/movement/CopyBlocksOnSite.h"
#include "tensor/core/movement/CopyData2D.h"
#include "tensor/core/movement/CopyInGrid.h"
#include "tensor/core/movement/CopyIndexed.h"
#include "tensor/core/movement/CopyValues.h"
#include "tensor/core/movement/Gather.h"
#include "tensor/core/movement/Spread.h"
/* shape */
#include "tensor/core/shape/Concatenate.h"
#include "tensor/core/shape/ConcatenateSolely.h"
#include "tensor/core/shape/MakeMergeBlockIndex.h"
#include "tensor/core/shape/MakeSplitBlockIndex.h"
#include "tensor/core/shape/Merge.h"
#include "tensor/core/shape/MergeBlockLists.h"
#include "tensor/core/shape/Reshape.h"
#include "tensor/core/shape/Split.h"
#include "tensor/core/shape/Squeeze.h"
#include "tensor/core/shape/Transpose.h"
#include "tensor/core/shape/Unsqueeze.h"
/* reduce */
#include "tensor/core/reduce/ReduceMax.h"
#include "tensor/core/reduce/ReduceMean.h"
#include "tensor/core/reduce/ReduceSum.h"
#include "tensor/core/reduce/ReduceSumAll.h"
#include "tensor/core/reduce/ReduceSumSquared.h"
#include "tensor/core/reduce/ReduceVariance.h"
/* sort */
#include "tensor/core/sort/Sort.h"
#include "tensor/core/sort/TopK.h"
/* utilities */
#include "tensor/core/utilities/XMatrixSegment.h"

/* ---- functions: activations, dropout, losses (source/tensor/function) ---- */
#include "tensor/function/CrossEntropy.h"
#include "tensor/function/Dropout.h"
#include "tensor/function/LogSoftmax.h"
#include "tensor/function/Loss.h"
#include "tensor/function/Softmax.h"

/* ---- network: the backward network and the gradient rules (source/network) ---- */
#include "network/XBackwardFunc.h"
#include "network/XBackwardLoss.h"
#include "network/XBackwardMath.h"
#include "network/XBackwardShape.h"
#include "network/XNet.h"
#include "network/XNoder.h"

/* The sample models (source/sample) are programs of their own, not part of this header. */

/* ---- self-test: the driver and the groups (source/selftest) ---- */
#include "selftest/TAbsolute.h"
#include "selftest/TClip.h"
#include "selftest/TCompare.h"
#include "selftest/TConcatenate.h"
#include "selftest/TConcatenateSolely.h"
#include "selftest/TConvertDataType.h"
#include "selftest/TCopyIndexed.h"
#include "selftest/TCopyValues.h"
#include "selftest/TCos.h"
#include "selftest/TCrossEntropy.h"
#include "selftest/TDiv.h"
#include "selftest/TDivDim.h"
#include "selftest/TDriver.h"
#include "selftest/TDropout.h"
#include "selftest/TExp.h"
#include "selftest/TGather.h"
#include "selftest/TLog.h"
#include "selftest/TLogSoftmax.h"
#include "selftest/TLoss.h"
#include "selftest/TMatrixMul.h"
#include "selftest/TMatrixMul2D.h"
#include "selftest/TMatrixMul2DParallel.h"
#include "selftest/TMatrixMulBatched.h"
#include "selftest/TMerge.h"
#include "selftest/TMultiply.h"
#include "selftest/TMultiplyDim.h"
#include "selftest/TNegate.h"
#include "selftest/TNormalize.h"
#include "selftest/TPower.h"
#include "selftest/TReduceMax.h"
#include "selftest/TReduceMean.h"
#include "selftest/TReduceSum.h"
#include "selftest/TReduceSumAll.h"
#include "selftest/TReduceSumSquared.h"
#include "selftest/TReduceVariance.h"
#include "selftest/TRound.h"
#include "selftest/TScaffolding.h"
#include "selftest/TScaleAndShift.h"
#include "selftest/TSelect.h"
#include "selftest/TSetAscendingOrder.h"
#include "selftest/TSetData.h"
#include "selftest/TSign.h"
#include "selftest/TSin.h"
#include "selftest/TSoftmax.h"
#include "selftest/TSort.h"
#include "selftest/TSplit.h"
#include "selftest/TSpread.h"
#include "selftest/TSub.h"
#include "selftest/TSubDim.h"
#include "selftest/TSum.h"
#include "selftest/TSumByColumnTV.h"
#include "selftest/TSumByColumnVT.h"
#include "selftest/TSumDim.h"
#include "selftest/TTan.h"
#include "selftest/TTopK.h"
#include "selftest/TTranspose.h"
#include "selftest/TUnsqueeze.h"
#include "selftest/TXMem.h"

/* ---- transitional: internal helpers still reached through this header by the library's own
 * tests (tests/CMakeLists.txt defines PLOVIK_OWN_TESTS); such a test includes the helper
 * directly instead, and the entry here then goes ---- */
#ifdef PLOVIK_OWN_TESTS
#include "tensor/XTextNumber.h"
#endif

#endif
