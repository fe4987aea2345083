// The program's entry: console dialogue, module hand-over, playback, timeline, shutdown.
#pragma once
#include <cstdint>

#include "program_face.h"

struct DemoState {
  int16_t gusPort = 0;
  DosFile moduleFile;
  uint16_t mixRateHz = 44100;
};
extern DemoState Demo;

inline constexpr const char* ModuleFileName = "1234.mod";

// Maps the typed number to the GUS base port: 1..4 name 210h..240h, anything else is the port.
int16_t PortFromAnswer(int16_t answer);
// The start-up probe of the co-processor, as the run-time does it before anything else.
bool CoprocessorFitted();
// Runs the whole program; returns the process exit code.
int RunDemo();
