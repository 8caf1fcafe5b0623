/* The short spin of the worker threads and the job runner, internal to them: a thread that
 * waits for another first watches for its news for a short while, since waking a sleeping
 * thread costs more than many jobs take. */
#ifndef PLOVIK_XSPIN_H
#define PLOVIK_XSPIN_H

#include <chrono>

namespace vek {

/* how long a thread that waits for other threads looks for their news before it sleeps */
constexpr int SPIN_MICROSECONDS = 100;

/* spins until done() holds, or at most SPIN_MICROSECONDS; the caller then waits properly */
template <typename Done>
void SpinUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(SPIN_MICROSECONDS);
    while (!done() && std::chrono::steady_clock::now() < until) {
    }
}

} // namespace vek

#endif
