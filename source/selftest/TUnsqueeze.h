/* The self-test group of unsqueeze: a new dimension along which blocks are repeated. */
#ifndef PLOVIK_TUNSQUEEZE_H
#define PLOVIK_TUNSQUEEZE_H

namespace vek {

bool TestUnsqueeze();
bool TestUnsqueeze1();

} // namespace vek

#endif
