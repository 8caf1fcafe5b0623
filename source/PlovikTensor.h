/* Plovik.Tensor: include this one header to reach the whole library interface. */
#ifndef PLOVIK_TENSOR_H
#define PLOVIK_TENSOR_H

#include "tensor/XGlobal.h"
#include "tensor/XList.h"
#include "tensor/XPRunner.h"
#include "tensor/XQueue.h"
#include "tensor/XThread.h"
#include "tensor/XUtility.h"
#include "tensor/core/utilities/XMatrixSegment.h"

#endif
