// The live sound ring and its pacing.
#include "host/live_sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host_face.h"

namespace {
constexpr uint64_t MaxSleepNs = 20'000'000;  // a paused or stalled device is looked at again this often
constexpr size_t RingFrames = 65536;         // about 1.5 s: the lead, a stretch of sound, and room

uint64_t FramesToNs(const LiveSound& s, uint64_t frames) {
  return static_cast<uint64_t>(static_cast<Uint128>(frames) * NsPerSecond / s.rateHz);
}

uint64_t ClockFrames(const LiveSound& s, int64_t nowNs) {
  std::lock_guard<std::mutex> guard(s.clockLock);
  if (!s.clockRunning) return s.clockAnchorFrames;
  int64_t elapsed = std::max<int64_t>(0, nowNs - s.clockAnchorNs);
  return s.clockAnchorFrames + static_cast<uint64_t>(static_cast<Uint128>(elapsed) * s.rateHz / NsPerSecond);
}

void SleepNs(uint64_t ns) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(ns, MaxSleepNs)));
}

void Start(LiveSound& s) {
  s.started = true;
  if (s.deviceBufferFrames == 0) {
    std::lock_guard<std::mutex> guard(s.clockLock);
    s.clockAnchorNs = LiveSteadyNowNs();
    s.clockRunning = !s.held.load();
    return;
  }
  if (s.startDevice) s.startDevice();
}
}  // namespace

int64_t LiveSteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void LiveSoundInit(LiveSound& s, uint32_t deviceBufferFrames, uint64_t leadNs) {
  s.deviceBufferFrames = deviceBufferFrames;
  s.leadFrames = leadNs * s.rateHz / NsPerSecond;
  s.capacityFrames = deviceBufferFrames ? RingFrames : 0;
  s.ring.assign(s.capacityFrames * 2, 0);
  s.written = 0;
  s.taken = 0;
  s.started = false;
}

void LiveSoundWrite(LiveSound& s, const int16_t* stereo, size_t frames) {
  if (s.skipping.load()) return;
  uint64_t w = s.written.load(std::memory_order_relaxed);
  if (s.capacityFrames == 0 || !s.toDevice.load()) {
    s.written.store(w + frames, std::memory_order_release);  // nobody plays it: only its time counts
    return;
  }
  while (frames > 0) {
    uint64_t room = s.capacityFrames - (w - s.taken.load(std::memory_order_acquire));
    if (room == 0) {
      // Nobody will hear the rest (quitting, or a seek drops what is queued): only its time counts.
      if (!s.paced.load() || !s.toDevice.load() || MachineQuitRequested() ||
          s.seek.load() == LiveSound::SeekReplaying) {
        s.written.store(w + frames, std::memory_order_release);
        return;
      }
      if (!s.started) Start(s);
      SleepNs(FramesToNs(s, s.deviceBufferFrames) + 1);
      continue;
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(room, frames));
    for (size_t i = 0; i < n;) {
      size_t at = static_cast<size_t>((w + i) % s.capacityFrames);
      size_t run = std::min(n - i, s.capacityFrames - at);
      std::memcpy(&s.ring[at * 2], stereo + i * 2, run * 2 * sizeof(int16_t));
      i += run;
    }
    w += n;
    stereo += n * 2;
    frames -= n;
    s.written.store(w, std::memory_order_release);
  }
}

