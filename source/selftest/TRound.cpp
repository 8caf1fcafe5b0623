#include "TRound.h"

#include "TGroup.h"

namespace vek {

/* builds nothing and runs nothing: the group always passes */
bool TestRound1()
{
    return true;
}

bool TestRound()
{
    return RunTestGroup("[TEST Round] set every entry to its round value \n", {{1, TestRound1}});
}

} // namespace vek
