// The window's scaling arithmetic: where the 4:3 picture goes and how source rows and columns map
// onto window pixels, for the sharp (default) and the pure integer mode. No SDL here, so it is tested.
#pragma once
#include <cstdint>
#include <vector>

enum class ScaleMode : uint8_t {
  Sharp,    // 4:3 filling the window: whole-number pre-scale, then smoothed only at pixel edges
  Integer,  // every source pixel the same whole number of window pixels wide and tall
};

struct ScaledView {
  int x = 0, y = 0, w = 320, h = 200;  // the picture's rectangle in the window
  int preX = 1, preY = 1;              // sharp: the whole-number pre-scale; integer: the pixel size
};

// The view of a 320x200 picture in a window of windowW x windowH pixels (centred, black around it).
// Integer mode picks the largest pixel size a x b that fits whose shape is nearest the 5:6 of a 4:3
// display (1600x1200 gives 5x6 exactly; 960x720 gives 3x3, 16:10 at 960x600).
ScaledView ComputeView(int windowW, int windowH, ScaleMode mode);

// For each window pixel along one axis of the view: the source pixel it shows and the weight (0..256)
// of the next source pixel blended into it. Integer mode never blends.
struct AxisMap {
  std::vector<uint16_t> source;
  std::vector<uint16_t> weight;
};
AxisMap MapAxis(int sourceSize, int viewSize, int preScale, ScaleMode mode);

// Draws a 320x200 picture of palette indices through a 256-entry colour table into a 32-bit image
// (pitch in bytes) at the view's place, using the two maps.
void DrawScaled(const uint8_t* indices, const uint32_t* colours, const AxisMap& columns, const AxisMap& rows,
                uint8_t* pixels, int pitch, int viewX, int viewY);
