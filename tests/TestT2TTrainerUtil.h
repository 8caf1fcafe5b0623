/* Helpers of the tests of the Transformer trainer and its batches: argument
 * vectors, scratch directories and files, error lines, tensor contents. */
#ifndef PLOVIK_TESTT2TTRAINERUTIL_H
#define PLOVIK_TESTT2TTRAINERUTIL_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OpTestUtil.h"
#include "support/Files.h"
#include "TestT2TReference.h"
#include "sample/transformer/T2TTrainer.h"
#include "sample/transformer/Transformer.h"

namespace t2ttest {

using t2tref::Args;

/* a fresh directory that goes with the object */
class TempDir : public support::TempDir {
  public:
    TempDir() : support::TempDir("t2ttest") {}
};

using support::Lines;
using support::ReadText;
using support::WriteText;

using optest::Literal;

/* the error line of a failed check of the trainer */
inline std::string CheckLine(const std::string& condition, const std::string& message,
                             const std::string& file = "T2TTrainer.cpp")
{
    return "\\[ERROR\\] calling '" + Literal(condition) + "' \\(" + Literal(file) +
           " line [0-9]+\\): " + Literal(message) + "\n";
}

inline std::vector<int> Ints(const vek::XTensor& t)
{
    const int* p = static_cast<const int*>(t.data);
    return std::vector<int>(p, p + t.unitNum);
}

inline std::vector<float> Floats(const vek::XTensor& t)
{
    const float* p = static_cast<const float*>(t.data);
    return std::vector<float>(p, p + t.unitNum);
}

inline std::vector<int> Dims(const vek::XTensor& t)
{
    return std::vector<int>(t.dimSize, t.dimSize + t.order);
}

/* the model's parameters in their order */
inline std::vector<vek::XTensor*> Params(transformer::T2TModel& m)
{
    vek::XList list(100);
    m.GetParams(list);
    std::vector<vek::XTensor*> v;
    for (int i = 0; i < list.count; i++)
        v.push_back(static_cast<vek::XTensor*>(list.GetItem(i)));
    return v;
}

/* runs the entry on the command line */
inline int Main(std::vector<std::string> args)
{
    std::vector<const char*> argv;
    for (const std::string& s : args)
        argv.push_back(s.c_str());
    return transformer::TransformerMain((int)argv.size(), argv.data());
}

/* runs the entry on the command line; its standard error */
inline std::string RunMain(std::vector<std::string> args, int* result = nullptr)
{
    std::vector<const char*> argv;
    for (const std::string& s : args)
        argv.push_back(s.c_str());
    testing::internal::CaptureStderr();
    const int r = transformer::TransformerMain((int)argv.size(), argv.data());
    if (result != nullptr)
        *result = r;
    return testing::internal::GetCapturedStderr();
}

/* the options of a tiny language model */
inline std::vector<std::string> Tiny(std::vector<std::string> extra)
{
    std::vector<std::string> a = {"prog", "-vsize", "7", "-vsizetgt", "7", "-d",      "4", "-nhead",
                                  "2",    "-fnnh",  "6", "-nlayer",   "1", "-maxlen", "20"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

/* the first number after "key=" in the text (the last occurrence), or -1 */
inline double Field(const std::string& text, const std::string& key)
{
    const size_t at = text.rfind(key + "=");
    if (at == std::string::npos)
        return -1;
    return std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

} // namespace t2ttest

#endif
