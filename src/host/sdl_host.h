// SDL host: the program in a window with sound and keys, the machine run as headless and paced by the sound.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/seek.h"
#include "host/window_overlay.h"

struct SdlHostOptions {
  uint16_t gusBasePort = 0x220;
  bool startFullscreen = false;
  bool fullscreenGiven = false;  // the command line chose; else the lasting settings do
  bool coprocessor = true;       // false: a machine without one
  int windowW = 960;             // the window's size before any resizing (fullscreen: the desktop's)
  int windowH = 720;
  bool windowGiven = false;
  bool quiet = false;           // no notes of the host's own on stderr (errors are still shown)
  bool verbose = false;         // audio underruns reported as they happen, not only at exit; seek timings
  std::string recordInputPath;  // non-empty: the input log of the run is written there at exit
};

// What the window runs: the program (its entry, state reset and tick counter, for seeking) and its
// running order as the seek bar shows it.
struct WindowProgram {
  SeekProgram program;
  std::vector<OverlayStep> steps;
  uint64_t totalNs = 0;  // the seek bar's length
};

// Returns the program's exit code; 1 when no display can be opened (after saying so on stderr,
// before the program has started), a screenshot or the input log could not be written; 128 + the signal when
// SIGINT, SIGTERM or SIGHUP ended the run.
int RunSdlHost(const SdlHostOptions& options, const WindowProgram& program);

// The set-1 make code for an SDL scancode (0: none).
uint8_t SdlScancodeToSet1(int sdlScancode);

// What a key does in the window. Only Program keys reach the program; the window keeps the others.
enum class WindowKey {
  Program,
  Pause,
  SeekBack,
  SeekForward,
  PreviousStep,
  NextStep,
  Restart,
  Mute,
  VolumeUp,
  VolumeDown,
  Help,
  Scaling,
  Fullscreen,
  Screenshot,
  Quit,
};
// sdlMod: SDL's KMOD_ bits. In the dialogue the typing keys type the answer (Space, M, +, - and the rest
// are text there); the window's own keys are the function keys and their chords.
WindowKey ClassifyWindowKey(int sdlScancode, uint16_t sdlMod, bool inDialogue);
