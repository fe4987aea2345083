// The window's overlay: the control strip, the help and the notes, drawn by the host over the picture.
#include "host/window_overlay.h"

#include <algorithm>
#include <cstdio>

namespace {
// Paints a translucent control strip, text boxes and icons into a 32-bit canvas, and turns pointer
// positions back into a time, a volume or a step. DrawOverlay takes its geometry from LayoutStrip,
// and what it paints ends in Painter::Blend, pixel by pixel. BarTimeAt and VolumeAt invert that
// same geometry, so they need a layout made for the size that was drawn. Nothing is kept between
// calls.
constexpr uint32_t White = 0xFFFFFF, Grey = 0xA0A0A0, Dark = 0x505050, Accent = 0x55AAFF;

// Borrows canvas and font by reference, so it must not outlive them. unit is the size of a font
// dot in pixels and must be at least 1, because Text divides by it.
struct Painter {
  OverlayCanvas& c;
  const OverlayFont& font;
  int unit;

  // The bounds test here is what lets Text run off the canvas edge without clipping for itself.
  void Blend(int x, int y, uint32_t rgb, int alpha) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h || alpha <= 0) return;
    uint32_t& d = c.pixels[static_cast<size_t>(y) * static_cast<size_t>(c.pitch) + static_cast<size_t>(x)];
    uint32_t da = c.opaque ? 255 : d >> 24;
    uint32_t sa = static_cast<uint32_t>(std::min(alpha, 255));
    // Porter-Duff "over" in straight alpha; an opaque canvas keeps its alpha at full.
    uint32_t oa = sa + da * (255 - sa) / 255;
    if (oa == 0) return;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      uint32_t s = (rgb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
      // Black at alpha 170 over opaque white: oa is 170 + 85 = 255 and v is 255 * 85 / 255 = 85.
      // Over an empty layer pixel da is 0, so v is s itself and only the alpha carries the
      // translucency.
      uint32_t v = (s * sa + t * da * (255 - sa) / 255) / oa;
      out |= std::min<uint32_t>(v, 255) << shift;
    }
    d = out | (c.opaque ? 0xFF000000u : oa << 24);
  }

  // Clipping before the loops keeps a large off-canvas rectangle cheap; a zero or negative size
  // paints nothing.
  void Fill(const OverlayRect& r, uint32_t rgb, int alpha) {
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int x1 = std::min(c.w, r.x + r.w), y1 = std::min(c.h, r.y + r.h);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Blend(x, y, rgb, alpha);
  }

  int CellW() const { return 8 * unit; }
  int CellH() const { return 16 * unit; }
  int TextW(const std::string& s) const { return static_cast<int>(s.size()) * CellW(); }

  // One glyph in a cell of 8 x 16 units, whatever the font's own height.
  void Text(int x, int y, const std::string& s, uint32_t rgb) {
    for (size_t i = 0; i < s.size(); ++i) {
      // Without the unsigned cast, bytes above 127 could index before the glyph table.
      int ch = static_cast<unsigned char>(s[i]);
      if (ch >= font.count || !font.glyphs) ch = '?';
      const uint8_t* g = font.glyphs + ch * font.rows;
      int cx = x + static_cast<int>(i) * CellW();
      for (int py = 0; py < CellH(); ++py) {
        // Stretches the font's rows over the cell: at unit 1 an 8-row font shows each row twice, a
        // 16-row font once.
        uint8_t bits = g[py * font.rows / CellH()];
        for (int px = 0; px < CellW(); ++px)
          if (bits & (0x80 >> (px / unit))) Blend(cx + px, y + py, rgb, 255);
      }
    }
  }

  void PlayIcon(const OverlayRect& r, bool paused) {
    int s = r.h / 2, x = r.x + r.w / 2 - s / 2, y = r.y + r.h / 4;
    if (paused) {
      // A triangle pointing right: what a click does.
      for (int row = 0; row < s; ++row) {
        // Rows widen by two pixels down to the middle and narrow again: with s = 20 the lengths
        // run 1, 3 ... 19, 19 ... 3, 1.
        int len = (row < s / 2 ? row : s - 1 - row) * 2 + 1;
        Fill({x, y + row, len, 1}, White, 255);
      }
    } else {
      Fill({x, y, s / 3, s}, White, 255);
      Fill({x + s - s / 3, y, s / 3, s}, White, 255);
    }
  }

  void SpeakerIcon(const OverlayRect& r, bool muted) {
    int s = r.h / 2, x = r.x + r.w / 2 - s / 2, y = r.y + r.h / 4;
    Fill({x, y + s / 3, s / 3, s / 3}, White, 255);
    // The cone: each column starts one pixel higher and ends one lower than the column before.
    for (int col = 0; col < s / 3; ++col)
      Fill({x + s / 3 + col, y + s / 3 - col, 1, s / 3 + 2 * col}, White, 255);
    if (muted) {
      for (int i = 0; i < s / 2; ++i) {
        Fill({x + s * 3 / 4 + i - unit, y + s / 4 + i, 2 * unit, unit}, 0xFF5050, 255);
        Fill({x + s * 3 / 4 + i - unit, y + s * 3 / 4 - i, 2 * unit, unit}, 0xFF5050, 255);
      }
    } else {
      Fill({x + s * 3 / 4, y + s / 4, unit, s / 2}, White, 255);
      Fill({x + s, y + s / 8, unit, s * 3 / 4}, White, 255);
    }
  }

  // A box with text lines, laid out from its top left.
  void Box(int x, int y, const std::vector<std::string>& lines) {
    int w = 0;
    for (const std::string& l : lines) w = std::max(w, TextW(l));
    int pad = CellW();
    int lineH = CellH() * 5 / 4;
    // The last line needs no gap below it, so one gap is taken off: at unit 1 a single line gives
    // 20 + 16 - 4 = 32, which is 8 + 16 + 8.
    Fill({x, y, w + 2 * pad, static_cast<int>(lines.size()) * lineH + 2 * pad - (lineH - CellH())}, 0x000000,
         200);
    for (size_t i = 0; i < lines.size(); ++i)
      Text(x + pad, y + pad + static_cast<int>(i) * lineH, lines[i], White);
  }
};

