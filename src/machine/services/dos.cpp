// DOS services: files and console with one pending I/O error, time of day, date, real-time clock.
#include "services/dos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <iostream>
#include <thread>

#include "core/bus.h"
#include "rebuild.h"

DosState Dos;

namespace {

// Host settings and a count the interrupt side bumps: outside the record.
DosConsole Console;
std::atomic<uint32_t> BiosTicks{0};

constexpr uint32_t HundredthsPerDay = 24u * 60 * 60 * 100;

// A file this machine created stays locked (an advisory lock of the whole file) until the machine has
// read it back, and its emptying is locked too: two programs in one folder that each write, load and
// empty the same file ("1234.mod") then never empty it between the other's write and load. A host
// resource, so outside the record: the descriptor that holds the lock and the file it is on.
int HeldLock = -1;
dev_t HeldDevice = 0;
ino_t HeldInode = 0;
// Another program's window is short (a write and a read); one that is stopped is not waited for.
constexpr auto LockPatience = std::chrono::seconds(10);

void ReleaseLock() {
  if (HeldLock >= 0) close(HeldLock);  // closing the last descriptor of it ends the lock
  HeldLock = -1;
}

// Takes the lock on the file fd has open, unless it is held already.
void LockForWriting(int fd, const struct stat& st) {
  if (HeldLock >= 0 && HeldDevice == st.st_dev && HeldInode == st.st_ino) return;
  ReleaseLock();
  auto until = std::chrono::steady_clock::now() + LockPatience;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  HeldLock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  HeldDevice = st.st_dev;
  HeldInode = st.st_ino;
}

// A file read back to the end of its use: the lock its writing took ends with it.
void UnlockAfterReading(std::FILE* f) {
  if (HeldLock < 0) return;
  struct stat st {};
  int fd = fileno(f);
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY || fstat(fd, &st) != 0) return;
  if (st.st_dev == HeldDevice && st.st_ino == HeldInode) ReleaseLock();
}

bool Skip() {
  return Dos.pendingError != 0;
}
void Fail(int code) {
  Dos.pendingError = code;
}

int ErrnoToDos(int e) {
  switch (e) {
    case ENOENT:
      return IoFileNotFound;
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:  // a symlink where a file is created
      return IoAccessDenied;
    case EMFILE:
      return 4;
    default:
      return IoAccessDenied;
  }
}

void CloseIfOpen(DosFile& file) {
  if (!file.handle) return;
  UnlockAfterReading(file.handle);
  std::fclose(file.handle);
  for (DosFile*& f : Dos.openFiles)
    if (f == &file) f = nullptr;
  file.handle = nullptr;
}

void CloseAll() {
  for (DosFile*& f : Dos.openFiles) {
    if (!f) continue;
    std::fclose(f->handle);
    f->handle = nullptr;
    f = nullptr;
  }
  ReleaseLock();
}

