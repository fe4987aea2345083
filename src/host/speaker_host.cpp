// The speaker host: the live hooks and the SDL audio driver, without a window.
#include "host/speaker_host.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "host/live_host.h"
#include "host/live_sound.h"
#include "host/sdl_audio.h"
#include "host/shutdown_signals.h"
#include "host_face.h"

namespace {
constexpr int AudioBufferFrames = 512;  // about 12 ms
constexpr int64_t DrainLimitNs = 2'000'000'000;
LiveSound* Active = nullptr;
}  // namespace

int RunSpeakerHost(const SpeakerHostOptions& options, const std::function<int()>& program,
                   std::string& error) {
  std::string why;
  if (!SdlAudioInit(why)) {
    error = "no sound device (" + why + ")";
    return -1;
  }
  auto sound = std::make_unique<LiveSound>();
  if (!SdlAudioOpen(*sound, AudioBufferFrames, why)) {
    error = "cannot open the sound device (" + why + ")";
    SdlAudioClose();
    return -1;
  }
  LiveHost host(*sound);
  MachineConfig config;
  config.host = &host;
  config.gusBasePort = options.gusBasePort;
  config.dacPort = options.dacPort;
  config.sbBasePort = options.sbBasePort;
  MachineInit(config);
  Active = sound.get();
  int code = program();
  MachineFlushAudio();
  sound->finished = true;
  // The last stretch plays out (a program shorter than the lead has not even started the device yet).
  int64_t until = LiveSteadyNowNs() + DrainLimitNs;
  if (!sound->started && sound->startDevice) sound->startDevice();
  while (!ShutdownSignal() && LiveSoundPlayedFrames(*sound, LiveSteadyNowNs()) < sound->written.load() &&
         LiveSteadyNowNs() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  SdlAudioClose();
  Active = nullptr;
  MachineShutdown();
  std::string late = LiveSoundSummary(*sound, options.program);
  if (!late.empty()) std::fprintf(stderr, "%s\n", late.c_str());
  return code;
}

void SpeakerHold(bool held) {
  if (Active) LiveSoundHold(*Active, held, LiveSteadyNowNs());
}

void SpeakerSkip(bool skipping) {
  if (!Active) return;
  // What was rendered before the switch belongs to the side it was rendered on.
  MachineFlushAudio();
  Active->skipping = skipping;
  Active->paced = !skipping;
}