// Whole steps keep the font's dots square and even: heights 720, 800 and 1080 give 1, 2 and 2.
int Unit(int h) {
  return std::max(1, h / 400);
}
}  // namespace

// Places play from the left and volume and mute from the right; the bar takes what remains. At 960
// x 720 play starts at 8, the bar covers 96 to 784, mute starts at 832 and volume at 872.
StripLayout LayoutStrip(int w, int h) {
  StripLayout l;
  int u = Unit(h);
  l.scale = u;
  int sh = 40 * u;
  l.strip = {0, h - sh, w, sh};
  l.play = {8 * u, h - sh, sh, sh};
  // Six text cells: five for a time such as 12:34 and one for the gap that DrawOverlay leaves
  // beside the bar.
  int timeW = 6 * 8 * u;
  int right = w - 8 * u;
  l.volume = {right - 80 * u, h - sh, 80 * u, sh};
  l.mute = {l.volume.x - sh, h - sh, sh, sh};
  int barX = l.play.x + l.play.w + timeW;
  int barEnd = l.mute.x - timeW;
  // BarTimeAt divides by this width, so it stays at least 1 in a very narrow window.
  l.bar = {barX, h - sh, std::max(1, barEnd - barX), sh};
  return l;
}

uint64_t BarTimeAt(const StripLayout& l, int x, uint64_t totalNs) {
  // The upper limit is w, not w - 1, so that the right end gives the full time.
  int at = std::clamp(x - l.bar.x, 0, l.bar.w);
  return static_cast<uint64_t>(static_cast<long double>(totalNs) * at / l.bar.w);
}

float VolumeAt(const StripLayout& l, int x) {
  return std::clamp(static_cast<float>(x - l.volume.x) / static_cast<float>(l.volume.w), 0.0f, 1.0f);
}

// Scans the whole list and keeps the last match, so steps should be in ascending time. For times
// 0, 5, 5, 9 and timeNs 5 the result is 2, the later of the equal pair.
int StepAt(const std::vector<OverlayStep>& steps, uint64_t timeNs) {
  int found = -1;
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].timeNs <= timeNs) found = static_cast<int>(i);
  return found;
}

