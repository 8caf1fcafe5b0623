/* Plovik.Tensor: include this one header to reach the whole library interface. */
#ifndef PLOVIK_TENSOR_H
#define PLOVIK_TENSOR_H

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
#include "tensor/XThread.h"
#include "tensor/XUtility.h"
#include "tensor/core/arithmetic/Div.h"
#include "tensor/core/arithmetic/Multiply.h"
#include "tensor/core/arithmetic/Sub.h"
#include "tensor/core/arithmetic/Sum.h"
#include "tensor/core/movement/CopyValues.h"
#include "tensor/core/reduce/ReduceKernels.h"
#include "tensor/core/reduce/ReduceMax.h"
#include "tensor/core/reduce/ReduceMean.h"
#include "tensor/core/reduce/ReduceSum.h"
#include "tensor/core/reduce/ReduceSumAll.h"
#include "tensor/core/reduce/ReduceSumSquared.h"
#include "tensor/core/reduce/ReduceVariance.h"
#include "tensor/core/utilities/XMatrixSegment.h"

#endif
