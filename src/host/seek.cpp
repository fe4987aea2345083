// Seeking: the output gate, the controller that rebuilds and replays, and the points as people write them.
#include "host/seek.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "host/input_log.h"

namespace {
// The sound frames that end at or before timeNs: the machine's own split of the stream at an event.
uint64_t FramesBefore(uint64_t timeNs) {
  return static_cast<uint64_t>(static_cast<Uint128>(timeNs) * HostAudioRateHz / NsPerSecond);
}
}  // namespace

SeekPoint SeekPointAt(int32_t tick, uint64_t timeNs) {
  uint64_t k = static_cast<uint64_t>(static_cast<Uint128>(timeNs) * RetracePerSecond / NsPerSecond);
  while (RetraceStartNs(k) < timeNs) ++k;
  while (k > 0 && RetraceStartNs(k - 1) >= timeNs) --k;
  return {tick, timeNs, FramesBefore(timeNs), k};
}

// --- OutputGate ---

OutputGate::OutputGate(MachineHost& host, std::function<int32_t()> ticks)
    : host_(host), ticks_(std::move(ticks)) {}

void OutputGate::SetStretch(const SeekTarget& from, const SeekTarget& to) {
  fromTarget_ = from;
  toTarget_ = to;
  opened_ = ended_ = false;
  // A fresh machine shows its output from the very start: no interrupt has to come first.
  if (sample_ == 0 && from.IsStart()) {
    opened_ = true;
    from_ = SeekPoint{};
    if (onOpen) onOpen(from_);
  }
}

void OutputGate::Restart() {
  sample_ = 0;
  opened_ = ended_ = false;
}

bool OutputGate::Reached(const SeekTarget& target, int32_t ticks, uint64_t timeNs) const {
  switch (target.kind) {
    case SeekTarget::Kind::Tick:
      return ticks >= target.tick;
    case SeekTarget::Kind::Time:
      return timeNs >= target.timeNs;
    case SeekTarget::Kind::Never:
      return false;
  }
  return false;
}

void OutputGate::OnTimerInterrupt(uint64_t timeNs) {
  if (!opened_ || !ended_) {
    int32_t ticks = ticks_();
    if (!opened_ && Reached(fromTarget_, ticks, timeNs)) {
      opened_ = true;
      from_ = SeekPointAt(ticks, timeNs);
      if (onOpen) onOpen(from_);
    }
    if (opened_ && !ended_ && Reached(toTarget_, ticks, timeNs)) {
      ended_ = true;
      to_ = SeekPointAt(ticks, timeNs);
      if (onEnd) onEnd(to_);
    }
  }
  if (host_.wantsTimerInterrupts) host_.OnTimerInterrupt(timeNs);
}

void OutputGate::OnRetrace(uint64_t, uint64_t index, uint32_t count) {
  if (!opened_) return;
  // One call may cover retraces on both sides of a stretch's edge: the same picture stood for all.
  uint64_t first = std::max(index, from_.retrace), end = index + count;
  if (ended_) end = std::min(end, to_.retrace);
  if (first >= end) return;
  host_.OnRetrace(RetraceStartNs(first), first, static_cast<uint32_t>(end - first));
}

void OutputGate::OnVideoMode(uint8_t mode) {
  if (Passing()) host_.OnVideoMode(mode);
}

void OutputGate::OnAudio(const int16_t* stereo, size_t frames) {
  uint64_t begin = sample_, end = sample_ + frames;
  sample_ = end;
  if (!opened_) return;
  // The sound is rendered in stretches, so a block may straddle the edge: it is cut at the frame.
  uint64_t first = std::max(begin, from_.sample);
  if (ended_) end = std::min(end, to_.sample);
  if (first >= end) return;
  host_.OnAudio(stereo + (first - begin) * 2, static_cast<size_t>(end - first));
}

void OutputGate::OnForegroundTick(uint64_t timeNs) {
  host_.OnForegroundTick(timeNs);
}

// --- SeekController ---

SeekController::SeekController(const MachineConfig& config, SeekProgram program, MachineHost& host,
                               DosConsole console)
    : config_(config),
      program_(std::move(program)),
      console_(std::move(console)),
      gate_(host, program_.ticks) {
  config_.host = this;
  gate_.onOpen = [this](const SeekPoint& point) {
    if (onOpen) onOpen(point);
  };
}

