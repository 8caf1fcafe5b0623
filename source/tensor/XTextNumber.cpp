#include "XTextNumber.h"

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vek {

namespace {

using u128 = unsigned __int128;

/* 10^k for k = 0 .. 38 */
struct PowersOfTen {
    u128 value[39];
    constexpr PowersOfTen() : value()
    {
        value[0] = 1;
        for (int k = 1; k < 39; k++)
            value[k] = value[k - 1] * 10;
    }
};
constexpr PowersOfTen powersOfTen;

/* 10^k for k = 0 .. 22, each exact in double */
const double exactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* the seven significant digits of m * 2^e (m below 2^24, at least 2^23) for the decimal
 * exponent guess E: the integer part q of m * 2^e * 10^(6 - E) with remainder r / den */
void ScaledDigits(uint32_t m, int e, int E, u128& q, u128& r, u128& den)
{
    if (e >= 0) {
        /* an integer of at least 2^23, so E >= 6 */
        const u128 num = (u128)m << e;
        den = powersOfTen.value[E - 6];
        q = num / den;
        r = num % den;
    }
    else {
        /* below 2^23, so E <= 6 */
        const u128 num = (u128)m * powersOfTen.value[6 - E];
        const int shift = -e;
        den = (u128)1 << shift;
        q = num >> shift;
        r = num & (den - 1);
    }
}

char* WriteDigits2(char* p, int v)
{
    p[0] = (char)('0' + v / 10);
    p[1] = (char)('0' + v % 10);
    return p + 2;
}

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int Lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/* the value of a decimal token (sign, digits, point, exponent as collected) when it can be
 * found exactly without strtof: the digits form an integer M below 2^53 and the power of
 * ten q has |q| <= 22, so M * 10^q rounds once to double; that double rounds to the same
 * float as the exact value unless it lies on a midpoint between two floats, and the
 * result must be a normal float */
bool FastDecimal(const char* p, float* value)
{
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    uint64_t m = 0;
    int digits = 0;   /* significant digits kept in m */
    int fraction = 0; /* digits after the point */
    bool any = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        any = true;
        if (m == 0 && *p == '0')
            continue;
        if (++digits > 19)
            return false;
        m = m * 10 + (uint64_t)(*p - '0');
    }
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++) {
            any = true;
            if (++fraction > 100000)
                return false;
            if (m == 0 && *p == '0')
                continue;
            if (++digits > 19)
                return false;
            m = m * 10 + (uint64_t)(*p - '0');
        }
    }
    if (!any)
        return false;

    int exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* x = p + 1;
        bool expNegative = false;
        if (*x == '+' || *x == '-')
            expNegative = *x++ == '-';
        /* without digits the exponent is not part of the number */
        if (*x >= '0' && *x <= '9') {
            for (; *x >= '0' && *x <= '9'; x++) {
                if (exponent < 100000)
                    exponent = exponent * 10 + (*x - '0');
            }
            if (expNegative)
                exponent = -exponent;
        }
    }

    if (m == 0) {
        *value = negative ? -0.0F : 0.0F;
        return true;
    }
    const int q = exponent - fraction;
    if (m >= ((uint64_t)1 << 53) || q < -22 || q > 22)
        return false;
    const double d = q >= 0 ? (double)m * exactPow10[q] : (double)m / exactPow10[-q];
    if (d < FLT_MIN || d > FLT_MAX)
        return false;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof(bits));
    if ((bits & (((uint64_t)1 << 29) - 1)) == ((uint64_t)1 << 28))
        return false;
    const float f = (float)d;
    *value = negative ? -f : f;
    return true;
}

} // namespace

int FormatFloatE(float v, char* out)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    const bool negative = (bits >> 31) != 0;
    const uint32_t expBits = (bits >> 23) & 0xFF;
    const uint32_t frac = bits & 0x7FFFFF;

    char* p = out;
    if (expBits == 0xFF) {
        if (negative)
            *p++ = '-';
        std::memcpy(p, frac != 0 ? "nan" : "inf", 4);
        return (int)(p - out) + 3;
    }
    if (expBits == 0) {
        if (frac == 0) {
            if (negative)
                *p++ = '-';
            std::memcpy(p, "0.000000e+00", 13);
            return (int)(p - out) + 12;
        }
        /* subnormal: beyond the exact range below */
        return std::snprintf(out, MAX_NUMBER_TEXT, "%e", (double)v);
    }

    const uint32_t m = frac | 0x800000;
    const int e = (int)expBits - 150;
    /* floor(log10 v) is E or E + 1 */
    int E = ((e + 23) * 78913) >> 18;
    if (E < -25)
        return std::snprintf(out, MAX_NUMBER_TEXT, "%e", (double)v);

    u128 q, r, den;
    ScaledDigits(m, e, E, q, r, den);
    if (q >= 10000000) {
        E++;
        ScaledDigits(m, e, E, q, r, den);
    }
    /* round half to even */
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        q++;
    if (q == 10000000) {
        q = 1000000;
        E++;
    }

    uint32_t digits = (uint32_t)q;
    if (negative)
        *p++ = '-';
    char mantissa[7];
    for (int i = 6; i >= 0; i--) {
        mantissa[i] = (char)('0' + digits % 10);
        digits /= 10;
    }
    *p++ = mantissa[0];
    *p++ = '.';
    std::memcpy(p, mantissa + 1, 6);
    p += 6;
    *p++ = 'e';
    *p++ = E < 0 ? '-' : '+';
    const int a = E < 0 ? -E : E;
    p = WriteDigits2(p, a);
    *p = '\0';
    return (int)(p - out);
}

