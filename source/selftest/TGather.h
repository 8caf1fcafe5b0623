/* The self-test group of the gather of indexed sub-tensors. */
#ifndef PLOVIK_TGATHER_H
#define PLOVIK_TGATHER_H

namespace vek {

bool TestGather();
bool TestGather1();
bool TestGather2();
bool TestGather3();

} // namespace vek

#endif
