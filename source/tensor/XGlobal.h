/* Global settings of the library and its one family of failure reports.
 *
 * A failed check never returns: it writes one line to standard error and ends
 * the process with exit status 1.
 *   VEK_CHECK(cond, msg)  "[ERROR] calling '<cond>' (<file> line <n>): <msg>"
 *   VEK_FAIL(msg)         "[ERROR] (<file> line <n>): <msg>"
 * <file> is the base name of the source file that raises the report.
 *
 * <cond> is the condition exactly as written between the macro's parentheses (the
 * preprocessor's #cond: the tokens as spelled, runs of white space made one space).
 * So the text of a check is its code: write the condition as its error line must
 * print it, with outer parentheses where that text has them ("(order == 2)") and
 * without where it has none ("order == 2"), and never respace, rewrap or re-parenthesise
 * an existing condition, since its printed text would change. A tidy-up of a
 * condition is a change of an error line and its death-test row. The formatter leaves
 * the arguments of these macros alone (.clang-format, WhitespaceSensitiveMacros).
 */
#ifndef PLOVIK_XGLOBAL_H
#define PLOVIK_XGLOBAL_H

namespace vek {

class XMem;
class XPRunner;

/* records per device kind in the device table */
constexpr int MAX_DEVICE_NUM = 16;

/* messages of level v print when verboseLevel >= v */
extern int verboseLevel;
/* operations with a BLAS branch call BLAS while this is true (LoadBLAS first) */
extern bool useBLAS;
/* accelerator switch; read by nothing */
extern bool useCUDA;
/* a global pool and a global job runner; read by nothing */
extern XMem* GMem;
extern XPRunner* globalPRunner;
/* device ids that threads can point to: the CPU (-1) and the accelerators 0 .. 15 */
extern int cpuid;
extern int devids[MAX_DEVICE_NUM];

/* seeds the C library's random generator with the current time */
void InitGlobalAll();

/* binds the BLAS routines that the library calls through pointers (XBLAS.h) and sets the BLAS
   thread count to 1; the library file name is not used (the BLAS is linked in) */
void LoadBLAS(const char* dllFileName);

/* nothing to release: the BLAS is linked in */
void UnloadBLAS();

/* the base name of a path ("a/b/Sum.cpp" -> "Sum.cpp") */
const char* FileBaseName(const char* path);

/* the report of a failed condition; ends the process with status 1 */
[[noreturn]] void ReportCheckFailure(const char* condition, const char* file, int line, const char* message);

/* the report of an unconditional failure; ends the process with status 1 */
[[noreturn]] void ReportFailure(const char* file, int line, const char* message);

/* ends the process with status 1 after a caller wrote a message of its own */
[[noreturn]] void ExitOnFailure();

} // namespace vek

#define VEK_CHECK(cond, msg)                                                                                 \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::vek::ReportCheckFailure(#cond, __FILE__, __LINE__, (msg));                                     \
    } while (0)

#define VEK_FAIL(msg) ::vek::ReportFailure(__FILE__, __LINE__, (msg))

#endif
