/* A table runner for death tests: each row runs a statement that must end the
 * process with exit status 1 and the given error line (see OpTestUtil.h). */
#ifndef PLOVIK_ERRORLINES_H
#define PLOVIK_ERRORLINES_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace errorlines {

struct DeathCase {
    const char* name;
    std::function<void()> run;
    std::string line;
};

inline void ExpectDeaths(const std::vector<DeathCase>& cases)
{
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), c.line);
    }
}

} // namespace errorlines

#endif
