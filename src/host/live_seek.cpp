// Seeking in a live run: the gate, the rebuild and the replay of the recorded input.
#include "host/live_seek.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {
// The sound frames that end at or before timeNs: where the machine splits its stream at an event.
uint64_t FramesBefore(uint64_t timeNs) {
  return static_cast<uint64_t>(static_cast<Uint128>(timeNs) * HostAudioRateHz / NsPerSecond);
}

uint64_t FirstRetraceAtOrAfter(uint64_t timeNs) {
  uint64_t k = static_cast<uint64_t>(static_cast<Uint128>(timeNs) * RetracePerSecond / NsPerSecond);
  while (RetraceStartNs(k) < timeNs) ++k;
  while (k > 0 && RetraceStartNs(k - 1) >= timeNs) --k;
  return k;
}
}  // namespace

LiveSeek::LiveSeek(const MachineConfig& config, LiveProgram program, MachineHost& host, InputLog& log,
                   KeyInbox& keys)
    : config_(config), program_(std::move(program)), host_(host), log_(log), keys_(keys) {
  config_.host = this;
}

void LiveSeek::RequestSeek(const LiveSeekTarget& target) {
  std::lock_guard<std::mutex> guard(lock_);
  request_ = target;
  pending_ = true;
  seeking_ = true;
}

void LiveSeek::Build() {
  // A build clears the quit flag; a window closed during the seek must still end the run.
  bool quit = built_ && MachineQuitRequested();
  if (built_) MachineShutdown();
  MachineInit(config_);
  if (quit) MachineRequestQuit();
  if (built_) program_.reset();
  answerFromLog_ = built_;
  built_ = true;
  frames_ = 0;
  keysPosted_ = answerRead_ = consoleWritten_ = 0;
  DosConsole console;
  // A replay writes again what the console has shown already; only what comes after it is new.
  console.write = [this](std::string_view s) {
    size_t seen = consoleShown_ > consoleWritten_ ? std::min(consoleShown_ - consoleWritten_, s.size()) : 0;
    consoleWritten_ += s.size();
    if (seen == s.size()) return;
    s.remove_prefix(seen);
    consoleShown_ += s.size();
    if (live_.write) {
      live_.write(s);
    } else {
      std::cout << s;
    }
  };
  console.flush = [this] {
    if (live_.flush) {
      live_.flush();
    } else {
      std::cout.flush();
    }
  };
  console.readChar = [this]() -> int {
    if (answerFromLog_) {
      // The answer the user gave, then its Enter; nothing after it was ever read.
      if (answerRead_ < log_.answer.size()) return static_cast<unsigned char>(log_.answer[answerRead_++]);
      if (answerRead_ == log_.answer.size()) {
        ++answerRead_;
        return '\n';
      }
      return EOF;
    }
    int c = live_.readChar ? live_.readChar() : std::getchar();
    // What is typed up to the first line break is the answer the log keeps.
    if (c == '\n' || c == EOF) {
      answerRead_ = SIZE_MAX;
    } else if (answerRead_ != SIZE_MAX && c != '\r') {
      log_.answer += static_cast<char>(c);
    }
    return c;
  };
  SetDosConsole(console);
  frames_ = 0;
  // The very start needs no interrupt to come first.
  if (!passing_ && !target_.byTick && target_.timeNs == 0) Open(0, 0);
}

int LiveSeek::Run() {
  for (;;) {
    Build();
    try {
      int code = program_.run();
      MachineFlushAudio();  // the sound up to the program's end, as a capture takes it
      return code;
    } catch (const Restart&) {
      ++rebuilds_;
    }
  }
}

void LiveSeek::Open(int32_t tick, uint64_t timeNs) {
  passing_ = true;
  from_ = {tick, timeNs, FramesBefore(timeNs), FirstRetraceAtOrAfter(timeNs)};
  if (onOpen) onOpen(from_);
  std::lock_guard<std::mutex> guard(lock_);
  if (!request_) seeking_ = false;
}

void LiveSeek::TakeRequest(uint64_t timeNs) {
  std::optional<LiveSeekTarget> request;
  {
    std::lock_guard<std::mutex> guard(lock_);
    request.swap(request_);
    pending_ = false;
  }
  // Leaving wins over seeking, and nothing can be replayed before the answer is complete.
  if (!request || MachineQuitRequested() || (!answerFromLog_ && answerRead_ != SIZE_MAX)) {
    if (passing_) {
      std::lock_guard<std::mutex> guard(lock_);
      if (!request_) seeking_ = false;
    }
    return;
  }
  bool ahead = request->byTick ? request->tick > program_.ticks() : request->timeNs > timeNs;
  target_ = *request;
  passing_ = false;
  // Forward: the run goes on, unseen, up to the target; back: a machine built afresh replays to it.
  if (!ahead) throw Restart();
}

void LiveSeek::OnForegroundTick(uint64_t timeNs) {
  // The recorded keys go in at the foreground tick they were taken at, as the live ones did.
  while (keysPosted_ < log_.keys.size() && log_.keys[keysPosted_].timeNs <= timeNs)
    KeyboardPostScanCode(log_.keys[keysPosted_++].code);
  if (pending_.load(std::memory_order_relaxed)) TakeRequest(timeNs);
  if (!passing_) return;  // replaying: no pacing, and the user's keys wait for the point
  {
    std::lock_guard<std::mutex> guard(keys_.lock);
    keys_.taking.swap(keys_.codes);
  }
  // A key of the user's own takes over: what was recorded after this moment is a future left behind.
  if (!keys_.taking.empty()) {
    log_.keys.resize(keysPosted_);
    for (uint8_t code : keys_.taking) {
      KeyboardPostScanCode(code);
      log_.keys.push_back({timeNs, code});
    }
    keys_.taking.clear();
    keysPosted_ = log_.keys.size();
  }
  host_.OnForegroundTick(timeNs);
}

void LiveSeek::OnTimerInterrupt(uint64_t timeNs) {
  if (!passing_) {
    int32_t ticks = program_.ticks();
    if (target_.byTick ? ticks >= target_.tick : timeNs >= target_.timeNs) Open(ticks, timeNs);
  }
  if (passing_) host_.OnTimerInterrupt(timeNs);
}

void LiveSeek::OnRetrace(uint64_t, uint64_t index, uint32_t count) {
  if (!passing_) return;
  // One call may cover retraces on both sides of the point: the same picture stood for all of them.
  uint64_t first = std::max(index, from_.retrace), end = index + count;
  if (first >= end) return;
  host_.OnRetrace(RetraceStartNs(first), first, static_cast<uint32_t>(end - first));
}

void LiveSeek::OnVideoMode(uint8_t mode) {
  if (passing_) host_.OnVideoMode(mode);
}

void LiveSeek::OnAudio(const int16_t* stereo, size_t frames) {
  uint64_t begin = frames_, end = frames_ + frames;
  frames_ = end;
  if (!passing_) return;
  // The sound is rendered in stretches, so one may straddle the point: it is cut at the frame.
  uint64_t first = std::max(begin, from_.frame);
  if (first >= end) return;
  host_.OnAudio(stereo + (first - begin) * 2, static_cast<size_t>(end - first));
}
