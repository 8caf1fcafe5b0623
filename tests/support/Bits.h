/* Bit patterns of floats, so that tests compare -0, NaN payloads and rounding exactly. */
#ifndef PLOVIK_SUPPORT_BITS_H
#define PLOVIK_SUPPORT_BITS_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace support {

/* the IEEE-754 pattern of x */
inline uint32_t Bits(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    return u;
}

/* the float whose pattern is u */
inline float FromBits(uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof(x));
    return x;
}

/* the pattern of every value, in order */
inline std::vector<uint32_t> Bits(const std::vector<float>& values)
{
    std::vector<uint32_t> out;
    out.reserve(values.size());
    for (float x : values)
        out.push_back(Bits(x));
    return out;
}

} // namespace support

#endif
