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
#include "tensor/XStream.h"
#include "tensor/XTensor.h"
#include "tensor/XTensorFormat.h"
#include "tensor/XTextNumber.h"
#include "tensor/XUtility.h"
#include "tensor/core/movement/CopyBlocks.h"
#include "tensor/core/movement/CopyBlocksInGrid.h"
#include "tensor/core/movement/CopyBlocksOnSite.h"
#include "tensor/core/movement/CopyData2D.h"
#include "tensor/core/movement/CopyInGrid.h"
#include "tensor/core/movement/CopyIndexed.h"
#include "tensor/core/movement/CopyValues.h"

#endif
