// The window's display probing helpers.
#include "host/sdl_window.h"

#include <cstring>
#include <filesystem>

#include "host/text_screen.h"

namespace {

// Without a GPU render node any OpenGL is rasterised on the CPU, and drawing into the window's own
// surface costs far less than that.
bool HaveGpuRenderNode() {
  // A missing or unreadable /dev/dri sets ec and gives an empty range instead of throwing, so a
  // system without that directory counts as having no render node.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  // Six characters are compared, so the OpenGL ES drivers, whose names also begin with opengl, go
  // on to the name check; a Direct3D or Metal renderer stops here, before any GL function is
  // looked up.
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  // glGetString answers for the GL context current on this thread, which is why Open asks straight
  // after creating the renderer.
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned GlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                  std::strstr(name, "swrast") || std::strstr(name, "Software"));
}

}  // namespace

namespace {
// The font of the host's own text: the DOS screen's glyphs.
OverlayFont HostFont() {
  OverlayFont f;
  f.glyphs = DefaultTextGlyphs();
  f.rows = 16;
  f.count = 256;
  return f;
}
}  // namespace

// A false return can leave a window, renderer or texture in the members; Close releases whatever
// is there. On success with renderer still null, Present draws through the window surface.
bool SdlWindow::Open(int width, int height, bool startFullscreen, int x, int y) {
  // A driver named by the hint switches off both automatic choices below: the render node probe
  // and the retreat from software OpenGL.
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  bool surface = (!chosen || !*chosen) && !HaveGpuRenderNode();
  // SDL would otherwise back a window surface (ours, or its software renderer's) with an OpenGL
  // renderer whenever one exists, software-rasterised or not.
  if (surface || (chosen && std::strcmp(chosen, "software") == 0))
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  window = SDL_CreateWindow(WindowTitle, x, y, width, height, flags);
  if (!window) return false;
  if (!surface) {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Flags of 0 accept whatever renderer SDL can make, so this one may come without vsync.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer && (!chosen || !*chosen) && IsSoftwareOpenGl(renderer)) {
      // A GPU node but OpenGL in software (a virtual or remote display): the surface is cheaper.
      SDL_DestroyRenderer(renderer);
      // The window goes too, because SDL does not allow a window surface to be combined with a
      // renderer on the same window. The hint is set before the new window's surface is first
      // asked for.
      SDL_DestroyWindow(window);
      renderer = nullptr;
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      window = SDL_CreateWindow(WindowTitle, x, y, width, height, flags);
      if (!window) return false;
    } else if (!renderer) {
      return false;
    }
  }
  if (renderer) {
    source = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (!source) return false;
    // Nearest sampling makes the whole-number enlargement into prescaled an exact copy of pixels;
    // the smoothing comes only in the last step to the window.
    SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
    textTexture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 400);
    if (!textTexture) return false;
    SDL_SetTextureScaleMode(textTexture, SDL_ScaleModeLinear);
  }
  SDL_SetWindowMinimumSize(window, 320, 240);
  // ToggleFullscreen flips this flag, so it must start false for the call below to turn fullscreen
  // on, also when the object is opened a second time.
  fullscreen = false;
  if (startFullscreen) ToggleFullscreen();
  return true;
}

void SdlWindow::Show() {
  if (!window || shown) return;
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  shown = true;
}

void SdlWindow::Hide() {
  if (window && shown) SDL_HideWindow(window);
  shown = false;
}

// Textures go before the renderer that owns them, and the renderer before its window:
// SDL_DestroyRenderer frees its remaining textures, so destroying one afterwards would touch freed
// memory. The nulled pointers make a second call harmless.
void SdlWindow::Close() {
  if (overlayTexture) SDL_DestroyTexture(overlayTexture);
  if (textTexture) SDL_DestroyTexture(textTexture);
  overlayTexture = textTexture = nullptr;
  if (prescaled) SDL_DestroyTexture(prescaled);
  if (source) SDL_DestroyTexture(source);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  prescaled = source = nullptr;
  renderer = nullptr;
  window = nullptr;
  shown = false;
}

