// A live run's sound on its way from the machine thread to the listener, and the pacing that keeps the
// machine a bounded lead ahead of what is heard. The machine renders into a lock-free single-producer,
// single-consumer ring; the device's callback only takes frames from it. Without a device the steady
// clock plays the stream instead. Pacing and output are switches of the host: a run may go unpaced (as
// fast as it goes, a seek's replay or a shutdown) or drop its sound, and carry on paced afterwards.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// How far the machine runs ahead of what is heard. The program's longest set-ups charge no machine
// time (the spiral's texture: 37 ms of wall time on an idle core, 78 ms on two cores shared with four
// busy processes); the ring must carry the sound through them, plus a device buffer.
inline constexpr uint64_t LiveLeadNs = 150'000'000;

struct LiveSound {
  // Set before the run.
  uint32_t rateHz = 44100;
  uint64_t leadFrames = 0;
  uint32_t deviceBufferFrames = 0;  // the callback's buffer; 0: no device, the steady clock plays
  std::function<void()>
      startDevice;  // the device starts playing (machine thread, once, when the lead is full)

  // Host switches, any thread.
  std::atomic<bool> paced{true};      // false: the machine runs as fast as it goes
  std::atomic<bool> toDevice{true};   // false: the sound is dropped, not played
  std::atomic<bool> held{false};      // paused: nothing more is played (the device plays silence)
  std::atomic<bool> finished{false};  // the program has ended: an empty ring is the end, not an underrun
  // A seek passes over this sound: it is neither played nor counted, so the ring goes on with what
  // comes after it (the ring holds nothing stale for those frames).
  std::atomic<bool> skipping{false};

  // The ring: frames [taken, written) of the stream wait in it.
  std::vector<int16_t> ring;
  size_t capacityFrames = 0;
  std::atomic<uint64_t> written{0};   // the machine's (producer)
  std::atomic<uint64_t> taken{0};     // the device's (consumer): frames handed to it so far
  std::atomic<int64_t> takenAtNs{0};  // steady clock at the last take
  bool started = false;               // machine thread: the device (or the clock) plays

  // Without a device: where the steady clock's stream stood at its anchor (guarded: two threads read it).
  mutable std::mutex clockLock;
  int64_t clockAnchorNs = 0;
  uint64_t clockAnchorFrames = 0;
  bool clockRunning = false;

  // A seek: the device fades out and plays silence until the machine has the new stretch ready, then
  // drops what is left of the old one (the frames before skipTo) and fades in. The machine time of the
  // stream from segmentStream on starts at sound frame segmentFrame of the machine.
  enum SeekState : int { SeekNone, SeekReplaying, SeekFilling };
  std::atomic<int> seek{SeekNone};  // SeekReplaying and SeekFilling hold the device
  std::atomic<uint64_t> skipTo{0};
  std::atomic<uint64_t> segmentStream{0};
  std::atomic<uint64_t> segmentFrame{0};

  // The host's output, applied after the ring, so the stream itself stays the machine's: the volume
  // (0..1), mute, and the short fades that keep pause and seek from clicking.
  std::atomic<float> volume{1.0f};
  std::atomic<bool> muted{false};
  float fade = 1.0f;  // the device's: the fade's level now

  // Underruns: the device asked for sound the ring did not have (any thread reads).
  std::atomic<uint32_t> underruns{0};
  std::atomic<uint64_t> silentFrames{0};
  std::atomic<uint64_t> largestGapFrames{0};
};

// Ready for a run: the ring, the lead, and the device's buffer (0: none).
void LiveSoundInit(LiveSound& sound, uint32_t deviceBufferFrames, uint64_t leadNs = LiveLeadNs);
// Machine thread (MachineHost::OnAudio): the next frames of the stream. Waits for room while the
// ring is full (a paused device), unless pacing is off.
void LiveSoundWrite(LiveSound& sound, const int16_t* stereo, size_t frames);
// Machine thread, at a foreground tick, after the sound up to now has been written: starts the device
// once the lead is full, then sleeps while more than the lead waits to be heard. Never spins; returns
// at once when pacing is off or a quit is asked for.
void LiveSoundPace(LiveSound& sound);
// The device's callback: fills frames stereo frames, silence where the ring has none; returns how many
// came from the ring. Lock-free. At full volume, unmuted and with no fade under way, the frames are the
// ring's bytes unchanged.
size_t LiveSoundTake(LiveSound& sound, int16_t* stereo, size_t frames, int64_t nowNs);
// Pause and go on (any thread). Paused, nothing is taken, so the machine soon sleeps in its pacing.
void LiveSoundHold(LiveSound& sound, bool held, int64_t nowNs);
// Any thread, when a seek is asked for: the device fades out and holds until the new stretch is ready.
void LiveSoundSeekHold(LiveSound& sound);
// Machine thread, where a seek's new stretch begins: the stream from here on is the machine's sound from
// frame machineFrame; what the device has not yet played of the old stretch is dropped, and the device
// fades back in once the lead is full again.
void LiveSoundBeginSegment(LiveSound& sound, uint64_t machineFrame);
// How long the fades of pause and seek take.
inline constexpr uint32_t LiveFadeFrames = 220;  // 5 ms
// Frames of the stream played so far (the device's: handed to it, or dropped by a seek; the clock's: due
// by now).
uint64_t LiveSoundPlayedFrames(const LiveSound& sound, int64_t nowNs);
// The machine time the listener hears now: what was played, less the device's output latency (the
// buffer being played while the next one is filled), followed on the steady clock between takes.
uint64_t LiveSoundHeardNs(const LiveSound& sound, int64_t nowNs);
// The steady clock in nanoseconds.
int64_t LiveSteadyNowNs();
// One line for stderr at exit ("" when nothing was missing), e.g.
// "zendel: 3 audio underruns (...), the largest 48.2 ms; 91.0 ms in all".
std::string LiveSoundSummary(const LiveSound& sound, const char* program);
