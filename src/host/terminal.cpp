// Raw terminal input for a player's keys, with the terminal put back on exit, on signals and on Ctrl+Z.
#include "host/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Shared between the normal code and OnStop, which can interrupt it anywhere; saved and
// rawSettings hold usable values once raw is set.
struct TerminalState {
  int fd = -1;
  volatile sig_atomic_t raw = 0;
  termios saved{};
  termios rawSettings{};
  struct sigaction previousStop {};
};
TerminalState Terminal;

// Ctrl+Z: the shell gets its terminal back while we are stopped, and we take it again on continuing.
void OnStop(int) {
  int savedErrno = errno;
  bool wasRaw = Terminal.raw != 0;
  if (wasRaw) tcsetattr(Terminal.fd, TCSANOW, &Terminal.saved);
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  // SIGTSTP is blocked while its own handler runs, so without this the kill below would only leave
  // it pending.
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  kill(getpid(), SIGTSTP);  // stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
  if (wasRaw) tcsetattr(Terminal.fd, TCSANOW, &Terminal.rawSettings);
  errno = savedErrno;
}

}  // namespace

bool TerminalEnterRaw(int fd) {
  // A second call must not read the settings again: saved would then hold the raw ones, and
  // nothing could be put back.
  if (Terminal.raw) return true;
  if (!isatty(fd) || tcgetpgrp(fd) != getpgrp()) return false;
  if (tcgetattr(fd, &Terminal.saved) != 0) return false;
  termios t = Terminal.saved;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0 a read returns at once even when no byte is there; the waiting is left to poll
  // in TerminalReadKeys.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  Terminal.rawSettings = t;
  Terminal.fd = fd;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  Terminal.raw = 1;
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, &Terminal.previousStop);
  return true;
}

void TerminalRestore() {
  if (!Terminal.raw) return;
  // Cleared first, so that an OnStop arriving from here on does not apply the raw settings again.
  Terminal.raw = 0;
  tcsetattr(Terminal.fd, TCSANOW, &Terminal.saved);
  sigaction(SIGTSTP, &Terminal.previousStop, nullptr);
}

bool TerminalIsRaw() {
  return Terminal.raw != 0;
}

int TerminalColumns(int fd) {
  winsize w{};
  if (ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

// The state lives in d, so a sequence split over two reads still decodes. ESC [ 1 ; 5 C gives
// KeyNone five times, then KeyRight at the C. A lone ESC gives nothing until the next byte
// decides.
int DecodeKey(KeyDecoder& d, uint8_t byte) {
  switch (d.state) {
    case 1:
      if (byte == '[' || byte == 'O') {
        d.state = 2;
        return KeyNone;
      }
      d.state = 0;  // ESC and a key (Alt+key): the key
      break;
    case 2:
      // Parameters and intermediates run until the final byte, 40h..7Eh.
      if (byte < 0x40 || byte > 0x7E) return KeyNone;
      d.state = 0;
      switch (byte) {
        case 'A':
          return KeyUp;
        case 'B':
          return KeyDown;
        case 'C':
          return KeyRight;
        case 'D':
          return KeyLeft;
        default:
          return KeyNone;
      }
    default:
      break;
  }
  if (byte == 0x1B) {
    d.state = 1;
    return KeyNone;
  }
  return byte;
}

size_t TerminalReadKeys(KeyDecoder& decoder, int timeoutMs, int* keys, size_t maxKeys) {
  if (!Terminal.raw || maxKeys == 0) return 0;
  pollfd p{Terminal.fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return 0;
  uint8_t bytes[64];
  // A byte yields at most one key, so reading no more than maxKeys bytes keeps keys within bounds;
  // the rest wait for the next call.
  size_t room = maxKeys < sizeof bytes ? maxKeys : sizeof bytes;
  ssize_t n = read(Terminal.fd, bytes, room);
  size_t count = 0;
  // A failed read gives -1, which skips the loop and returns 0.
  for (ssize_t i = 0; i < n; ++i) {
    int key = DecodeKey(decoder, bytes[i]);
    if (key != KeyNone) keys[count++] = key;
  }
  return count;
}
