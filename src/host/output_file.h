// An output file that appears under its name only when complete: written to a temporary file beside
// the target, checked at every write, flushed to disk and put in place at the end. The temporary file
// has no name at all where the file system allows it (linked into place at the end, so nothing is
// left behind even when the process is killed), else a short one of its own.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

struct OutputFile {
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();            // an output never committed is discarded
  std::string target;       // the name asked for
  std::string destination;  // the file it names (a symlink followed), put in place at the end
  // A named temporary file beside the destination, or the target itself when written in place; empty
  // while the bytes go to an unnamed file.
  std::string path;
  std::FILE* file = nullptr;
  int unnamed = -1;  // the unnamed temporary file's descriptor (kept for the link at the end)
  // Where another process writes a reserved output: the named temporary file, or the unnamed one as
  // /dev/fd/N of childFd, which the child must be given under that number.
  std::string childPath;
  int childFd = -1;
  bool inPlace = false;   // the target is no regular file (a device, a pipe): written directly
  bool seekable = false;  // the bytes can be gone back to (a header patched at the end)
  int error = 0;          // the first failure's errno (0: none so far)
  std::string reason;     // a reason of the writer's own, said instead of the errno's
};

// The descriptor number a child writing a reserved output is given its file under.
inline constexpr int OutputChildFd = 4;

// The file a plain open of target would write: a symlink is followed, in its own directory, even when
// what it points at does not exist yet.
std::string ResolvedOutputTarget(const std::string& target);

// Opens an output for writing through out.file ("-": standard output). False (with out.error set)
// when it cannot be created.
bool OutputOpen(OutputFile& out, const std::string& target);
// Only reserves a temporary file beside the target for a child process (an encoder) to write to, at
// out.childPath; OutputCommit then puts it in place. False when it cannot be created.
bool OutputReservePath(OutputFile& out, const std::string& target);
// Writes all of data; after the first failure nothing more is written and false is returned.
bool OutputWrite(OutputFile& out, const void* data, size_t bytes);
bool OutputSeek(OutputFile& out, long offset);
// Records a failure found elsewhere (a library's write callback); the first one is kept.
void OutputFail(OutputFile& out, int error);
// The same with the writer's own words for it.
void OutputFail(OutputFile& out, int error, const std::string& reason);
// Flushes, syncs and closes, then puts the temporary file in place of the target, with the mode of the
// file it replaces. With noReplace an existing target is left alone and the commit fails with EEXIST.
// False, with the temporary file removed, when any step failed now or before.
bool OutputCommit(OutputFile& out, bool noReplace = false);
// Closes and removes the temporary file; the target stays as it was.
void OutputDiscard(OutputFile& out);
// "cannot write NAME: REASON", the one line a program prints for a failed output.
std::string OutputErrorText(const OutputFile& out);
