// An output file that appears under its name only when complete: written to a temporary file beside
// the target, checked at every write, flushed to disk and renamed into place at the end.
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
  std::string destination;  // the file it names (a symlink followed), renamed onto at the end
  std::string path;  // where the bytes go now: a temporary file, or the target itself when written in place
  std::FILE* file = nullptr;
  bool inPlace = false;   // the target is no regular file (a device, a pipe): written directly
  bool seekable = false;  // the bytes can be gone back to (a header patched at the end)
  int error = 0;          // the first failure's errno (0: none so far)
};

// Opens an output for writing through out.file ("-": standard output). False (with out.error set)
// when it cannot be created.
bool OutputOpen(OutputFile& out, const std::string& target);
// Only reserves a temporary name beside the target, with the target's extension, for a child process
// (an encoder) to write to; OutputCommit then renames it. False when it cannot be created.
bool OutputReservePath(OutputFile& out, const std::string& target);
// Writes all of data; after the first failure nothing more is written and false is returned.
bool OutputWrite(OutputFile& out, const void* data, size_t bytes);
bool OutputSeek(OutputFile& out, long offset);
// Records a failure found elsewhere (a library's write callback); the first one is kept.
void OutputFail(OutputFile& out, int error);
// Flushes, syncs and closes, then renames the temporary file onto the target. With noReplace an
// existing target is left alone and the commit fails with EEXIST. False, with the temporary file
// removed, when any step failed now or before.
bool OutputCommit(OutputFile& out, bool noReplace = false);
// Closes and removes the temporary file; the target stays as it was.
void OutputDiscard(OutputFile& out);
// "cannot write NAME: REASON", the one line a program prints for a failed output.
std::string OutputErrorText(const OutputFile& out);
