// The input log every host shares: what a run was given (the answer typed at the port prompt and every key
// change at its machine time), so that the headless run replays a live one exactly.
//
//   zendel-input 1
//   answer <the text typed at the port prompt, rest of line>
//   key <machine time in ns, decimal> <set-1 scan code, two hex digits>
//
// One key line per change (make and break codes), in time order; '#' lines and blank lines are ignored.
// A live host posts a key at a foreground tick and records that tick's machine time; a replay posts it at
// the first foreground tick whose machine time is not earlier, which is the same tick.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/output_file.h"

struct InputKey {
  uint64_t timeNs = 0;
  uint8_t code = 0;
  bool operator==(const InputKey&) const = default;
};

struct InputLog {
  std::string answer;
  std::vector<InputKey> keys;
  bool operator==(const InputLog&) const = default;
};

// The file's text for a log (header, answer, keys; trailing comment lines appended as given).
std::string FormatInputLog(const InputLog& log, const std::vector<std::string>& comments = {});
// Parses a log's text. False with one line in error ("line N: ...") when it is malformed.
bool ParseInputLog(std::string_view text, InputLog& log, std::string& error);
// Reads and parses a file. False with one line in error naming the file (and the line).
bool ReadInputLog(const std::string& path, InputLog& log, std::string& error);

// Writes a log through the safe output writer: the file appears complete, renamed into place.
// False with the one-line reason in error.
bool WriteInputLog(const std::string& path, const InputLog& log, std::string& error,
                   const std::vector<std::string>& comments = {});

// Replays a log's keys: call at every foreground tick; posts the keys whose time has come.
struct InputReplay {
  const InputLog* log = nullptr;
  size_t next = 0;
  bool Done() const { return !log || next >= log->keys.size(); }
};
void InputReplayTick(InputReplay& replay, uint64_t timeNs);

// Keys on their way from a live host's event loop (any thread) to the machine, which takes them at its
// next foreground tick: posted there, and recorded with that tick's machine time.
struct KeyInbox {
  std::mutex lock;
  std::vector<uint8_t> codes;
  std::vector<uint8_t> taking;  // the machine thread's
};
// A key went down or up (make: its set-1 make code, 0 for none). While paused the program gets no new key
// presses, but every release, so that no key stays down.
void KeyInboxEvent(KeyInbox& inbox, uint8_t make, bool down, bool paused);
// The machine thread, at a foreground tick: posts what arrived, in order, and adds it to record (if any).
void KeyInboxPostAt(KeyInbox& inbox, uint64_t timeNs, InputLog* record);
