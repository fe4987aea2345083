// Checks made on output paths before a run starts, so a long capture never fails at its end.
#pragma once
#include <string>
#include <vector>

// An empty string when a file can be written at path (its folder exists and is writable, the path
// is not a folder, and its name is not too long for the folder); otherwise what is wrong, naming it.
std::string CheckOutputPath(const std::string& path);

// A file a program names on its command line, with what names it ("--wav", "the module").
struct NamedFile {
  std::string what;
  std::string path;  // "-": standard output (for an output) as it is redirected
};
// "" when no two outputs are one file and no output is one of the inputs (the same resolved path, or
// the same device and inode); otherwise the one line that says which.
std::string CheckSeparateFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs);

// The file name's extension, lower case and without the dot ("" when there is none).
std::string PathExtension(const std::string& path);