void LiveSoundPace(LiveSound& s) {
  for (;;) {
    // A seek asked for: the device holds until the machine has taken the request, so no waiting for it.
    if (!s.paced.load() || MachineQuitRequested() || s.seek.load() == LiveSound::SeekReplaying) return;
    uint64_t w = s.written.load(std::memory_order_relaxed);
    if (s.seek.load() == LiveSound::SeekFilling && w - s.segmentStream.load() >= s.leadFrames) {
      int filling = LiveSound::SeekFilling;
      s.seek.compare_exchange_strong(filling, LiveSound::SeekNone);
    }
    if (!s.started) {
      if (w < s.leadFrames) return;
      Start(s);
    }
    int64_t now = LiveSteadyNowNs();
    uint64_t played = LiveSoundPlayedFrames(s, now);
    uint64_t ahead = w > played ? w - played : 0;
    if (ahead <= s.leadFrames) return;
    uint64_t sleep = FramesToNs(s, ahead - s.leadFrames) + 1;
    if (s.deviceBufferFrames != 0) {
      // A device takes a buffer at a time: nothing changes before the next take is due.
      int64_t nextTake = s.takenAtNs.load(std::memory_order_relaxed) +
                         static_cast<int64_t>(FramesToNs(s, s.deviceBufferFrames));
      if (nextTake > now) sleep = std::max(sleep, static_cast<uint64_t>(nextTake - now));
    }
    SleepNs(sleep);
  }
}

