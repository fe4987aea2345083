// Holding descriptors 0-2 and the exit check of standard output.
#include "host/std_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

const char* ProgramName = "";

void CloseStandardOutput() {
  // std::cout writes through stdout (the streams are synchronised), so stdout's state covers both.
  std::cout.flush();
  bool failed = std::ferror(stdout) != 0 || !std::cout.good();
  errno = 0;
  int reason = 0;
  if (std::fflush(stdout) != 0) {
    failed = true;
    reason = errno;
  }
  // An earlier failure's errno is gone; an empty write asks the descriptor again (a full device, one
  // not open for writing say so even then).
  if (failed && !reason && write(STDOUT_FILENO, "", 0) < 0) reason = errno;
  // The descriptor is closed, not the stream: the library still flushes its (empty) streams later.
  errno = 0;
  if (close(STDOUT_FILENO) != 0) {
    failed = true;
    if (!reason) reason = errno;
  }
  if (!failed) return;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", ProgramName,
               std::strerror(reason ? reason : EIO));
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

void HoldStandardStreams(const char* programName) {
  ProgramName = programName;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as the ones below are open by now.
    int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
  std::atexit(CloseStandardOutput);
}
