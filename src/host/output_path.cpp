// Output path checks: the folder must exist and take new files; the target must not be a folder,
// nor a file another output or an input of the same run already names.
#include "host/output_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/output_file.h"

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What makes two names one file: the device and inode of an existing regular file, else the folder's
// real path and the name in it (a file yet to be made). Empty for what is not a regular file (a
// pipe, /dev/null): writing there twice replaces nothing.
std::string FileKey(const std::string& path) {
  struct stat st {};
  if (path == "-") {
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  } else if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "";
  } else {
    std::string resolved = ResolvedOutputTarget(path);
    char real[PATH_MAX];
    if (!realpath(FolderOf(resolved).c_str(), real)) return "";
    size_t slash = resolved.find_last_of('/');
    return std::string("path ") + real + "/" +
           (slash == std::string::npos ? resolved : resolved.substr(slash + 1));
  }
  return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string Shown(const std::string& path) {
  return path == "-" ? "standard output" : path;
}

}  // namespace

std::string CheckOutputPath(const std::string& path) {
  if (path.empty()) return "an empty file name";
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "cannot write " + path + ": it is a folder";
    if (access(path.c_str(), W_OK) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  }
  size_t slash = path.find_last_of('/');
  std::string dir = FolderOf(path);
  if (slash + 1 == path.size()) return "cannot write " + path + ": it names a folder";
  if (stat(dir.c_str(), &st) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "cannot write " + path + ": " + dir + " is not a folder";
  // The file is written beside its final name and put in place, so the folder must take new files.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  // The final name itself must fit, or the run would fail only at its end.
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  if (name.size() > static_cast<size_t>(nameMax) || path.size() >= PATH_MAX)
    return "cannot write " + path + ": " + std::strerror(ENAMETOOLONG);
  return "";
}

std::string CheckSeparateFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
  std::vector<std::string> keys;
  for (const NamedFile& o : outputs) keys.push_back(FileKey(o.path));
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (keys[i].empty()) continue;
    for (size_t j = 0; j < i; ++j)
      if (keys[j] == keys[i])
        return "cannot write " + Shown(outputs[i].path) + ": " + outputs[i].what +
               " names the same file as " + outputs[j].what;
    for (const NamedFile& in : inputs)
      if (FileKey(in.path) == keys[i])
        return "cannot write " + Shown(outputs[i].path) + ": it is " + in.what + " (" + in.path + ")";
  }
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
