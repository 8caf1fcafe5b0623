/* Files for the tests that read and write them: a fresh directory removed with its holder,
 * whole-file reads and writes, what a writer puts in an open file, and the lines of a text. */
#ifndef PLOVIK_SUPPORT_FILES_H
#define PLOVIK_SUPPORT_FILES_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace support {

/* a fresh directory under /tmp, named after prefix, removed with everything in it when the
 * object goes */
class TempDir {
  public:
    explicit TempDir(const std::string& prefix)
    {
        std::string name = "/tmp/" + prefix + ".XXXXXX";
        const char* made = mkdtemp(name.data());
        EXPECT_NE(made, nullptr);
        path = made != nullptr ? made : "/tmp";
    }
    ~TempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (error)
            ADD_FAILURE() << "cannot remove " << path << ": " << error.message();
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

/* the whole of an open file from its start; the file is closed */
inline std::string ReadAll(FILE* file)
{
    std::string text;
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0)
        text.append(buf, n);
    std::fclose(file);
    return text;
}

/* everything write(FILE*) writes to a file */
template <typename Write>
std::string WrittenBy(Write write)
{
    FILE* file = std::tmpfile();
    write(file);
    return ReadAll(file);
}

inline void WriteText(const std::string& fn, const std::string& text)
{
    std::ofstream out(fn, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::string& fn)
{
    std::ifstream in(fn, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace support

#endif
