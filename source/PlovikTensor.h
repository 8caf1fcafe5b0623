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
#include "tensor/XName.h"
#include "tensor/XLink.h"
#include "tensor/XTensor.h"
#include "tensor/core/arithmetic/Div.h"
#include "tensor/core/arithmetic/Multiply.h"
#include "tensor/core/arithmetic/Sub.h"
#include "tensor/core/arithmetic/Sum.h"
#include "tensor/core/math/Clip.h"
#include "tensor/core/math/Compare.h"
#include "tensor/core/math/Negate.h"
#include "tensor/core/math/Normalize.h"
#include "tensor/core/math/Power.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/math/Sign.h"
#include "tensor/core/math/Unary.h"
#include "tensor/core/movement/CopyValues.h"

#endif
