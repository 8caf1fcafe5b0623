/* Expected error lines for death tests, and a table runner for them. */
#ifndef PLOVIK_ERRORLINES_H
#define PLOVIK_ERRORLINES_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace errorlines {

/* a regular expression that matches the text literally */
inline std::string Literal(const std::string& text)
{
    std::string re;
    for (char c : text) {
        if (std::strchr("()[]{}.*+?^$|\\", c) != NULL)
            re += '\\';
        re += c;
    }
    return re;
}

/* the whole error line of a failed condition check */
inline std::string CheckLine(const std::string& condition, const std::string& message)
{
    return "\\[ERROR\\] calling '" + Literal(condition) +
           "' \\([A-Za-z]+\\.cpp line [0-9]+\\): " + Literal(message) + "\n";
}

/* the whole error line of an unconditional failure */
inline std::string FailLine(const std::string& message)
{
    return "\\[ERROR\\] \\([A-Za-z]+\\.cpp line [0-9]+\\): " + Literal(message) + "\n";
}

/* one failure: what runs and the error line it must print (CheckLine or FailLine) */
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
