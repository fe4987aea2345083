// The speaker host: a program (a player) on a machine paced by the sound device, with no window. It runs
// on the calling thread, as headless, and the device's callback takes the sound from the live ring.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct SpeakerHostOptions {
  uint16_t gusBasePort = 0;  // the machine's sound devices (0: none)
  uint16_t dacPort = 0;
  uint16_t sbBasePort = 0;
  const char* program = "zendel-modplay";  // for the underrun line at exit
};

// Runs program() and returns its code after its last sound has played out. With no sound device it
// runs nothing: -1, and error says why ("no sound device (...)" or "cannot open the sound device (...)").
int RunSpeakerHost(const SpeakerHostOptions& options, const std::function<int()>& program,
                   std::string& error);
// Pause (the program's thread): the device plays silence, nothing more is heard; the run stands at its
// next foreground tick until released.
void SpeakerHold(bool held);
// Seek (the program's thread): while on, the machine runs as fast as it goes and its sound is passed
// over, neither played nor counted; off, the listener hears on from where the machine then stands.
void SpeakerSkip(bool skipping);
