// Underrun and lateness accounting for the real-time hosts' audio callbacks.
#include "host/audio_pacing.h"

#include <chrono>
#include <cstdio>

void AudioPacingStart(AudioPacing& pacing, uint32_t rateHz, int64_t toleranceNs, bool catchesUp) {
  pacing.rateHz = rateHz;
  pacing.toleranceNs = toleranceNs;
  pacing.catchesUp = catchesUp;
  pacing.started = false;
  pacing.anchorNs = 0;
  pacing.framesDelivered = 0;
  pacing.underruns = 0;
  pacing.largestLateNs = 0;
  pacing.totalLateNs = 0;
  pacing.lastLateNs = 0;
}

void AudioPacingResume(AudioPacing& pacing) {
  pacing.started = false;
}

int64_t AudioPacingCallback(AudioPacing& p, int64_t nowNs, uint64_t frames) {
  if (!p.started) {
    p.started = true;
    p.anchorNs = nowNs;
    p.framesDelivered = frames;
    return 0;
  }
  // The device plays continuously from the anchor: by now it has used (now - anchor) of sound, and it
  // was given framesDelivered. Asking after it used more than that means it went silent meanwhile.
  int64_t deliveredNs = static_cast<int64_t>(p.framesDelivered * 1'000'000'000ull / p.rateHz);
  int64_t lateNs = (nowNs - p.anchorNs) - deliveredNs;
  p.framesDelivered += frames;
  if (lateNs > p.toleranceNs) {
    // A device starts again from here: what it missed is lost, not owed. A timer renders the gap
    // now, so its time line stays.
    if (!p.catchesUp) p.anchorNs += lateNs;
    p.underruns.fetch_add(1);
    p.totalLateNs.fetch_add(lateNs);
    p.lastLateNs = lateNs;
    if (lateNs > p.largestLateNs.load()) p.largestLateNs = lateNs;
    return lateNs;
  }
  // A device clock a little off the steady clock drifts slowly; follow it, so that only a real gap
  // (a jump of a whole buffer or more) counts.
  p.anchorNs += lateNs / 256;
  return 0;
}

int64_t AudioPacingNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string AudioPacingSummary(const AudioPacing& p, const char* program) {
  uint32_t n = p.underruns.load();
  if (n == 0) return "";
  char line[200];
  std::snprintf(line, sizeof line,
                "%s: %u audio underrun%s (the sound stopped while the machine fell behind), the largest "
                "%.1f ms; %.1f ms in all",
                program, n, n == 1 ? "" : "s", p.largestLateNs.load() / 1e6, p.totalLateNs.load() / 1e6);
  return line;
}