// A DOS file is a regular file. A name that is a symlink is not followed when creating (whatever it
// points at would be overwritten, then emptied), nor is a file with a second name (a hard link: the
// same harm to the other name), and a FIFO or a device is refused rather than waited on: the program
// sees a file that cannot be created or opened, and carries on as it does then.
std::FILE* OpenRegularFile(const char* name, bool create) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_WRONLY | O_CREAT | O_NOFOLLOW : O_RDONLY);
  int fd = open(name, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (create && st.st_nlink > 1)) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  if (create) LockForWriting(fd, st);
  // Truncated only now that it is known to be a regular file (and, when it was free, locked).
  if ((create && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  std::FILE* f = fdopen(fd, create ? "wb" : "rb");
  if (!f) {
    int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

void Open(DosFile& file, uint16_t recordSize, const char* mode) {
  if (Skip()) return;
  CloseIfOpen(file);
  DosFile** slot = nullptr;
  for (DosFile*& f : Dos.openFiles)
    if (!f) slot = &f;
  if (!slot) return Fail(4);  // too many open files
  std::string path = file.name;
  if (!Dos.root.empty() && !path.empty() && path[0] != '/') path = Dos.root + "/" + path;
  std::FILE* f = OpenRegularFile(path.c_str(), mode[0] == 'w');
  if (!f) {
    if (mode[0] == 'w' && Dos.firstWriteFailure.empty()) Dos.firstWriteFailure = file.name;
    Fail(ErrnoToDos(errno));
    return;
  }
  file.handle = f;
  file.recordSize = recordSize ? recordSize : 128;
  *slot = &file;
}

int NextChar() {
  if (Dos.pushedBack != -2) {
    int c = Dos.pushedBack;
    Dos.pushedBack = -2;
    return c;
  }
  // Whatever was written must be on screen before the program waits for an answer (stdout may be a pipe).
  if (Console.flush) {
    Console.flush();
  } else {
    std::cout.flush();
  }
  // Without a host console the program talks to the terminal.
  return Console.readChar ? Console.readChar() : std::getchar();
}

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void DiscardLine() {
  for (int c = NextChar(); c != EOF && c != '\n'; c = NextChar()) {
  }
}

}  // namespace

void DosAssign(DosFile& file, std::string_view name) {
  CloseIfOpen(file);
  file.name = std::string(name);
}

void DosRewrite(DosFile& file, uint16_t recordSize) {
  Open(file, recordSize, "wb");
}
void DosReset(DosFile& file, uint16_t recordSize) {
  Open(file, recordSize, "rb");
}

void DosBlockWrite(DosFile& file, const void* data, uint32_t records) {
  if (Skip()) return;
  if (!file.handle) return Fail(IoFileNotOpen);
  size_t bytes = static_cast<size_t>(records) * file.recordSize;
  if (std::fwrite(data, 1, bytes, file.handle) != bytes || std::fflush(file.handle) != 0) {
    if (Dos.firstWriteFailure.empty()) Dos.firstWriteFailure = file.name;
    Fail(IoDiskWriteError);
  }
}

void DosBlockRead(DosFile& file, void* data, uint32_t records, uint32_t* done) {
  if (done) *done = 0;
  if (Skip()) return;
  if (!file.handle) return Fail(IoFileNotOpen);
  size_t got = std::fread(data, file.recordSize, records, file.handle);
  if (done) {
    *done = static_cast<uint32_t>(got);
  } else if (got != records) {
    Fail(IoDiskReadError);
  }
}

void DosSeek(DosFile& file, uint32_t record) {
  if (Skip()) return;
  if (!file.handle) return Fail(IoFileNotOpen);
  if (std::fseek(file.handle, static_cast<long>(record) * file.recordSize, SEEK_SET) != 0)
    Fail(IoDiskReadError);
}

uint32_t DosFileSize(DosFile& file) {
  if (Skip()) return 0;
  if (!file.handle) {
    Fail(IoFileNotOpen);
    return 0;
  }
  struct stat st {};
  if (fstat(fileno(file.handle), &st) != 0) {
    Fail(IoDiskReadError);
    return 0;
  }
  uint64_t records = static_cast<uint64_t>(st.st_size) / file.recordSize;
  return records > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(records);
}

void DosClose(DosFile& file) {
  if (Skip()) return;
  if (!file.handle) return Fail(IoFileNotOpen);
  CloseIfOpen(file);
}

int DosIoResult() {
  int e = Dos.pendingError;
  Dos.pendingError = 0;
  return e;
}

const std::string& DosFirstWriteFailure() {
  return Dos.firstWriteFailure;
}

bool DosErrorPending() {
  return Dos.pendingError != 0;
}

void SetDosConsole(DosConsole console) {
  Console = std::move(console);
  Dos.pushedBack = -2;
}

void DosWrite(std::string_view text) {
  if (Skip()) return;
  if (Console.write) {
    Console.write(text);
  } else {
    std::cout << text;
  }
}

void DosWriteLine(std::string_view text) {
  DosWrite(text);
  DosWrite("\n");
}

void DosFlush() {
  if (Skip()) return;
  if (Console.flush) {
    Console.flush();
  } else {
    std::cout.flush();
  }
}

int16_t DosReadInteger() {
  if (Skip()) return 0;
  int c = NextChar();
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = NextChar();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = NextChar();
  }
  uint32_t value = 0;
  int digits = 0;
  if (c == '$') {
    for (c = NextChar(); HexDigit(c) >= 0; c = NextChar(), ++digits) value = value * 16 + HexDigit(c);
  } else {
    for (; c >= '0' && c <= '9'; c = NextChar(), ++digits) value = value * 10 + (c - '0');
  }
  // A number must end at a blank, a line break or the end of input.
  bool ends = c == EOF || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  if (c != EOF) Dos.pushedBack = c;
  DiscardLine();
  if (digits == 0 || !ends) {
    Fail(IoInvalidNumber);
    return 0;
  }
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

DosTime DosGetTime() {
  // DOS derives the time from the BIOS tick count (65,536 timer clocks a tick).
  uint64_t ticks = BiosTickCount() - Dos.baseTicks;
  uint64_t hs = Dos.baseHundredths + ticks * 65536 * 100 / 1193182;
  hs %= HundredthsPerDay;
  DosTime t;
  t.hour = static_cast<uint8_t>(hs / 360000);
  t.minute = static_cast<uint8_t>(hs / 6000 % 60);
  t.second = static_cast<uint8_t>(hs / 100 % 60);
  t.hundredths = static_cast<uint8_t>(hs % 100);
  return t;
}

void DosSetTime(DosTime time) {
  if (time.hour > 23 || time.minute > 59 || time.second > 59 || time.hundredths > 99) return;
  Dos.baseHundredths = ((time.hour * 60u + time.minute) * 60u + time.second) * 100u + time.hundredths;
  Dos.baseTicks = BiosTickCount();
}

DosDate DosGetDate() {
  return Dos.date;
}

void DosSetDate(DosDate date) {
  if (date.year < 1980 || date.year > 2099 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > 31)
    return;
  Dos.date = date;
}

RtcReading BiosReadRtc() {
  auto bcd = [](unsigned v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
  uint64_t seconds = Dos.rtcBaseSeconds + MachineNowNs() / NsPerSecond;
  // The date is kept as it was at start: a run does not cross midnight often enough to model it.
  seconds %= 24 * 3600;
  RtcReading r{};
  r.hoursBcd = bcd(static_cast<unsigned>(seconds / 3600));
  r.minutesBcd = bcd(static_cast<unsigned>(seconds / 60 % 60));
  r.secondsBcd = bcd(static_cast<unsigned>(seconds % 60));
  r.centuryBcd = bcd(Dos.rtcDate.year / 100);
  r.yearBcd = bcd(Dos.rtcDate.year % 100);
  r.monthBcd = bcd(Dos.rtcDate.month);
  r.dayBcd = bcd(Dos.rtcDate.day);
  return r;
}

DosFile::~DosFile() {
  CloseIfOpen(*this);
}

void DosInit(DosTime startTime, DosDate startDate, const std::string& root) {
  CloseAll();
  Rebuild(Dos);
  BiosTicks = 0;
  Dos.root = root;
  Dos.date = startDate;
  Dos.rtcDate = startDate;
  DosSetTime(startTime);
  Dos.baseTicks = 0;
  Dos.rtcBaseSeconds = (startTime.hour * 60u + startTime.minute) * 60u + startTime.second;
  DosSetVector(8, BiosTimerTick);
}

void BiosTimerTick() {
  BiosTicks.fetch_add(1, std::memory_order_relaxed);
  OutPort8(PortPicCommand, 0x20);
}

uint32_t BiosTickCount() {
  return BiosTicks.load(std::memory_order_relaxed);
}

void DosShutdown() {
  CloseAll();
}

bool ParseDosTime(std::string_view text, DosTime& out) {
  unsigned v[4] = {0, 0, 0, 0};
  int field = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      v[field] = v[field] * 10 + static_cast<unsigned>(c - '0');
      any = true;
      if (v[field] > 99) return false;
    } else if ((c == ':' && field < 2) || (c == '.' && field == 2)) {
      if (!any) return false;
      ++field;
      any = false;
    } else {
      return false;
    }
  }
  if (!any || field < 1 || v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
  out = DosTime{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                static_cast<uint8_t>(v[3])};
  return true;
}
