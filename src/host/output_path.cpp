// Output path checks: the folder must exist and take new files; the target must not be a folder.
#include "host/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string CheckOutputPath(const std::string& path) {
  if (path.empty()) return "an empty file name";
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "cannot write " + path + ": it is a folder";
    if (access(path.c_str(), W_OK) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  }
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (slash + 1 == path.size()) return "cannot write " + path + ": it names a folder";
  if (stat(dir.c_str(), &st) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "cannot write " + path + ": " + dir + " is not a folder";
  // The file is written beside its final name and renamed, so the folder must take new files.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  return "";
}

std::string PathExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
    return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}
