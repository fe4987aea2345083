// What every live host does at the machine's hooks, written once: the sound goes into the ring; at each
// foreground tick the keys that arrived are posted (and recorded) at that machine time, the sound up to
// now is handed over, and the run is paced.
#pragma once
#include "host/input_log.h"
#include "host/live_sound.h"
#include "host_face.h"

class LiveHost : public MachineHost {
 public:
  explicit LiveHost(LiveSound& sound, KeyInbox* keys = nullptr, InputLog* record = nullptr)
      : sound_(sound), keys_(keys), record_(record) {}
  void OnAudio(const int16_t* stereo, size_t frames) override;
  void OnForegroundTick(uint64_t timeNs) override;

 protected:
  LiveSound& sound_;

 private:
  KeyInbox* keys_;
  InputLog* record_;
};
