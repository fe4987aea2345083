// What the window draws over the picture, never into it: the control strip (play/pause, the seek bar with
// the running order's steps, elapsed and total time, mute, volume), the keys' help and short notes. No
// SDL here: it draws into 32-bit pixels, either straight onto the shown picture or into a transparent layer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OverlayCanvas {
  uint32_t* pixels = nullptr;  // 0xAARRGGBB
  int pitch = 0;               // in pixels
  int w = 0, h = 0;
  // true: the picture is already there (alpha ignored, the overlay blended onto it); false: a layer
  // cleared to transparent that is composed over the picture later.
  bool opaque = true;
};

struct OverlayFont {
  const uint8_t* glyphs = nullptr;  // 8 dots wide, bit 7 the leftmost; rows per glyph below
  int rows = 8;
  int count = 128;  // glyphs 0..count-1
};

struct OverlayStep {
  std::string name;
  int32_t tick = 0;  // where it begins, on the program's counter and in machine time
  uint64_t timeNs = 0;
  bool brief = false;  // over in a moment: not marked on the bar
};

struct OverlayRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Where the strip's controls lie in a window of w x h pixels.
struct StripLayout {
  int scale = 1;  // the text's dot size
  OverlayRect strip, play, bar, mute, volume;
};
StripLayout LayoutStrip(int w, int h);
// The machine time at x on the bar (clamped to it).
uint64_t BarTimeAt(const StripLayout& layout, int x, uint64_t totalNs);
// The volume (0..1) at x on the volume slider.
float VolumeAt(const StripLayout& layout, int x);
// The step at or before timeNs (index into steps, -1 before the first).
int StepAt(const std::vector<OverlayStep>& steps, uint64_t timeNs);

struct OverlayState {
  bool strip = false;
  bool paused = false, muted = false, seeking = false;
  float volume = 1.0f;
  uint64_t elapsedNs = 0, totalNs = 1;
  const std::vector<OverlayStep>* steps = nullptr;
  int mouseX = -1, mouseY = -1;  // hover: the bar names the step under the pointer
  bool help = false;
  std::vector<std::string> helpLines;
  std::string note;
};

void DrawOverlay(OverlayCanvas& canvas, const OverlayState& state, const OverlayFont& font);
// A time as people read it on a player: m:ss (h:mm:ss from an hour on).
std::string FormatPlayerTime(uint64_t ns);
