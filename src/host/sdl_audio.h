// The one SDL audio driver of the demo and zendel-modplay: SDL's audio device drives the machine clock
// (MachineRunAudio in its callback) at HostAudioRateHz, stereo, 16-bit.
#pragma once
#include <string>

#include "host/audio_pacing.h"

// SDL's audio subsystem; false (with SDL's reason) when there is none.
bool SdlAudioInit(std::string& error);
// Opens the default device, paused, with bufferFrames frames a callback; false with SDL's reason.
bool SdlAudioOpen(int bufferFrames, std::string& error);
// The callback starts driving the machine.
void SdlAudioStart();
// While held, the callback plays silence and does not run the machine: machine time, and everything
// it drives, stands until released (a player's pause). Any thread.
void SdlAudioHold(bool held);
// Closes the device (nothing when none is open) and leaves the audio subsystem.
void SdlAudioClose();
// Late callbacks of the open device (underruns), for the hosts to report.
const AudioPacing& SdlAudioPacing();
