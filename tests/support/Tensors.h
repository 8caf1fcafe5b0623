/* Tensors that free themselves: a test holds every tensor it makes with NewTensor* in a
 * TensorPtr, so that a failed ASSERT (which leaves the test at once) leaks nothing.
 *
 *     support::TensorPtr a = support::Hold(vek::NewTensor2D(2, 3));
 *     _Sum(a.get(), b.get(), c.get(), 1.0F);
 */
#ifndef PLOVIK_SUPPORT_TENSORS_H
#define PLOVIK_SUPPORT_TENSORS_H

#include <memory>
#include <vector>

#include "tensor/XTensor.h"

namespace support {

/* the library's delete of a tensor made by NewTensor* */
struct TensorDelete {
    void operator()(vek::XTensor* t) const { vek::DelTensor(t); }
};

using TensorPtr = std::unique_ptr<vek::XTensor, TensorDelete>;

/* takes the tensor into a holder */
inline TensorPtr Hold(vek::XTensor* t)
{
    return TensorPtr(t);
}

/* The tensors of one scope: each tensor handed to it is freed when the scope ends, so that
 * a test keeps its plain pointers and writes no frees:
 *
 *     support::TensorScope keep;
 *     XTensor* a = keep(optest::Make({2, 3}, values));
 */
class TensorScope {
  public:
    vek::XTensor* operator()(vek::XTensor* t)
    {
        held.emplace_back(t);
        return t;
    }

  private:
    std::vector<TensorPtr> held;
};

} // namespace support

#endif
