// The one SDL audio driver of zendel and zendel-modplay: the device's callback takes the machine's sound
// from a live host's ring (it never runs the machine), at HostAudioRateHz, stereo, 16-bit.
#pragma once
#include <string>

#include "host/live_sound.h"

// SDL's audio subsystem; false (with SDL's reason) when there is none.
bool SdlAudioInit(std::string& error);
// Opens the default device, paused, with bufferFrames frames a callback, playing from sound: its
// buffer size and the start of the device are set there (the pacing starts it once its lead is full).
// False with SDL's reason.
bool SdlAudioOpen(LiveSound& sound, int bufferFrames, std::string& error);
// Closes the device (nothing when none is open) and leaves the audio subsystem.
void SdlAudioClose();