std::string FormatPlayerTime(uint64_t ns) {
  // Part seconds are dropped, so 59.9 s still reads 0:59.
  uint64_t s = ns / 1'000'000'000;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  }
  return text;
}

// Later drawing covers earlier: note, help, strip, then the hover label.
void DrawOverlay(OverlayCanvas& canvas, const OverlayState& st, const OverlayFont& font) {
  int u = Unit(canvas.h);
  Painter p{canvas, font, u};
  if (!st.note.empty()) p.Box(16 * u, 16 * u, {st.note});
  if (st.help && !st.helpLines.empty()) {
    int w = 0;
    for (const std::string& l : st.helpLines) w = std::max(w, p.TextW(l));
    int lineH = p.CellH() * 5 / 4;
    int boxH = static_cast<int>(st.helpLines.size()) * lineH + 2 * p.CellW();
    // Box works from its top left, hence the width measured beforehand. The box sits half a strip
    // height above centre, but never above the top edge, so the first help lines stay visible.
    p.Box((canvas.w - w) / 2 - p.CellW(), std::max(0, (canvas.h - boxH) / 2 - 20 * u), st.helpLines);
  }
  if (!st.strip) return;
  StripLayout l = LayoutStrip(canvas.w, canvas.h);
  p.Fill(l.strip, 0x000000, 170);
  p.PlayIcon(l.play, st.paused);
  int textY = l.strip.y + (l.strip.h - p.CellH()) / 2;
  // total is a divisor below, and capping elapsed keeps the played part inside the bar.
  uint64_t total = std::max<uint64_t>(1, st.totalNs);
  uint64_t elapsed = std::min(st.elapsedNs, total);
  // The placeholder is five characters, as wide as 12:34.
  std::string now = st.seeking ? "  ..." : FormatPlayerTime(elapsed);
  p.Text(l.bar.x - p.TextW(now) - 8 * u, textY, now, White);
  p.Text(l.bar.x + l.bar.w + 8 * u, textY, FormatPlayerTime(total), Grey);
  // The bar: played part, the steps' marks, the playing position.
  int barH = 6 * u, barY = l.bar.y + (l.bar.h - barH) / 2;
  int played = static_cast<int>(static_cast<long double>(l.bar.w) * elapsed / total);
  p.Fill({l.bar.x, barY, l.bar.w, barH}, Dark, 255);
  p.Fill({l.bar.x, barY, played, barH}, Accent, 255);
  if (st.steps) {
    for (const OverlayStep& s : *st.steps) {
      // Marks at either end of the bar would tell nothing. Skipped steps are still named on hover,
      // since StepAt searches the full list.
      if (s.brief || s.timeNs == 0 || s.timeNs >= total) continue;
      int x = l.bar.x + static_cast<int>(static_cast<long double>(l.bar.w) * s.timeNs / total);
      p.Fill({x - u / 2, barY - 3 * u, std::max(1, u), barH + 6 * u}, White, 220);
    }
  }
  p.Fill({l.bar.x + played - 3 * u, barY - 3 * u, 6 * u, barH + 6 * u}, White, 255);
  p.SpeakerIcon(l.mute, st.muted);
  int volH = 6 * u, volY = l.volume.y + (l.volume.h - volH) / 2;
  p.Fill({l.volume.x, volY, l.volume.w, volH}, Dark, 255);
  p.Fill({l.volume.x, volY, static_cast<int>(l.volume.w * (st.muted ? 0.0f : st.volume)), volH},
         st.muted ? Grey : White, 255);
  // Hover on the bar: the step under the pointer and its time.
  if (st.steps && l.bar.Contains(st.mouseX, st.mouseY)) {
    uint64_t at = BarTimeAt(l, st.mouseX, total);
    int step = StepAt(*st.steps, at);
    std::string label = FormatPlayerTime(at);
    if (step >= 0) label = (*st.steps)[static_cast<size_t>(step)].name + "  " + label;
    int boxW = p.TextW(label) + 2 * p.CellW();
    // std::clamp needs its upper limit not below its lower one, hence the inner max when the label
    // is wider than the canvas.
    int x = std::clamp(st.mouseX - boxW / 2, 0, std::max(0, canvas.w - boxW));
    p.Box(x, l.strip.y - p.CellH() - 3 * p.CellW(), {label});
  }
}
