/* The console protocol of the self-test suite: gated lines and the running of a group's cases.
 *
 * Every line of the suite goes to standard output only when verboseLevel >= 0 and is flushed at
 * once. A group is a header followed by the list of its cases:
 *
 *     bool TestSum()
 *     {
 *         return RunTestGroup("[TEST SUM] tensor summation c = a + b * beta\n",
 *                             {{1, TestSum1}, {2, TestSum2}});
 *     }
 */
#ifndef PLOVIK_TGROUP_H
#define PLOVIK_TGROUP_H

#include <initializer_list>

namespace vek {

/* one case of a group: the number its line shows and the function that runs it */
struct TestCase {
    int number;
    bool (*run)();
};

/* writes a formatted line of the suite to standard output when verboseLevel >= 0, then flushes */
void TestPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* runs every case in the given order (each whatever the earlier ones returned), writes
   ">> case N passed!" or ">> case N failed!" after each, then ">> All Passed!" or ">> Failed!";
   returns the AND of the cases */
bool RunTestCases(std::initializer_list<TestCase> cases);

/* the whole group protocol: the header, RunTestCases, an empty line; returns the AND of the cases */
bool RunTestGroup(const char* header, std::initializer_list<TestCase> cases);

} // namespace vek

#endif
