#include "Reshape.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "../movement/CopyValues.h"

namespace vek {

XTensor Reshape(XTensor& s, int order, int* dimSize)
{
    return GraphForm(s,
                     [&](XTensor* result) {
                         /* an empty tensor has no data to copy */
                         if (s.unitNum > 0)
                             _CopyValues(&s, result);
                         result->Reshape(order, dimSize);
                     },
                     S_RESHAPE, {&s});
}

} // namespace vek