void SdlWindow::ToggleFullscreen() {
  fullscreen = !fullscreen;
  SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SdlWindow::SetTitle(bool paused) {
  SDL_SetWindowTitle(window, paused ? "Zendel (paused: Space or Pause to go on)" : WindowTitle);
}

// Reads 640 * 400 * 4 bytes from rgba. The fourth byte of each pixel is ignored and alpha forced
// to opaque: bytes 0x10, 0x20, 0x30 become 0xFF102030.
void SdlWindow::SetText(const uint8_t* rgba) {
  text = true;
  for (size_t i = 0; i < textArgb.size(); ++i) {
    const uint8_t* p = rgba + i * 4;
    textArgb[i] = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
}

void SdlWindow::SetPicture(const Frame& f) {
  text = false;
  bool graphics = f.mode == 0x13;
  // In any mode other than 0x13 every pixel takes index 0, so the picture is a plain field in the
  // colour of DAC entry 0.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = graphics ? f.pixels[i] : 0;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) rgb[i][c] = DacTo8Bit(f.dac[i * 3 + c] & 63);
}

// Built from the indices and palette, not read back from the window, so neither scaling nor window
// size affects it. SetText leaves both alone: during a text screen this still gives the last
// picture set.
void SdlWindow::Screenshot(std::vector<uint8_t>& out) const {
  out.resize(320 * 200 * 3);
  for (size_t i = 0; i < indices.size(); ++i)
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = rgb[indices[i]][c];
}

void SdlWindow::Present(bool pictureChanged) {
  // While hidden nothing is drawn or counted in presents.
  if (!window || !shown) return;
  if (renderer) {
    PresentRendered(pictureChanged);
  } else {
    PresentSurface(pictureChanged);
  }
  ++presents;
}

bool SdlWindow::Refit(int w, int h) {
  // forW and forH start at -1, so the first call computes the maps. A true result tells the caller
  // that the layout moved and old pixels no longer fit.
  if (w == forW && h == forH && mode == forMode) return false;
  forW = w;
  forH = h;
  forMode = mode;
  view = ComputeView(w, h, mode);
  columns = MapAxis(320, view.w, view.preX, ScaleMode::Sharp);  // integer mode: whole rows only
  rows = MapAxis(200, view.h, view.preY, mode);
  // The text screen fills the same 4:3 rectangle.
  textColumns = MapAxis(640, view.w, 1, ScaleMode::Sharp);
  textRows = MapAxis(400, view.h, 1, ScaleMode::Sharp);
  return true;
}

void SdlWindow::PresentSurface(bool pictureChanged) {
  // Fetched anew for each present, since resizing the window invalidates the earlier surface.
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s || s->format->BytesPerPixel != 4) return;
  bool refit = Refit(s->w, s->h);
  // A view larger than the surface (a window below 320x200 in integer mode) is drawn clipped to it.
  if (view.x < 0 || view.y < 0) return;
  // With an overlay on (or just gone) everything is drawn again: it lies over the picture and the borders.
  bool whole = refit || overlay || overlayShown || text;
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  if (whole) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  if (text) {
    for (int y = 0; y < view.h; ++y) {
      // The pitch is in bytes and may exceed the visible width, so the row is found with byte
      // arithmetic before the cast; view.x is then added in pixels.
      auto* line =
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + (view.y + y) * s->pitch) + view.x;
      const uint32_t* src = textArgb.data() + static_cast<size_t>(textRows.source[y]) * 640;
      for (int x = 0; x < view.w; ++x) line[x] = src[textColumns.source[x]];
    }
  } else if (whole || pictureChanged) {
    // The palette is converted to the surface's format once, 256 entries, instead of once per
    // drawn pixel.
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = SDL_MapRGB(s->format, rgb[i][0], rgb[i][1], rgb[i][2]);
    DrawScaled(indices.data(), colours, columns, rows, static_cast<uint8_t*>(s->pixels), s->pitch, view.x,
               view.y);
  }
  if (overlay) {
    // The canvas counts its row length in pixels: a pitch of 3840 bytes becomes 960.
    OverlayCanvas canvas{static_cast<uint32_t*>(s->pixels), s->pitch / 4, s->w, s->h, true};
    DrawOverlay(canvas, *overlay, HostFont());
  }
  // Remembered so that the first present after the overlay goes still repaints everything and
  // wipes it; the one after that can again draw the picture alone.
  overlayShown = overlay != nullptr;
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  // A re-show must restore the borders as well, so the full surface is pushed. With only the
  // picture changed, its rectangle is enough.
  if (whole || !pictureChanged) {
    SDL_UpdateWindowSurface(window);
  } else {
    SDL_Rect r{view.x, view.y, view.w, view.h};
    SDL_UpdateWindowSurfaceRects(window, &r, 1);
  }
}

