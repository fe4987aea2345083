// The window of the SDL host: the picture shown through an accelerated renderer or drawn by the CPU into
// the window's surface, sharp 4:3 or integer scaling, fullscreen, the paused title, screenshots.
#pragma once
#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "host/window_overlay.h"
#include "host/window_scaling.h"
#include "host_face.h"

inline constexpr const char* WindowTitle = "Zendel";

// The picture in the window: through an accelerated renderer (a nearest-neighbour 320x200 texture,
// pre-scaled by whole numbers into a target texture that is then sampled linearly), or, where
// there is no GPU, drawn by the CPU straight into the window's surface with the same arithmetic.
// Either way the scaling work happens once per changed frame.
struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // null: the window surface
  SDL_Texture* source = nullptr;
  SDL_Texture* prescaled = nullptr;
  int prescaledX = 0, prescaledY = 0;
  ScaleMode mode = ScaleMode::Sharp;
  bool fullscreen = false;
  bool shown = false;
  ScaledView view;
  int forW = -1, forH = -1;  // the output size the view was computed for
  ScaleMode forMode = ScaleMode::Sharp;
  AxisMap columns, rows;
  std::array<uint8_t, 64000> indices{};
  uint8_t rgb[256][3]{};
  std::vector<uint32_t> argb = std::vector<uint32_t>(320 * 200);
  uint64_t presents = 0;
  // The DOS text screen (640x400), shown instead of the picture while text is set.
  bool text = false;
  std::vector<uint32_t> textArgb = std::vector<uint32_t>(640 * 400);
  SDL_Texture* textTexture = nullptr;
  AxisMap textColumns, textRows;
  // What the host draws over the picture (never into it, nor into a screenshot).
  const OverlayState* overlay = nullptr;
  bool overlayShown = false;  // the last present drew one
  SDL_Texture* overlayTexture = nullptr;
  int overlayW = 0, overlayH = 0;
  std::vector<uint32_t> overlayPixels;

  // Made hidden; false (SDL_GetError says why) when no window or renderer could be made. x, y:
  // where it goes (SDL_WINDOWPOS_CENTERED for the display's middle).
  bool Open(int width, int height, bool startFullscreen, int x, int y);
  void Show();
  void Hide();
  void Close();
  void ToggleIntegerScaling() { mode = mode == ScaleMode::Sharp ? ScaleMode::Integer : ScaleMode::Sharp; }
  void ToggleFullscreen();
  void SetTitle(bool paused);
  // The picture to show next, converted from the frame (which may then be reused).
  void SetPicture(const Frame& f);
  // The text screen to show next, 640x400 RGBA bytes; text stays shown until the next SetPicture.
  void SetText(const uint8_t* rgba);
  // The picture shown, as 320x200 RGB.
  void Screenshot(std::vector<uint8_t>& out) const;

  // Shows the picture; pictureChanged false only re-shows it (exposed, resized).
  void Present(bool pictureChanged);

 private:
  bool Refit(int w, int h);
  void DrawOverlayRendered(int w, int h);
  void PresentSurface(bool pictureChanged);
  void PresentRendered(bool pictureChanged);
};