void SeekController::RequestSeek(const SeekTarget& target) {
  std::lock_guard<std::mutex> guard(lock_);
  request_ = target;
  pending_ = true;
}

void SeekController::PostKey(uint8_t scanCode) {
  std::lock_guard<std::mutex> guard(lock_);
  liveKeys_.push_back(scanCode);
  pending_ = true;
}

void SeekController::Build() {
  if (built_) MachineShutdown();
  // A build clears the quit flag; a window closed just now must still end the run.
  bool quit = built_ && MachineQuitRequested();
  MachineInit(config_);
  if (quit) MachineRequestQuit();
  built_ = true;
  program_.reset();
  answerRead_ = keysPosted_ = consoleWritten_ = 0;
  livePosted_ = false;  // machine time starts again with the build
  gate_.Restart();
  DosConsole console;
  // A replay prints again what the console has shown already; only what comes after it is new.
  console.write = [this](std::string_view s) {
    size_t seen = consoleShown_ > consoleWritten_ ? std::min(consoleShown_ - consoleWritten_, s.size()) : 0;
    consoleWritten_ += s.size();
    if (seen == s.size()) return;
    s.remove_prefix(seen);
    consoleShown_ += s.size();
    if (console_.write) {
      console_.write(s);
    } else {
      std::cout << s;
    }
  };
  console.flush = [this] {
    if (console_.flush) {
      console_.flush();
    } else {
      std::cout.flush();
    }
  };
  console.readChar = [this]() -> int {
    if (answerRead_ < input_.answer.size()) return static_cast<unsigned char>(input_.answer[answerRead_++]);
    int c = console_.readChar ? console_.readChar() : std::getchar();
    if (c != EOF) {
      input_.answer.push_back(static_cast<char>(c));
      ++answerRead_;
    }
    return c;
  };
  SetDosConsole(console);
  gate_.SetStretch(from_);
}

int SeekController::Run(const SeekTarget& from) {
  from_ = from;
  for (;;) {
    Build();
    try {
      return program_.run();
    } catch (const RestartRun&) {
      ++rebuilds_;  // from_ holds the target; the program's leftovers go with its reset
    }
  }
}

void SeekController::TakeRequests(uint64_t timeNs) {
  std::optional<SeekTarget> request;
  std::optional<uint8_t> live;
  {
    std::lock_guard<std::mutex> guard(lock_);
    request.swap(request_);
    // One key change a tick, each held KeyMinHoldNs on the port: a tap the event loop took in one go
    // (press and release together) must still show the program the key down.
    if (!gate_.Replaying() && !liveKeys_.empty() &&
        (!livePosted_ || timeNs >= lastLivePostNs_ + KeyMinHoldNs)) {
      live = liveKeys_.front();
      liveKeys_.erase(liveKeys_.begin());
    }
    pending_ = request_.has_value() || !liveKeys_.empty();
  }
  // A key of the user's own takes over: what was recorded after this moment is a future left behind.
  if (live) {
    input_.keys.resize(keysPosted_);
    KeyboardPostScanCode(*live);
    input_.keys.push_back({timeNs, *live});
    keysPosted_ = input_.keys.size();
    livePosted_ = true;
    lastLivePostNs_ = timeNs;
  }
  // Leaving wins over seeking: the program's own shutdown comes next.
  if (!request || MachineQuitRequested()) return;
  bool ahead = false;
  switch (request->kind) {
    case SeekTarget::Kind::Tick:
      ahead = request->tick > program_.ticks();
      break;
    case SeekTarget::Kind::Time:
      ahead = request->timeNs > timeNs;
      break;
    case SeekTarget::Kind::Never:
      return;
  }
  if (ahead) {
    // Forward: the run goes on as it is, unseen, up to the target.
    gate_.SetStretch(*request);
    return;
  }
  from_ = *request;
  throw RestartRun();
}

