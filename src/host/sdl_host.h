// SDL host: the program in a window with sound and keys, on the real-time clock.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct SdlHostOptions {
  uint16_t gusBasePort = 0x220;
  bool startFullscreen = false;
  bool coprocessor = true;  // false: a machine without one
  int windowW = 960;        // the window's size before any resizing (fullscreen: the desktop's)
  int windowH = 720;
  bool quiet = false;           // no notes of the host's own on stderr (errors are still shown)
  bool verbose = false;         // audio underruns reported as they happen, not only at exit
  std::string recordInputPath;  // non-empty: the input log of the run is written there at exit
};

// Returns the program's exit code; 1 when no display can be opened (after saying so on stderr,
// before the program has started), a screenshot or the input log could not be written; 128 + the signal when
// SIGINT, SIGTERM or SIGHUP ended the run.
int RunSdlHost(const SdlHostOptions& options, const std::function<int()>& program);

// The set-1 make code for an SDL scancode (0: none).
uint8_t SdlScancodeToSet1(int sdlScancode);
