/* The files the Transformer sample reads and writes.
 *
 * Model files and checkpoints are written to a fresh file beside their name and renamed
 * into place once every byte is written and the file is closed: a failed write leaves
 * the file that was there before as it was, and a link in the file's place is replaced,
 * never followed. The score file is written in place (it may be a device or a pipe),
 * every write checked. What a run will write is checked before training starts, and the
 * files it reads must be regular files, so that a read error is not taken for the end of
 * a file. The checks here write "[ERROR] calling '<cond>' (T2TFile.cpp line <n>): <msg>"
 * naming the file and end the process with exit status 1.
 */
#ifndef PLOVIK_T2TFILE_H
#define PLOVIK_T2TFILE_H

#include <cstdio>
#include <string>

namespace transformer {

/* a file written under a fresh name beside fn ("<fn>.XXXXXX", or ".t2t.XXXXXX" in fn's
 * folder when fn is too long for the suffix) and renamed to fn */
class ReplacingFile {
  public:
    explicit ReplacingFile(const char* fn);
    /* the fresh file goes unless Commit renamed it */
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /* closes the file and renames it to fn; false when a write, the close or the rename
     * failed, the fresh file then removed and fn untouched */
    bool Commit();

    /* the open fresh file, or NULL when it cannot be made */
    FILE* file;
    /* the system's reason when making the file or Commit failed */
    int error;

  private:
    std::string target;
    std::string temp;
};

/* "Cannot write the <what> <fn>: <the system's reason>" */
std::string CannotWrite(const char* what, const char* fn, int error);

/* stops, naming fn as "<what> <fn>", unless fn can be written in place: an existing file
 * that is not a folder, or a name that fits the system in a folder where a file can be
 * made (tried by making it and removing it again) */
void CheckWritable(const char* fn, const char* what);

/* stops, naming fn, unless a ReplacingFile of fn can be written: its fresh file can be
 * made beside it, and its own name fits the system and is not a folder */
void CheckReplaceable(const char* fn, const char* what);

/* fn opened "rb"; NULL when it cannot be opened. A file that opens but is not a regular
 * file (a folder, a device, a pipe) stops naming it as "<what> <fn>". */
FILE* OpenRegular(const char* fn, const char* what);

/* the name with its folder made absolute and free of links ("." for a name without a
 * folder), the name itself kept; the name as it is when the folder does not exist */
std::string CanonicalName(const std::string& fn);

} // namespace transformer

#endif