void SeekController::OnForegroundTick(uint64_t timeNs) {
  // The recorded keys go in at the foreground tick they were taken at, as the live ones did.
  while (keysPosted_ < input_.keys.size() && input_.keys[keysPosted_].timeNs <= timeNs)
    KeyboardPostScanCode(input_.keys[keysPosted_++].scanCode);
  if (pending_.load(std::memory_order_relaxed)) TakeRequests(timeNs);
  gate_.OnForegroundTick(timeNs);
}

void SeekController::OnRetrace(uint64_t timeNs, uint64_t index, uint32_t count) {
  gate_.OnRetrace(timeNs, index, count);
}
void SeekController::OnVideoMode(uint8_t mode) {
  gate_.OnVideoMode(mode);
}
void SeekController::OnTimerInterrupt(uint64_t timeNs) {
  gate_.OnTimerInterrupt(timeNs);
}
void SeekController::OnAudio(const int16_t* stereo, size_t frames) {
  gate_.OnAudio(stereo, frames);
}

// --- points as people write them ---

namespace {
bool ParseUnsigned(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 12) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  out = v;
  return true;
}

// "83", "83.2", "83.25": seconds in nanoseconds.
bool ParseSeconds(std::string_view s, uint64_t& ns) {
  size_t dot = s.find('.');
  uint64_t whole = 0;
  if (!ParseUnsigned(s.substr(0, dot), whole) || whole > 1'000'000) return false;
  uint64_t frac = 0;
  if (dot != std::string_view::npos) {
    std::string_view digits = s.substr(dot + 1);
    if (digits.empty() || digits.size() > 9) return false;
    if (!ParseUnsigned(digits, frac)) return false;
    for (size_t i = digits.size(); i < 9; ++i) frac *= 10;
  }
  ns = whole * NsPerSecond + frac;
  return true;
}

bool ParseClockTime(std::string_view s, uint64_t& ns) {
  // [h:]m:ss[.frac]: the fields after the first are below 60.
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t colon = s.find(':', start);
    fields.push_back(s.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 2 || fields.size() > 3) return false;
  uint64_t seconds = 0;
  if (!ParseSeconds(fields.back(), seconds) || seconds >= 60 * NsPerSecond) return false;
  uint64_t total = seconds;
  uint64_t scale = 60 * NsPerSecond;
  for (size_t i = fields.size() - 1; i-- > 0;) {
    uint64_t v = 0;
    if (!ParseUnsigned(fields[i], v) || (i > 0 && v >= 60) || v > 1'000'000) return false;
    total += v * scale;
    scale *= 60;
  }
  ns = total;
  return true;
}

std::string Normalised(std::string_view name) {
  std::string n;
  for (char c : name)
    n.push_back(c == '-' || c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return n;
}
}  // namespace

bool ParseSeekTarget(std::string_view text, const RunningOrder& order, SeekTarget& out) {
  uint64_t v = 0;
  if (ParseUnsigned(text, v)) {
    if (v > 0x7FFFFFFF) return false;
    out = SeekTarget::AtTick(static_cast<int32_t>(v));
    return true;
  }
  if (text.find(':') != std::string_view::npos) {
    if (!ParseClockTime(text, v)) return false;
    out = SeekTarget::AtTime(v);
    return true;
  }
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    if (!ParseUnsigned(text.substr(0, text.size() - 2), v) || v > 1'000'000'000) return false;
    out = SeekTarget::AtTime(v * NsPerMs);
    return true;
  }
  if (text.size() > 1 && text.back() == 's' && std::isdigit(static_cast<unsigned char>(text[0]))) {
    if (!ParseSeconds(text.substr(0, text.size() - 1), v)) return false;
    out = SeekTarget::AtTime(v);
    return true;
  }
  std::string name = Normalised(text);
  for (size_t i = 0; i < order.count; ++i) {
    if (name == order.steps[i].name) {
      out = SeekTarget::AtTick(order.steps[i].tick);
      return true;
    }
  }
  return false;
}

std::string FormatSeekTime(uint64_t ns) {
  uint64_t ms = (ns + NsPerMs / 2) / NsPerMs;
  uint64_t h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1000 % 60, rest = ms % 1000;
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(m), static_cast<unsigned long long>(s),
                  static_cast<unsigned long long>(rest));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(m),
                  static_cast<unsigned long long>(s), static_cast<unsigned long long>(rest));
  }
  return text;
}
