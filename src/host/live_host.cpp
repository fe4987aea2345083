// The live host's hooks: keys at a machine time, the sound into the ring, the pacing.
#include "host/live_host.h"

void LiveHost::OnAudio(const int16_t* stereo, size_t frames) {
  LiveSoundWrite(sound_, stereo, frames);
}

void LiveHost::OnForegroundTick(uint64_t timeNs) {
  if (keys_) KeyInboxPostAt(*keys_, timeNs, record_);
  MachineFlushAudio();
  LiveSoundPace(sound_);
}