int FormatInt(int v, char* out)
{
    char digits[12];
    int n = 0;
    /* the magnitude as unsigned, so that INT_MIN has one too */
    unsigned int a = v < 0 ? 0U - (unsigned int)v : (unsigned int)v;
    do {
        digits[n++] = (char)('0' + a % 10);
        a /= 10;
    } while (a != 0);
    char* p = out;
    if (v < 0)
        *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    *p = '\0';
    return (int)(p - out);
}

bool ScanFloatE(FILE* file, float* value)
{
    int c;
    do {
        c = getc_unlocked(file);
    } while (IsBlank(c));
    if (c == EOF)
        return false;

    /* the characters of the number as fscanf collects them */
    std::string token;
    if (c == '+' || c == '-') {
        token.push_back((char)c);
        c = getc_unlocked(file);
        if (c == EOF)
            return false;
    }
    const size_t signLength = token.size();

    /* "nan", "inf" and "infinity" in any case */
    const char* word = Lower(c) == 'n' ? "nan" : Lower(c) == 'i' ? "inf" : NULL;
    if (word != NULL) {
        for (int i = 0; i < 3; i++) {
            if (i > 0)
                c = getc_unlocked(file);
            if (c == EOF || Lower(c) != word[i])
                return false;
            token.push_back((char)c);
        }
        if (word[0] == 'i') {
            c = getc_unlocked(file);
            if (c != EOF && Lower(c) == 'i') {
                token.push_back((char)c);
                for (const char* rest = "nity"; *rest != '\0'; rest++) {
                    c = getc_unlocked(file);
                    if (c == EOF || Lower(c) != *rest)
                        return false;
                    token.push_back((char)c);
                }
            }
            else if (c != EOF) {
                ungetc(c, file);
            }
        }
    }
    else {
        bool hex = false;
        bool gotDigit = false;
        bool gotDot = false;
        bool gotExp = false;
        char expChar = 'e';
        if (c == '0') {
            token.push_back('0');
            c = getc_unlocked(file);
            if (c != EOF && Lower(c) == 'x') {
                /* "0x" starts a hexadecimal number and is no digit of it */
                token.push_back((char)c);
                hex = true;
                expChar = 'p';
                c = getc_unlocked(file);
            }
            else {
                gotDigit = true;
            }
        }
        while (c != EOF) {
            const bool digit = c >= '0' && c <= '9';
            const bool hexDigit = digit || (Lower(c) >= 'a' && Lower(c) <= 'f');
            if (digit) {
                token.push_back((char)c);
                gotDigit = true;
            }
            else if (!gotExp && hex && hexDigit) {
                token.push_back((char)c);
                gotDigit = true;
            }
            else if (gotExp && token.back() == expChar && (c == '-' || c == '+')) {
                token.push_back((char)c);
            }
            else if (gotDigit && !gotExp && Lower(c) == expChar) {
                token.push_back(expChar);
                gotExp = true;
                gotDot = true;
            }
            else if (!gotDot && c == '.') {
                token.push_back('.');
                gotDot = true;
            }
            else {
                ungetc(c, file);
                break;
            }
            c = getc_unlocked(file);
        }
        if (token.size() == signLength || (hex && token.size() == signLength + 2))
            return false;
        if (!hex && FastDecimal(token.c_str(), value))
            return true;
    }

    char* end = NULL;
    const float f = std::strtof(token.c_str(), &end);
    if (end == token.c_str())
        return false;
    *value = f;
    return true;
}

bool ScanInt(FILE* file, int* value)
{
    int c;
    do {
        c = getc_unlocked(file);
    } while (IsBlank(c));
    if (c == EOF)
        return false;

    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = getc_unlocked(file);
    }
    long long magnitude = 0;
    bool any = false;
    for (; c >= '0' && c <= '9'; c = getc_unlocked(file)) {
        any = true;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > (long long)INT_MAX + 1)
            return false;
    }
    if (c != EOF)
        ungetc(c, file);
    if (!any || (!negative && magnitude > INT_MAX))
        return false;
    *value = (int)(negative ? -magnitude : magnitude);
    return true;
}

} // namespace vek
