// Watches a real-time audio stream for callbacks that came too late: the device ran dry and machine
// time fell behind the audio clock.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

struct AudioPacing {
  uint32_t rateHz = 44100;
  int64_t toleranceNs = 0;  // lateness below this is scheduling noise, not a gap in the sound
  bool catchesUp = false;   // the renderer makes up a gap (a timer thread) instead of losing it (a device)
  // Touched only by the thread that renders the audio.
  bool started = false;
  int64_t anchorNs = 0;  // when the device would have started playing what was delivered
  uint64_t framesDelivered = 0;
  // Read by any thread.
  std::atomic<uint32_t> underruns{0};
  std::atomic<int64_t> largestLateNs{0};
  std::atomic<int64_t> totalLateNs{0};
  std::atomic<int64_t> lastLateNs{0};
};

void AudioPacingStart(AudioPacing& pacing, uint32_t rateHz, int64_t toleranceNs, bool catchesUp = false);
// After a pause on purpose (machine time stood still): the next callback starts a new time line.
void AudioPacingResume(AudioPacing& pacing);
// Called as a callback begins, with the steady clock's time and the frames it is about to render.
// Returns how late the callback came (ns) when the device had already played everything delivered
// before it, else 0.
int64_t AudioPacingCallback(AudioPacing& pacing, int64_t nowNs, uint64_t frames);
// The steady clock in nanoseconds, for the callers.
int64_t AudioPacingNowNs();
// One line for stderr at exit ("" when nothing was late), e.g.
// "zendel: 3 audio underruns (...), the largest 48.2 ms; 91.0 ms in all".
std::string AudioPacingSummary(const AudioPacing& pacing, const char* program);
