/*
 * Prints the suite's lines and runs the cases of a group, combining their results into one
 * verdict.
 */
#include "TGroup.h"

#include <cstdarg>
#include <cstdio>

#include "../tensor/XGlobal.h"

namespace vek {

void TestPrint(const char* format, ...)
{
    if (verboseLevel < 0)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

bool RunTestCases(std::initializer_list<TestCase> cases)
{
    bool passed = true;
    for (const TestCase& c : cases) {
        // The case runs before the AND; written as passed && c.run(), a failure would skip the
        // later cases.
        const bool ok = c.run();
        TestPrint(">> case %d %s!\n", c.number, ok ? "passed" : "failed");
        passed = passed && ok;
    }
    TestPrint(passed ? ">> All Passed!\n" : ">> Failed!\n");
    return passed;
}

bool RunTestGroup(const char* header, std::initializer_list<TestCase> cases)
{
    // Passed as an argument, the header may contain percent signs.
    TestPrint("%s", header);
    const bool passed = RunTestCases(cases);
    TestPrint("\n");
    return passed;
}

} // namespace vek