// Needs overlay to be non-null. If the texture cannot be made, the overlay is left out of this
// present and creation is tried again at the next.
void SdlWindow::DrawOverlayRendered(int w, int h) {
  if (!overlayTexture || overlayW != w || overlayH != h) {
    if (overlayTexture) SDL_DestroyTexture(overlayTexture);
    overlayTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!overlayTexture) return;
    SDL_SetTextureBlendMode(overlayTexture, SDL_BLENDMODE_BLEND);
    overlayW = w;
    overlayH = h;
  }
  // Zero is fully transparent, so the picture shows wherever DrawOverlay writes nothing, and
  // nothing remains of the previous overlay.
  overlayPixels.assign(static_cast<size_t>(w) * h, 0);
  OverlayCanvas canvas{overlayPixels.data(), w, w, h, false};
  DrawOverlay(canvas, *overlay, HostFont());
  SDL_UpdateTexture(overlayTexture, nullptr, overlayPixels.data(), w * 4);
  SDL_RenderCopy(renderer, overlayTexture, nullptr, nullptr);
}

void SdlWindow::PresentRendered(bool pictureChanged) {
  int w = 0, h = 0;
  // Asked in output pixels, which on a high-DPI display can outnumber the window's own units.
  SDL_GetRendererOutputSize(renderer, &w, &h);
  bool refit = Refit(w, h);
  // Integer mode too: its rows come out whole from the pre-scaled image, its columns sharp.
  bool sharp = SDL_RenderTargetSupported(renderer);
  // The target's size follows the whole-number factors: with preX 3 and preY 4 it is 960x800.
  // Resizing the window keeps the texture as long as both factors stay the same.
  if (sharp && (!prescaled || prescaledX != view.preX || prescaledY != view.preY)) {
    if (prescaled) SDL_DestroyTexture(prescaled);
    prescaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  320 * view.preX, 200 * view.preY);
    if (prescaled) SDL_SetTextureScaleMode(prescaled, SDL_ScaleModeLinear);
    prescaledX = view.preX;
    prescaledY = view.preY;
    // A new target holds no picture yet, so it must be filled below even when the picture itself
    // has not changed.
    refit = true;
  }
  // The palette is baked into argb here, so a change of colours alone also needs pictureChanged to
  // be true.
  if (pictureChanged) {
    for (size_t i = 0; i < indices.size(); ++i) {
      const uint8_t* c = rgb[indices[i]];
      argb[i] = 0xFF000000u | (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
    }
    SDL_UpdateTexture(source, nullptr, argb.data(), 320 * 4);
  }
  if (sharp && prescaled && (pictureChanged || refit)) {
    SDL_SetRenderTarget(renderer, prescaled);
    SDL_RenderCopy(renderer, source, nullptr, nullptr);
    // Drawing must return to the window here, or the clear and copies below would land in
    // prescaled.
    SDL_SetRenderTarget(renderer, nullptr);
  }
  // The back buffer's contents are not kept after SDL_RenderPresent, so every present clears and
  // draws the full output, borders included.
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_Rect dst{view.x, view.y, view.w, view.h};
  if (text) {
    SDL_UpdateTexture(textTexture, nullptr, textArgb.data(), 640 * 4);
    SDL_RenderCopy(renderer, textTexture, nullptr, &dst);
  } else if (sharp && prescaled) {
    SDL_RenderCopy(renderer, prescaled, nullptr, &dst);
  } else {
    // Without a pre-scaled image the 320x200 texture is stretched straight to the view, with
    // softer edges.
    SDL_SetTextureScaleMode(source, SDL_ScaleModeLinear);
    SDL_RenderCopy(renderer, source, nullptr, &dst);
  }
  if (overlay) DrawOverlayRendered(w, h);
  overlayShown = overlay != nullptr;
  SDL_RenderPresent(renderer);
}
