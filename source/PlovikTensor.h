/* Plovik.Tensor: include this one header to reach the whole library interface. */
#ifndef PLOVIK_TENSOR_H
#define PLOVIK_TENSOR_H

#include "tensor/XBLAS.h"
#include "tensor/XDataType.h"
#include "tensor/XDevice.h"
#include "tensor/XGlobal.h"
#include "tensor/XHeap.h"
#include "tensor/XList.h"
#include "tensor/XStream.h"
#include "tensor/XUtility.h"
#include "tensor/core/reduce/ReduceKernels.h"

#endif
