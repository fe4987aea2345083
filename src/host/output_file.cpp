// Output files written beside their target and put in place once complete.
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

// The folder a file is created in, as open() takes it.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A short name of our own beside the file, whatever the length of its name: "DIR/.partial-XXXXXX".
std::string ShortNameBeside(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return dir + ".partial-" + UniqueSuffix();
}

std::string ProcFd(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// Creates the temporary file for destination: unnamed where the file system can make one (and name
// it later), else under a short name taken exclusively. The descriptor, or -1 with errno set.
int CreateTemporary(OutputFile& out) {
#ifdef O_TMPFILE
  int fd = open(FolderOf(out.destination).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // It is named at the end through /proc; without that it could never be named. Kept above the
    // numbers a child is given its pipes and this file under.
    int kept = access(ProcFd(fd).c_str(), F_OK) == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 10) : -1;
    if (kept >= 0) {
      out.unnamed = kept;
      return fd;
    }
    close(fd);
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    out.path = ShortNameBeside(out.destination);
    int named = open(out.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (named >= 0) return named;
    if (errno != EEXIST) break;
  }
  int e = errno;
  out.path.clear();
  errno = e;
  return -1;
}

void Reset(OutputFile& out, const std::string& target) {
  OutputDiscard(out);
  out.target = target;
  out.destination = ResolvedOutputTarget(target);
  out.path.clear();
  out.inPlace = false;
  out.seekable = false;
  out.error = 0;
  out.reason.clear();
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

// The replaced file's permissions stay: a private recording stays private.
bool KeepMode(OutputFile& out) {
  struct stat st {};
  if (stat(out.destination.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  int rc = out.unnamed >= 0 ? fchmod(out.unnamed, mode) : chmod(out.path.c_str(), mode);
  return rc == 0 || Fail(out, errno);
}

// Names the finished temporary file as the destination, in one step; with noReplace only if that
// name is free.
bool PutInPlace(OutputFile& out, bool noReplace) {
  const char* to = out.destination.c_str();
  if (out.unnamed < 0) {
    if (!noReplace) return rename(out.path.c_str(), to) == 0 || Fail(out, errno);
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, out.path.c_str(), AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return Fail(out, errno);
#endif
    // Where renameat2 is missing (or the file system refuses it), a second link does the same.
    if (link(out.path.c_str(), to) != 0) return Fail(out, errno);
    unlink(out.path.c_str());
    return true;
  }
  std::string proc = ProcFd(out.unnamed);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST || noReplace) return Fail(out, errno);
  // A file of that name is replaced: linked under a short name beside it, then renamed over it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string beside = ShortNameBeside(out.destination);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return Fail(out, errno);
    }
    if (rename(beside.c_str(), to) == 0) return true;
    int e = errno;
    unlink(beside.c_str());
    return Fail(out, e);
  }
  return Fail(out, EEXIST);
}

}  // namespace

std::string ResolvedOutputTarget(const std::string& target) {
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

OutputFile::~OutputFile() {
  OutputDiscard(*this);
}

bool OutputOpen(OutputFile& out, const std::string& target) {
  Reset(out, target);
  int fd = OpenInPlace(out);
  if (fd == -2) fd = CreateTemporary(out);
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
    out.childPath = out.path;
    return true;
  }
  if (fd == -2) fd = CreateTemporary(out);
  if (fd < 0) {
    int e = errno;
    out.path.clear();
    return Fail(out, e);
  }
  close(fd);
  if (out.unnamed >= 0) {
    out.childFd = out.unnamed;
    out.childPath = "/dev/fd/" + std::to_string(OutputChildFd);
  } else {
    out.childPath = out.path;
  }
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

void OutputFail(OutputFile& out, int error, const std::string& reason) {
  if (out.error) return;
  OutputFail(out, error);
  out.reason = reason;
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
  } else if (!out.inPlace && !out.error && (out.unnamed >= 0 || !out.path.empty())) {
    // Written by another process: make sure it is on disk before it is named.
    int fd = out.unnamed >= 0 ? out.unnamed : open(out.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || fsync(fd) != 0) OutputFail(out, errno);
    if (fd >= 0 && fd != out.unnamed) close(fd);
  }
  bool temporary = out.unnamed >= 0 || (!out.inPlace && !out.path.empty());
  if (!out.error && temporary && KeepMode(out) && PutInPlace(out, noReplace)) out.path.clear();
  if (out.error) {
    OutputDiscard(out);
    return false;
  }
  OutputDiscard(out);  // only the descriptors are left to close
  return true;
}

void OutputDiscard(OutputFile& out) {
  if (out.file) std::fclose(out.file);
  out.file = nullptr;
  if (out.unnamed >= 0) close(out.unnamed);
  out.unnamed = -1;
  out.childFd = -1;
  out.childPath.clear();
  if (!out.inPlace && !out.path.empty()) unlink(out.path.c_str());
  out.path.clear();
  out.inPlace = false;
}

std::string OutputErrorText(const OutputFile& out) {
  std::string name = out.target == "-" ? "standard output" : out.target;
  return "cannot write " + name + ": " +
         (out.reason.empty() ? std::strerror(out.error ? out.error : EIO) : out.reason);
}
