// The input log: its text form, the safe writer, and the replay at foreground ticks.
#include "host/input_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_face.h"

namespace {
// Compared whole with the first line that is neither blank nor a '#' line, so a log with a
// different number after the name is refused.
constexpr std::string_view Header = "zendel-input 1";

// Gives -1 for anything else, which callers must rule out before combining digits. Lower case is
// accepted too, though the writer emits upper case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nineteen digits at most: 9999999999999999999 is still below 2^64, so the multiply and add cannot
// overflow. Signs and spaces are refused, and out is left alone on failure.
bool ParseDecimal(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  out = v;
  return true;
}

// The result is always false, so a parser branch can set the error and leave in one return
// statement.
bool Fail(std::string& error, size_t line, const char* what) {
  error = "line " + std::to_string(line) + ": " + what;
  return false;
}
}  // namespace

std::string FormatInputLog(const InputLog& log, const std::vector<std::string>& comments) {
  std::string text(Header);
  text += "\nanswer " + log.answer + "\n";
  char line[48];
  for (const InputKey& k : log.keys) {
    // At its longest this is 4 + 20 + 1 + 2 + 1 = 28 characters and the terminator, which fits the
    // 48-byte buffer.
    std::snprintf(line, sizeof line, "key %llu %02X\n", static_cast<unsigned long long>(k.timeNs), k.code);
    text += line;
  }
  for (const std::string& c : comments) text += "# " + c + "\n";
  return text;
}

bool ParseInputLog(std::string_view text, InputLog& log, std::string& error) {
  // Filled in place of log, so the caller's log stays unchanged when any line is refused.
  InputLog parsed;
  bool header = false, answer = false;
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no line break left, the rest was the last line; emptying text ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!header) {
      if (line != Header) return Fail(error, number, "not a zendel input log (expected 'zendel-input 1')");
      header = true;
    } else if (line == "answer" || line.substr(0, 7) == "answer ") {
      if (answer) return Fail(error, number, "a second answer line");
      // A bare "answer" has six characters, and substr(7) on it would throw, so it is taken as an
      // empty answer.
      parsed.answer = std::string(line.size() > 7 ? line.substr(7) : std::string_view{});
      answer = true;
    } else if (line.substr(0, 4) == "key ") {
      std::string_view rest = line.substr(4);
      // "key 1500 1E" splits into time 1500 and code 1 * 16 + 14 = 30.
      size_t space = rest.find(' ');
      uint64_t t = 0;
      if (space == std::string_view::npos || !ParseDecimal(rest.substr(0, space), t))
        return Fail(error, number, "expected 'key <time in ns> <scan code in two hex digits>'");
      std::string_view code = rest.substr(space + 1);
      if (code.size() != 2 || HexDigit(code[0]) < 0 || HexDigit(code[1]) < 0)
        return Fail(error, number, "the scan code is not two hexadecimal digits");
      // Equal times pass, since keys taken at one tick share its time. The replay stops at the
      // first later key, so it needs this order.
      if (!parsed.keys.empty() && t < parsed.keys.back().timeNs)
        return Fail(error, number, "key times go backwards");
      parsed.keys.push_back({t, static_cast<uint8_t>(HexDigit(code[0]) * 16 + HexDigit(code[1]))});
    } else {
      return Fail(error, number, "expected an 'answer' or a 'key' line");
    }
  }
  if (!header) return Fail(error, number ? number : 1, "empty: no 'zendel-input 1' header");
  if (!answer) return Fail(error, number, "no 'answer' line");
  log = std::move(parsed);
  return true;
}

bool ReadInputLog(const std::string& path, InputLog& log, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  int saved = errno;
  std::fclose(f);
  if (failed) {
    error = "cannot read " + path + ": " + std::strerror(saved);
    return false;
  }
  if (!ParseInputLog(text, log, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool WriteInputLog(const std::string& path, const InputLog& log, std::string& error,
                   const std::vector<std::string>& comments) {
  OutputFile out;
  std::string text = FormatInputLog(log, comments);
  // Each step runs only if the one before succeeded, so a partial write is never committed.
  if (!OutputOpen(out, path) || !OutputWrite(out, text.data(), text.size()) || !OutputCommit(out)) {
    error = OutputErrorText(out);
    return false;
  }
  return true;
}

void InputReplayTick(InputReplay& replay, uint64_t timeNs) {
  if (!replay.log) return;
  const std::vector<InputKey>& keys = replay.log->keys;
  // With keys at 10, 10 and 25, a tick at 20 posts the first two and leaves next at the third.
  while (replay.next < keys.size() && keys[replay.next].timeNs <= timeNs)
    KeyboardPostScanCode(keys[replay.next++].code);
}

void KeyInboxEvent(KeyInbox& inbox, uint8_t make, bool down, bool paused) {
  if (make == 0 || (down && paused)) return;
  std::lock_guard<std::mutex> guard(inbox.lock);
  inbox.codes.push_back(down ? make : static_cast<uint8_t>(make | ScanBreakBit));
}

void KeyInboxPostAt(KeyInbox& inbox, uint64_t timeNs, InputLog* record) {
  {
    std::lock_guard<std::mutex> guard(inbox.lock);
    if (inbox.codes.empty()) return;
    // Swapping keeps the lock short: posting happens outside it, and event threads can go on
    // adding to codes.
    inbox.taking.swap(inbox.codes);
  }
  for (uint8_t code : inbox.taking) {
    KeyboardPostScanCode(code);
    if (record) record->keys.push_back({timeNs, code});
  }
  // Must be empty before the next swap, or these codes would return to codes and be posted again.
  inbox.taking.clear();
}
