// The window's scaling arithmetic: where the 4:3 picture goes and how source rows and columns map
// onto window pixels, for the sharp (default) and the pure integer mode. No SDL here, so it is tested.
#pragma once
#include <cstdint>
#include <vector>

enum class ScaleMode : uint8_t {
  Sharp,    // 4:3 filling the window: whole-number pre-scale, then smoothed only at pixel edges
  Integer,  // integer vertical: every source row the same whole number of window rows, the 4:3 width
            // kept (columns sharp-scaled as above)
};

struct ScaledView {
  int x = 0, y = 0, w = 320, h = 200;  // the picture's rectangle in the window
  int preX = 1, preY = 1;              // sharp: the whole-number pre-scale; integer: the pixel size
};

// The view of a 320x200 picture in a window of windowW x windowH pixels (centred, black around it).
// Integer mode picks the largest whole row height b whose 4:3 picture (200b rows, 800b/3 columns) fits:
// 960x720 gives 800x600, 1920x1080 gives 1333x1000. preX is then the columns' whole-number pre-scale.
ScaledView ComputeView(int windowW, int windowH, ScaleMode mode);

// For each window pixel along one axis of the view: the source pixel it shows and the weight (0..256)
// of the next source pixel blended into it. Integer mode never blends (the hosts map the columns of
// the integer mode in sharp mode: only its rows are whole).
struct AxisMap {
  std::vector<uint16_t> source;
  std::vector<uint16_t> weight;
};
AxisMap MapAxis(int sourceSize, int viewSize, int preScale, ScaleMode mode);

// Draws a 320x200 picture of palette indices through a 256-entry colour table into a 32-bit image
// (pitch in bytes) at the view's place, using the two maps.
void DrawScaled(const uint8_t* indices, const uint32_t* colours, const AxisMap& columns, const AxisMap& rows,
                uint8_t* pixels, int pitch, int viewX, int viewY);
