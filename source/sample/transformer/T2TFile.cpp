/*
 * Wraps POSIX file calls so that a failed write ends up as an errno value, which CannotWrite turns
 * into a message. ReplacingFile only records that value and leaves the decision to its caller,
 * while CheckWritable and CheckReplaceable stop the process through VEK_CHECK. CheckReplaceable
 * makes a ReplacingFile and drops it uncommitted, so it tries the same first steps as a real
 * write.
 */
#include "T2TFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tensor/XGlobal.h"

namespace transformer {

namespace {

/* the permissions a file made by fopen would get */
mode_t NewFileMode()
{
    // The mask can only be read by setting it, so it is set to 0 and put back at once; a mask of
    // 022 gives 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string CannotWrite(const char* what, const char* fn, int error)
{
    return std::string("Cannot write the ") + what + " " + fn + ": " + strerror(error != 0 ? error : EIO);
}

ReplacingFile::ReplacingFile(const char* fn)
    : file(nullptr), error(0), target(fn), temp(std::string(fn) + ".XXXXXX")
{
    // mkstemp fills in the X's inside temp itself, so temp then holds the real name for the later
    // rename or unlink.
    int fd = mkstemp(&temp[0]);
    if (fd < 0 && errno == ENAMETOOLONG) {
        /* a name that fits the system, but not with the suffix: a short name in its folder */
        const size_t slash = target.rfind('/');
        // Staying in the target's folder keeps the later rename within one folder: a long name in
        // "out/" gives "out/.t2t.XXXXXX".
        temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".t2t.XXXXXX";
        fd = mkstemp(&temp[0]);
    }
    if (fd < 0) {
        error = errno;
        temp.clear();
        return;
    }
    file = fdopen(fd, "wb");
    // mkstemp opens the file to its owner alone, so the usual permissions are set here. errno is
    // saved before the cleanup calls can change it.
    if (file == nullptr || fchmod(fd, NewFileMode()) != 0) {
        error = errno;
        if (file != nullptr)
            fclose(file);
        else
            close(fd);
        file = nullptr;
        unlink(temp.c_str());
        temp.clear();
    }
}

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
        fclose(file);
    if (!temp.empty())
        unlink(temp.c_str());
}

bool ReplacingFile::Commit()
{
    if (file == nullptr)
        return false;
    // A write that failed earlier may show only in ferror, its errno long gone; starting from 0
    // then leaves error 0, which CannotWrite reports as EIO.
    errno = 0;
    bool done = fflush(file) == 0 && ferror(file) == 0;
    if (!done)
        error = errno;
    // The file is closed in either case, but the first error is the one kept.
    if (fclose(file) != 0 && done) {
        done = false;
        error = errno;
    }
    file = nullptr;
    if (done && rename(temp.c_str(), target.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(temp.c_str());
        temp.clear();
        return false;
    }
    temp.clear();
    return true;
}

void CheckWritable(const char* fn, const char* what)
{
    int error = 0;
    struct stat st;
    if (stat(fn, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            error = EISDIR;
        else if (S_ISREG(st.st_mode) && access(fn, W_OK) != 0)
            error = errno;
    }
    else if (errno != ENOENT) {
        error = errno;
    }
    else {
        /* a file that is not there yet: made and removed again, which tries the folder,
         * its permissions and the length of the name all at once */
        const int fd = open(fn, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            /* a name that exists after all (a dangling link) is left to the writer */
            error = errno == EEXIST ? 0 : errno;
        }
        else {
            // O_EXCL proves that this call made the file, so removing it loses no existing data.
            close(fd);
            unlink(fn);
        }
    }
    if (error != 0) {
        const std::string message = CannotWrite(what, fn, error);
        VEK_CHECK(error == 0, message.c_str());
    }
}

void CheckReplaceable(const char* fn, const char* what)
{
    int error = 0;
    struct stat st;
    if (lstat(fn, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            error = EISDIR;
    }
    else if (errno != ENOENT) {
        error = errno;
    }
    if (error == 0) {
        // The probe's block ends before the check below, so its destructor removes the fresh file
        // while the process still runs.
        ReplacingFile probe(fn);
        if (probe.file == nullptr)
            error = probe.error;
    }
    if (error != 0) {
        const std::string message = CannotWrite(what, fn, error);
        VEK_CHECK(error == 0, message.c_str());
    }
}

FILE* OpenRegular(const char* fn, const char* what)
{
    FILE* file = fopen(fn, "rb");
    if (file == nullptr)
        return nullptr;
    struct stat st;
    const bool isRegular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    if (!isRegular) {
        fclose(file);
        const std::string message = std::string("The ") + what + " " + fn + " is not a regular file";
        VEK_CHECK(isRegular, message.c_str());
    }
    return file;
}

std::string CanonicalName(const std::string& fn)
{
    const size_t slash = fn.rfind('/');
    // For "/a.bin" the slash is at 0 and substr would give an empty folder, hence the case for
    // "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fn.substr(0, slash);
    const std::string name = slash == std::string::npos ? fn : fn.substr(slash + 1);
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr)
        return fn;
    std::string canonical = real;
    free(real);
    if (canonical.back() != '/')
        canonical += '/';
    return canonical + name;
}

} // namespace transformer
