/* The C library's random sequence as the tests see it. */
#ifndef PLOVIK_RANDOMDRAWS_H
#define PLOVIK_RANDOMDRAWS_H

#include <cstdlib>
#include <vector>

#include "tensor/XTensor.h"

namespace randomdraws {

/* the first n values of rand() after srand(seed) */
inline std::vector<int> Draws(unsigned int seed, int n)
{
    srand(seed);
    std::vector<int> r((size_t)n);
    for (int& x : r)
        x = rand();
    return r;
}

/* brings vek::GaussRand to the start of a pair, where a call draws two values */
inline void StartGaussPair()
{
    srand(1);
    vek::GaussRand(0, 1);
    const int after = rand();
    if (after != Draws(1, 1)[0])
        vek::GaussRand(0, 1); /* that call began a pair: this one ends it without drawing */
}

} // namespace randomdraws

#endif
