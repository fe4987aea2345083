// Sound output of the machine: devices render into the host's stream in time order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_face.h"

// A sound device. Render adds `frames` stereo frames (left, right interleaved,
// full scale 1.0) at HostAudioRateHz to out; the machine calls it in time order,
// always up to the moment of the next register access or interrupt.
struct SoundSource {
  virtual ~SoundSource() = default;
  virtual void Render(float* stereoAccumulate, size_t frames) = 0;
  // The same into frames that hold nothing yet, for a source that stores its frames instead of
  // adding them (which saves clearing them first) and says so; the machine asks it only as the first
  // source, and asks StoresFirst once, when it is attached.
  virtual void RenderFirst(float* stereo, size_t frames);
  virtual bool StoresFirst() const { return false; }
  // True when the source keeps the machine time of every change it is told, so that
  // rendering it later gives the same frames; asked once, when it is attached.
  virtual bool KeepsChangeTimes() const { return false; }
};

struct SoundState {
  std::vector<SoundSource*> sources;
  uint64_t framesRendered = 0;
  float mix[2 * 1024] = {};        // one stretch of the sources' sum
  int16_t pending[2 * 4096] = {};  // samples not yet handed to the host
  size_t pendingFrames = 0;
  // While every source keeps its change times: the frames are rendered in stretches, and the
  // machine owes the stream everything up to owedNs.
  bool everySourceTimed = true;
  bool firstSourceStores = false;  // the first source's StoresFirst
  uint64_t owedNs = 0;
  uint64_t renderOwedByNs = 0;  // owing that much renders it at once
  // A change or an event before this time (0 while some source does not keep times) needs no render
  // first and has host-frame units within 64 bits: the usual case.
  uint64_t plainCatchUpBeforeNs = 0;
  bool operator==(const SoundState&) const = default;
};
extern SoundState Sound;

// No sources, nothing rendered.
void SoundInit();
void AttachSoundSource(SoundSource* source);
void DetachSoundSource(SoundSource* source);
// A device calls this before it changes state: the machine renders every
// source up to the current machine time first, so the change lands on the exact sample.
void SoundCatchUp();
// Host output frames rendered so far.
uint64_t SoundFramesRendered();
// Host-frame units: ns x HostAudioRateHz, so that host frame k starts at k x SoundFrameUnits.
inline constexpr uint64_t SoundFrameUnits = NsPerSecond;
// SoundCatchUp for a source that keeps its change times, and where the change it makes now
// falls: the frame still open for it (the first one not rendered once caught up) and its time
// from that frame's start, 0..SoundFrameUnits.
struct SoundInstant {
  uint64_t frame;
  uint32_t offset;
};
SoundInstant SoundCatchUpInstant();
// How far the stream may lag behind what it is owed (while every source keeps its change times).
inline constexpr uint64_t SoundMaxOwedNs = 20 * NsPerMs;
// The usual case of a change of such a source, for one that finds its own frame: true when the
// change needs nothing rendered first and its host-frame units fit in 64 bits, with its time
// (MachineNowNs) in `now`; the machine then owes the stream up to it. Its frame is then not rendered
// yet, and lies less than SoundMaxOwedNs after the first one that is not. False, and nothing owed,
// otherwise (the source then takes SoundCatchUpInstant).
bool SoundPlainChangeNow(uint64_t& now);
// Renders what the machine owes the stream (when it renders in stretches).
void SoundRenderOwed();
// The scheduler is about to fire an event at timeNs: the sound is rendered up to it, now or
// (every source keeping its change times) later.
void SoundRenderBeforeEvent(uint64_t timeNs);
// Renders every source up to timeNs and hands the host everything rendered so far.
void SoundHandOver(uint64_t timeNs);
