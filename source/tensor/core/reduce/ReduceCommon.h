/* Pieces shared by the reductions along a dimension: the checks of _ReduceSum and
 * _ReduceMax, the block model of a reduced tensor, the result of the graph forms and
 * the scaling of mean and variance.
 *
 * The checks are macros so that a failed check reports the source file of the
 * operation that made it. */
#ifndef PLOVIK_REDUCECOMMON_H
#define PLOVIK_REDUCECOMMON_H

#include <cstdint>

#include "../../XTensor.h"
#include "../XOperation.h"
#include "../math/ScaleAndShift.h"
#include "../utilities/DimBlocks.h"
#include "ReduceKernels.h"

namespace vek {

/* The lines of reducing dimension dim of input into output (whose sizes the checks have
   matched to input's without dim): input's block model along dim (DimBlocks.h), with
   blockNum and stride counted on output, so that an input without elements still has one
   empty line per element of output. */
inline DimBlocks GetReduceBlocks(const XTensor* input, const XTensor* output, int dim)
{
    DimBlocks m;
    m.strideNum = input->dimSize[dim];
    m.stride = SizeProduct(output, dim, output->order);
    m.blockSize = m.stride * m.strideNum;
    m.blockNum = SizeProduct(output, 0, dim);
    return m;
}

/* The result of a graph form: input's sizes without dim, written to sizes (room for
   MAX_TENSOR_DIM_NUM), otherwise as ShapedLike makes it (zeroed). A dim outside
   0 .. order - 1 stops with "Illegal dimension to reduce!". */
ResultShape ReducedShape(const XTensor& input, int dim, int* sizes);

/* output = output * (1 / count) + 0, the reciprocal in single precision: the in-place
   scale-and-shift of the mean and the variance */
inline void ScaleByReciprocal(XTensor* output, int count)
{
    _ScaleAndShiftMe(output, (float)(1.0 / count), 0.0F);
}

} // namespace vek

/* _ReduceSum and _ReduceMax, before the shift test: the tensors, their devices, orders,
   the dimension and the data types */
#define VEK_CHECK_REDUCE_TENSORS(input, output, dim)                                                         \
    do {                                                                                                     \
        VEK_CHECK((input != NULL && output != NULL), "Empty input tensors!");                                \
        VEK_CHECK((input->devID == output->devID || (input->devID < 0 && output->devID < 0)),        \
                  "This code must be run on the same device!");                                             \
        VEK_CHECK((input->order == output->order + 1), "Incorrect tensor sizes!");                           \
        VEK_CHECK((dim >= 0 && dim < input->order), "Illegal dimension to reduce!");                         \
        VEK_CHECK((input->dataType == output->dataType), "Unmatched data types!");                           \
    } while (0)

/* after the shift test: the kept sizes, then dense float data on the CPU (a device
   input stops, for no device code exists) */
#define VEK_CHECK_REDUCE_SIZES(input, output, dim)                                                           \
    do {                                                                                                     \
        const int dimRDI = input->order - (dim)-1;                                                           \
        VEK_CHECK((dimRDI >= 0), "Wrong dimension!");                                                        \
        for (int i = 0; i < input->order; i++) {                                                             \
            if (i < dimRDI)                                                                                  \
                VEK_CHECK((input->dimSizeRDI[i] == output->dimSizeRDI[i]), "Unmatched tensors!");            \
            else if (i > dimRDI)                                                                             \
                VEK_CHECK((input->dimSizeRDI[i] == output->dimSizeRDI[i - 1]), "Unmatched tensors!");        \
        }                                                                                                    \
        if (input->devID >= 0)                                                                               \
            VEK_FAIL("Please specify USE_CUDA and recompile the code!");                                     \
        VEK_CHECK((input->dataType == DEFAULT_DTYPE), "TODO!");                                              \
        VEK_CHECK((!input->isSparse && !output->isSparse), "TODO!");                                         \
    } while (0)

#endif
