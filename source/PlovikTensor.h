/* Plovik.Tensor: include this one header to reach the whole library interface. */
#ifndef PLOVIK_TENSOR_H
#define PLOVIK_TENSOR_H

#include "tensor/XGlobal.h"
#include "tensor/XUtility.h"
#include "tensor/XMem.h"

#endif
