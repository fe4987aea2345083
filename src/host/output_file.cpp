// Output files written beside their target and renamed into place once complete.
#include "host/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint64_t> NameCounter{0};

// Six letters or digits that differ from call to call and from process to process.
std::string UniqueSuffix() {
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= static_cast<uint64_t>(getpid()) << 40;
  x += 0x9E3779B97F4A7C15ull * (NameCounter.fetch_add(1) + 1);
  x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  std::string s;
  for (int i = 0; i < 6; ++i, x /= 36) s += digits[x % 36];
  return s;
}

// The file a plain open would write: a symlinked target is written through, in its own directory,
// even when what it points at does not exist yet.
std::string ResolvedTarget(const std::string& target) {
  std::string path = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string next(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = next;
  }
  return path;
}

// Creates "DIR/STEM.partial-XXXXXX.EXT" exclusively; the extension stays last so that tools which go
// by it (an encoder choosing its container) see the same one as the target has.
int CreateTemporary(const std::string& resolved, std::string& path) {
  size_t slash = resolved.rfind('/');
  std::string dir = slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
  std::string stem = base.substr(0, base.size() - ext.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = dir + stem + ".partial-" + UniqueSuffix() + ext;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts the file under its name unless that name is taken, in one step either way.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // Where renameat2 is missing (or the file system refuses it), a second link does the same.
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

void Reset(OutputFile& out, const std::string& target) {
  OutputDiscard(out);
  out.target = target;
  out.destination = ResolvedTarget(target);
  out.path.clear();
  out.inPlace = false;
  out.seekable = false;
  out.error = 0;
}

bool Fail(OutputFile& out, int error) {
  OutputFail(out, error);
  return false;
}

// Opens the target itself when it is standard output ("-") or exists and is no regular file:
// renaming over a device or a pipe would replace it, and its reader waits on it by name.
int OpenInPlace(OutputFile& out) {
  if (out.target == "-") {
    out.inPlace = true;
    out.path = out.target;
    return dup(STDOUT_FILENO);
  }
  struct stat st {};
  if (stat(out.target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return -2;
  out.inPlace = true;
  out.path = out.target;
  return open(out.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

OutputFile::~OutputFile() {
  OutputDiscard(*this);
}

bool OutputOpen(OutputFile& out, const std::string& target) {
  Reset(out, target);
  int fd = OpenInPlace(out);
  if (fd == -2) fd = CreateTemporary(out.destination, out.path);
  if (fd < 0) {
    int e = errno;
    out.path.clear();
    return Fail(out, e);
  }
  out.seekable = lseek(fd, 0, SEEK_CUR) != -1;
  out.file = fdopen(fd, "wb");
  if (!out.file) {
    int e = errno;
    close(fd);
    OutputDiscard(out);
    return Fail(out, e);
  }
  return true;
}

bool OutputReservePath(OutputFile& out, const std::string& target) {
  Reset(out, target);
  int fd = OpenInPlace(out);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  if (fd == -2) fd = CreateTemporary(out.destination, out.path);
  if (fd < 0) {
    int e = errno;
    out.path.clear();
    return Fail(out, e);
  }
  close(fd);
  return true;
}

bool OutputWrite(OutputFile& out, const void* data, size_t bytes) {
  if (out.error) return false;
  if (!out.file) return Fail(out, EBADF);
  if (bytes && std::fwrite(data, 1, bytes, out.file) != bytes) return Fail(out, errno ? errno : EIO);
  return true;
}

bool OutputSeek(OutputFile& out, long offset) {
  if (out.error) return false;
  if (!out.file) return Fail(out, EBADF);
  if (std::fseek(out.file, offset, SEEK_SET) != 0) return Fail(out, errno ? errno : EIO);
  return true;
}

void OutputFail(OutputFile& out, int error) {
  if (!out.error) out.error = error ? error : EIO;
}

bool OutputCommit(OutputFile& out, bool noReplace) {
  if (out.file) {
    errno = 0;
    if (std::fflush(out.file) != 0 || std::ferror(out.file)) OutputFail(out, errno);
    // The data reaches the disk before the name does; a file system that reserves space only at
    // write-back reports a full disk here, not at the write.
    if (!out.inPlace && !out.error && fsync(fileno(out.file)) != 0) OutputFail(out, errno);
    if (std::fclose(out.file) != 0) OutputFail(out, errno);
    out.file = nullptr;
  } else if (!out.inPlace && !out.path.empty() && !out.error) {
    // Written by another process: make sure it is on disk before it is named.
    int fd = open(out.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || fsync(fd) != 0) OutputFail(out, errno);
    if (fd >= 0) close(fd);
  }
  if (!out.error && !out.inPlace && !out.path.empty()) {
    const char* to = out.destination.c_str();
    int rc = noReplace ? RenameNoReplace(out.path.c_str(), to) : rename(out.path.c_str(), to);
    if (rc != 0) OutputFail(out, errno);
  }
  if (out.error) {
    OutputDiscard(out);
    return false;
  }
  out.path.clear();
  out.inPlace = false;
  return true;
}

void OutputDiscard(OutputFile& out) {
  if (out.file) std::fclose(out.file);
  out.file = nullptr;
  if (!out.inPlace && !out.path.empty()) unlink(out.path.c_str());
  out.path.clear();
  out.inPlace = false;
}

std::string OutputErrorText(const OutputFile& out) {
  std::string name = out.target == "-" ? "standard output" : out.target;
  return "cannot write " + name + ": " + std::strerror(out.error ? out.error : EIO);
}
