/*
 * Expands the operation table into compile-time checks on each row and into switches that map an
 * id to its name or contract text. Matching a recorded edge starts from the contract found by id,
 * cuts it at each '|' and tests the pieces in turn until one fits. No state is kept, and the
 * returned strings are literals that callers must not free.
 */
#include "XName.h"

#include <cstring>

#include "XLink.h"

namespace vek {

namespace {

/* an operation id has exactly one family bit and a non-zero number inside its family */
constexpr bool IsWellFormedID(int id)
{
    // Clears the low 12 bits: 0x1011 leaves 0x1000 and passes, while 0x3001 leaves 0x3000, two
    // family bits, and fails.
    const int family = id & ~0x0FFF;
    return (family == MATH_BASE || family == DATA_BASE || family == FUNCTION_BASE) && (id & 0x0FFF) != 0;
}

/* the names fit the type field of an edge (32 characters with the end) */
#define VEK_OPERATION_CHECK(name, id, rule, contract)                                                        \
    static_assert(IsWellFormedID(id), "operation " #name " has no single family bit");                       \
    static_assert(sizeof(#name) <= 32, "operation name " #name " is too long");
VEK_OPERATIONS(VEK_OPERATION_CHECK)
#undef VEK_OPERATION_CHECK

/* whether one form of a contract ("2:F", "n:I") fits */
bool FitsForm(const char* form, size_t length, int tailNum, const char* kinds)
{
    // The search is bounded by length because a form inside a longer contract ends at '|', not at
    // a terminator.
    const char* colon = static_cast<const char*>(std::memchr(form, ':', length));
    if (colon == nullptr)
        return false;
    if (colon - form == 1 && form[0] == 'n') {
        if (tailNum < 1)
            return false;
    }
    else {
        int tails = 0;
        for (const char* p = form; p < colon; p++)
            tails = tails * 10 + (*p - '0');
        if (tails != tailNum)
            return false;
    }
    // For "2:TTF" this is 5 - 2 = 3. The lengths are compared first, since strncmp alone would
    // accept a longer kinds.
    const size_t kindNum = length - (colon + 1 - form);
    return std::strlen(kinds) == kindNum && std::strncmp(colon + 1, kinds, kindNum) == 0;
}

} // namespace

const char* GetOPName(int type)
{
    // Two rows with the same id would give duplicate case labels and fail to compile.
    switch (type) {
#define VEK_OPERATION_NAME(name, id, rule, contract)                                                         \
    case id:                                                                                                 \
        return #name;
        VEK_OPERATIONS(VEK_OPERATION_NAME)
#undef VEK_OPERATION_NAME
    default:
        return "NULL";
    }
}

const char* GetOPContract(int type)
{
    switch (type) {
#define VEK_OPERATION_CONTRACT(name, id, rule, contract)                                                     \
    case id:                                                                                                 \
        return contract;
        VEK_OPERATIONS(VEK_OPERATION_CONTRACT)
#undef VEK_OPERATION_CONTRACT
    default:
        // Differs from the empty contract of a listed id, though FitsOPContract rejects both.
        return nullptr;
    }
}

bool FitsOPContract(int type, int tailNum, const char* kinds)
{
    const char* contract = GetOPContract(type);
    if (contract == nullptr)
        return false;
    const char* form = contract;
    // With "1:IFB|2:IFB" and two tails, the first form fails on its count and the second is tried.
    while (*form != '\0') {
        const char* end = std::strchr(form, '|');
        const size_t length = end != nullptr ? (size_t)(end - form) : std::strlen(form);
        if (FitsForm(form, length, tailNum, kinds))
            return true;
        if (end == nullptr)
            break;
        form = end + 1;
    }
    return false;
}

} // namespace vek
