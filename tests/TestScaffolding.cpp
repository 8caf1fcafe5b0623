/* The developer scaffolding beside the self-test suite: what each piece does when called. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "selftest/TScaffolding.h"

using namespace vek;

namespace {

/* a file name in the temporary directory that is removed with the object */
struct TempFile {
    std::string name;
    TempFile()
    {
        char pattern[] = "/tmp/plovik-scaffoldingXXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        name = pattern;
    }
    ~TempFile() { std::remove(name.c_str()); }
};

} // namespace

/* a = diag(1, 2); b = a + a*a = diag(2, 6); c = a*b + a = diag(3, 14); d = a + b + c/2 = diag(4.5, 15) */
TEST(Scaffolding, SmallTestDumpsItsFourTensors)
{
    testing::internal::CaptureStderr();
    SmallTest();
    const std::string err = testing::internal::GetCapturedStderr();
    const char* const header = " order=2 dimsize=2,2 dtype=X_FLOAT dense=1.000000\n";
    EXPECT_EQ(std::string("a:") + header + "1.000000e+00 0.000000e+00 0.000000e+00 2.000000e+00\n" +
                  "b:" + header + "2.000000e+00 0.000000e+00 0.000000e+00 6.000000e+00\n" + "c:" + header +
                  "3.000000e+00 0.000000e+00 0.000000e+00 1.400000e+01\n" + "d:" + header +
                  "4.500000e+00 0.000000e+00 0.000000e+00 1.500000e+01\n",
              err);
}

/* element (i, j, k, l) of the result is element (i, j, l, k) of the source, which holds its offset */
TEST(Scaffolding, TransposeTestDumpsTheSwappedTensor)
{
    std::string values;
    char item[32];
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 5; k++)
                for (int l = 0; l < 4; l++) {
                    std::snprintf(item, sizeof(item), "%s%e", values.empty() ? "" : " ",
                                  (double)(((i * 3 + j) * 4 + l) * 5 + k));
                    values += item;
                }
    testing::internal::CaptureStderr();
    TransposeTest();
    EXPECT_EQ("b: order=4 dimsize=2,3,5,4 dtype=X_FLOAT dense=1.000000\n" + values + "\n",
              testing::internal::GetCapturedStderr());
}

TEST(Scaffolding, DumpThenReadGivesTheValuesBack)
{
    TempFile file;
    const float values[6] = {1.5F, -2, 0, 3.25F, 1e-3F, 7};
    XTensor* a = NewTensor2D(2, 3, X_FLOAT, -1, NULL);
    XTensor* b = NewTensor2D(2, 3, X_FLOAT, -1, NULL);
    a->SetData(values, 6, 0);
    b->SetZeroAll();
    myDump(a, file.name.c_str(), "t:");
    myRead(b, file.name.c_str(), "t:");
    EXPECT_TRUE(b->CheckData(values, 6, 0));
    delete a;
    delete b;
}

TEST(Scaffolding, AFileThatCannotBeOpenedIsNamedAndTheTensorLeftAlone)
{
    const char* missing = "/nonexistent-dir/x.txt";
    const float values[2] = {4, 5};
    XTensor* a = NewTensor1D(2, X_FLOAT, -1, NULL);
    a->SetData(values, 2, 0);

    testing::internal::CaptureStdout();
    myRead(a, missing, "x");
    myDump(a, missing, "x");
    EXPECT_EQ(std::string(missing) + "\n" + missing + "\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(a->CheckData(values, 2, 0));
    delete a;
}

/* the death test sees standard error only, so the child sends its standard output there */
TEST(Scaffolding, LittleTestPrintsAndEndsWithStatusOne)
{
    EXPECT_EXIT(
        {
            dup2(2, 1);
            LittleTest();
        },
        ::testing::ExitedWithCode(1), "^500000000\n$");
}

/* both make their tensors for device 0 */
TEST(Scaffolding, DeviceExperimentsStopOnThisBuild)
{
    EXPECT_EXIT(PowerTest(), ::testing::ExitedWithCode(1), "USE_CUDA");
    EXPECT_EXIT(T2TTest2(), ::testing::ExitedWithCode(1), "USE_CUDA");
}
