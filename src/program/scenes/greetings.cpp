// Greetings: the Real6 lookup table, ring texture, mirrored background and the two-pass text frame.
#include "scenes/greetings.h"

#include <cstring>
#include <initializer_list>

#include "driver/resources.h"
#include "driver/scene_wait.h"
#include "program_face.h"
#include "program_record.h"
#include "scenes/glow.h"
#include "scenes/real6.h"
#include "scenes/scenes.h"
#include "vga/block_text.h"
#include "vga/palette.h"
#include "vga/screen.h"

// Samples a ring texture through a polar lookup table to make a still background, then repeatedly
// blurs a page of text over it onto the screen. All steps share the one global record.
// GreetingsScene fills it in order: table and texture must exist before DrawGreetBackground reads
// them, and text, background and levels before GreetFrame. ReleaseGreetings owns the cleanup on
// entry, on an exception and at the end.
GreetingsState Greetings;
PROGRAM_RECORD_RELEASED_BY(Greetings, ReleaseGreetings);

uint8_t* BuildGreetTable(int16_t width, int16_t height, int16_t scale) {
  uint8_t* table = new uint8_t[2 * width * height];
  const Real6 half = Real6Div(Real6FromInt(1), Real6FromInt(2));
  const Real6 angleScale = Real6FromInt(511), two = Real6FromInt(2), depthScale = Real6FromInt(scale);
  int n = 0;
  for (int i = -height; i <= -1; ++i) {
    Real6 row = Real6FromInt(i);
    for (int j = -width; j <= -1; ++j) {
      // The half step keeps the divisor off zero: across runs from -159.5 to -0.5 at width 160.
      Real6 across = Real6FromInt(j) + half;
      // Row and across are both negative, so the angle lies between 0 and pi/2. Row -100 over
      // across -0.5 gives about 1.566, scaled to 400 and stored as 144.
      Real6 t = Real6Arctan(row / across);
      // Both bytes keep the low 8 bits: the angle passes 255, the depth is negative.
      table[2 * n] = static_cast<uint8_t>(Real6Trunc(t * angleScale / two));
      table[2 * n + 1] = static_cast<uint8_t>(Real6Trunc(Real6Cos(t) * depthScale * across));
      ++n;
    }
  }
  return table;
}

// Values run from 1 at the centre (128, 128) to 64 at corner (0, 0), where 32768 / 520 + 1 = 64.
void BuildGreetTexture(uint8_t* texture) {
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      texture[256 * y + x] = static_cast<uint8_t>(((x - 128) * (x - 128) + (y - 128) * (y - 128)) / 520 + 1);
}

void DrawGreetBackground(uint8_t angleOffset, uint8_t depthOffset) {
  GreetingsState& s = Greetings;
  const int a = angleOffset, p = depthOffset;
  for (int x = 0; x <= 159; ++x) {
    for (int y = 25; y <= 99; ++y) {
      int v = s.table[2 * (y * 160 + x) + 1];
      // The angle byte comes from entry x + y + 160, so it depends on x + y alone.
      int u = s.table[2 * (x + y + 160)];
      // The 16-bit cast wraps the index inside the 65536-byte texture, negative values included: u
      // = 0, v = 10 with zero offsets reads texel 65526.
      uint8_t t1 = s.texture[static_cast<uint16_t>((u + a) * 256 - v - p)];
      uint8_t t2 = s.texture[static_cast<uint16_t>((u - a) * 256 + v + p)];
      s.background[y * 320 + x] = t1;
      s.background[(199 - y) * 320 + (319 - x)] = t1;
      s.background[y * 320 + (319 - x)] = t2;
      s.background[(199 - y) * 320 + x] = t2;
    }
  }
  CopyPage(s.background, Screen);
}

namespace {
constexpr uint64_t FramePassBytes = GlowBytes;

// Nothing looks at the screen inside a pass (it is charged at the end), so it goes straight there.
void GreetPass(const GreetingsState& s, int firstTap) {
  // Sums of three byte levels can reach 765, hence 16 bits.
  uint16_t level[256];
  for (int c = 0; c < 256; ++c)
    level[c] = static_cast<uint16_t>(s.levels[0][c] + s.levels[1][c] + s.levels[2][c]);
  GlowPass(s.text, s.background, level, firstTap, Screen + GlowFirstByte);
  ChargeDisplayBytes(FramePassBytes);
}

}  // namespace

void ReleaseGreetings() {
  GreetingsState& s = Greetings;
  delete[] s.text;
  delete[] s.texture;
  delete[] s.background;
  delete[] s.table;
  // Nulling the pointers makes a repeated release harmless.
  s.text = s.texture = s.background = s.table = nullptr;
}

void GreetFrame() {
  // Both passes read the text and background pages, not the screen, so the second replaces the
  // first with the blur window moved two pixels.
  GreetPass(Greetings, -1);
  GreetPass(Greetings, -3);
}

std::string_view GreetLine(int n) {
  std::string_view all(GreetingsText, GreetingsTextSize);
  for (int k = 0; k < n && !all.empty(); ++k) {
    size_t end = all.find('\n');
    // Running out of lines leaves an empty view, so a too large n yields an empty line.
    all = end == std::string_view::npos ? std::string_view{} : all.substr(end + 1);
  }
  std::string_view line = all.substr(0, all.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void GreetingsScene() {
  GreetingsState& s = Greetings;
  ReleaseGreetings();
  try {
    s.background = new uint8_t[PageBytes];
    ClearPage(s.background);
    s.table = BuildGreetTable(160, 100, 800);
    s.texture = new uint8_t[GreetTextureBytes];
    BuildGreetTexture(s.texture);
    SetGreyBlueRamp();
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) s.levels[c][i] = static_cast<uint8_t>(i >> 2);
    s.text = new uint8_t[PageBytes];
    ClearPage(s.text);
    int page = 0;
    for (int32_t mark : {4320, 4400, 4540, 4655, 4750, 4925}) {
      ClearPage(s.text);
      DrawGreetBackground(0, 0);
      if (page < 5) {
        for (int k = 0; k < 6; ++k)
          DrawBlockText(5, static_cast<int16_t>(30 + 25 * k), GreetLine(6 * page + k), s.text, 1, 2, 11);
      } else {
        DrawBlockText(30, 100, GreetClosingLine, s.text, 1, 2, 11);
      }
      FrameLoopUntil(mark, [] { GreetFrame(); });
      ++page;
    }
  } catch (...) {
    ReleaseGreetings();  // a run ended from outside still gives the blocks back
    throw;
  }
  ReleaseGreetings();
}