namespace {
// The host's gain on what the device plays: the level moves towards its target (silence while paused or
// seeking, else the volume) by one fade step a frame, so no change clicks. At full volume with no fade
// under way the frames are left as they are.
void ApplyOutputGain(LiveSound& s, int16_t* out, size_t frames, float target) {
  if (s.fade == 1.0f && target == 1.0f) return;
  constexpr float Step = 1.0f / LiveFadeFrames;
  for (size_t i = 0; i < frames; ++i) {
    if (s.fade < target) {
      s.fade = std::min(target, s.fade + Step);
    } else if (s.fade > target) {
      s.fade = std::max(target, s.fade - Step);
    }
    for (int c = 0; c < 2; ++c) {
      float v = static_cast<float>(out[i * 2 + c]) * s.fade;
      out[i * 2 + c] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
  }
}
}  // namespace

size_t LiveSoundTake(LiveSound& s, int16_t* out, size_t frames, int64_t nowNs) {
  bool silent =
      s.held.load(std::memory_order_relaxed) || s.seek.load(std::memory_order_relaxed) != LiveSound::SeekNone;
  float target =
      silent || s.muted.load(std::memory_order_relaxed) ? 0.0f : s.volume.load(std::memory_order_relaxed);
  if (silent && s.fade <= 0.0f) {
    std::memset(out, 0, frames * 2 * sizeof(int16_t));
    return 0;
  }
  uint64_t t = s.taken.load(std::memory_order_relaxed);
  // After a seek the rest of the old stretch is never heard.
  if (!silent) t = std::max(t, s.skipTo.load(std::memory_order_acquire));
  uint64_t available =
      s.written.load(std::memory_order_acquire) - std::min(t, s.written.load(std::memory_order_acquire));
  // Fading out for a pause or a seek takes only what the fade needs, so the rest is still there after it.
  if (silent) available = std::min<uint64_t>(available, static_cast<uint64_t>(s.fade * LiveFadeFrames) + 1);
  size_t n = static_cast<size_t>(std::min<uint64_t>(available, frames));
  for (size_t i = 0; i < n;) {
    size_t at = static_cast<size_t>((t + i) % s.capacityFrames);
    size_t run = std::min(n - i, s.capacityFrames - at);
    std::memcpy(out + i * 2, &s.ring[at * 2], run * 2 * sizeof(int16_t));
    i += run;
  }
  ApplyOutputGain(s, out, n, target);
  if (n < frames) {
    std::memset(out + n * 2, 0, (frames - n) * 2 * sizeof(int16_t));
    if (silent) {
      s.fade = 0.0f;
    } else if (!s.finished.load(std::memory_order_relaxed) && s.toDevice.load(std::memory_order_relaxed)) {
      uint64_t gap = frames - n;
      s.underruns.fetch_add(1);
      s.silentFrames.fetch_add(gap);
      if (gap > s.largestGapFrames.load()) s.largestGapFrames = gap;
    }
  }
  s.takenAtNs.store(nowNs, std::memory_order_relaxed);
  s.taken.store(t + n, std::memory_order_release);
  return n;
}

void LiveSoundSeekHold(LiveSound& s) {
  s.seek.store(LiveSound::SeekReplaying);
}

void LiveSoundBeginSegment(LiveSound& s, uint64_t machineFrame) {
  uint64_t w = s.written.load(std::memory_order_relaxed);
  s.segmentFrame.store(machineFrame, std::memory_order_relaxed);
  s.segmentStream.store(w, std::memory_order_relaxed);
  s.skipTo.store(w, std::memory_order_release);
  if (s.deviceBufferFrames == 0) {
    std::lock_guard<std::mutex> guard(s.clockLock);
    s.clockAnchorNs = LiveSteadyNowNs();
    s.clockAnchorFrames = w;
  }
  s.seek.store(LiveSound::SeekFilling);
}

void LiveSoundHold(LiveSound& s, bool held, int64_t nowNs) {
  if (s.held.exchange(held) == held) return;
  std::lock_guard<std::mutex> guard(s.clockLock);
  if (s.deviceBufferFrames != 0 || !s.started) return;
  if (held) {
    int64_t elapsed = std::max<int64_t>(0, nowNs - s.clockAnchorNs);
    s.clockAnchorFrames += static_cast<uint64_t>(static_cast<Uint128>(elapsed) * s.rateHz / NsPerSecond);
    s.clockRunning = false;
  } else {
    s.clockAnchorNs = nowNs;
    s.clockRunning = true;
  }
}

uint64_t LiveSoundPlayedFrames(const LiveSound& s, int64_t nowNs) {
  uint64_t w = s.written.load(std::memory_order_acquire);
  // What a seek dropped counts as played: it never will be.
  if (s.deviceBufferFrames != 0)
    return std::max(s.taken.load(std::memory_order_acquire), s.skipTo.load(std::memory_order_acquire));
  return std::min(w, ClockFrames(s, nowNs));
}

namespace {
// A frame of the stream as the machine's sound frame: the stream restarts at every seek.
uint64_t MachineFrameOf(const LiveSound& s, uint64_t streamFrame) {
  uint64_t start = s.segmentStream.load(std::memory_order_acquire);
  uint64_t frame = s.segmentFrame.load(std::memory_order_relaxed);
  return streamFrame > start ? frame + (streamFrame - start) : frame;
}
}  // namespace

uint64_t LiveSoundHeardNs(const LiveSound& s, int64_t nowNs) {
  if (s.deviceBufferFrames == 0) return FramesToNs(s, MachineFrameOf(s, LiveSoundPlayedFrames(s, nowNs)));
  // The pair (taken, takenAtNs) is read again until no take came in between.
  uint64_t taken;
  int64_t at;
  do {
    at = s.takenAtNs.load(std::memory_order_acquire);
    taken = s.taken.load(std::memory_order_acquire);
  } while (at != s.takenAtNs.load(std::memory_order_acquire));
  uint64_t latency = s.deviceBufferFrames;
  if (taken <= latency) return FramesToNs(s, MachineFrameOf(s, 0));
  uint64_t heard = taken - latency;
  if (!s.held.load(std::memory_order_relaxed) && nowNs > at) {
    uint64_t since = static_cast<uint64_t>(static_cast<Uint128>(nowNs - at) * s.rateHz / NsPerSecond);
    heard += std::min<uint64_t>(since, latency);
  }
  return FramesToNs(s, MachineFrameOf(s, heard));
}

std::string LiveSoundSummary(const LiveSound& s, const char* program) {
  uint32_t n = s.underruns.load();
  if (n == 0) return "";
  char line[200];
  std::snprintf(line, sizeof line,
                "%s: %u audio underrun%s (the sound stopped while the machine fell behind), the largest "
                "%.1f ms; %.1f ms in all",
                program, n, n == 1 ? "" : "s", FramesToNs(s, s.largestGapFrames.load()) / 1e6,
                FramesToNs(s, s.silentFrames.load()) / 1e6);
  return line;
}
