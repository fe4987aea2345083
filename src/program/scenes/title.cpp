// Title scene: a ray background from a polar table and a ring texture, with text glowing in over it.
#include "scenes/title.h"

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/scene_wait.h"
#include "program_face.h"
#include "program_record.h"
#include "scenes/ext80.h"
#include "scenes/glow.h"
#include "scenes/scenes.h"
#include "vga/block_text.h"
#include "vga/palette.h"
#include "vga/screen.h"

TitleState Title;
PROGRAM_RECORD_RELEASED_BY(Title, ReleaseTitle);

void BuildPolarTable(uint8_t* table) {
  for (int r = 0; r < 100; ++r) {
    int dy = r - 100;
    for (int c = 0; c < 160; ++c) {
      int dx = c - 160;
      int n = r * 160 + c;
      table[2 * n] = static_cast<uint8_t>(-dy);
      // The angle is kept as a 32-bit float: on the diagonal that rounding
      // pushes cos^2 x 800 just under 400, and the byte is 143, not 144.
      float angle = static_cast<float>(Ext80Atan(Ext80(dy) / dx));
      Ext80 cosine = Ext80Cos(Ext80(angle));
      int64_t product = static_cast<int64_t>(cosine * 800 * cosine);
      table[2 * n + 1] = static_cast<uint8_t>(product % 256);
    }
  }
}

void BuildRingTexture(uint8_t* texture) {
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j)
      texture[i * 256 + j] = static_cast<uint8_t>(((j - 128) * (j - 128) + (i - 128) * (i - 128)) / 520 + 1);
}

void SetTitlePalette() {
  // Brightness ignores the blue, which climbs four times across the ramp.
  SetGreyBlueRamp();
  for (int i = 0; i < 256; ++i) Title.brightness[i] = static_cast<uint8_t>(3 * (i / 4));
}

void RenderTitleBackground() {
  const uint8_t* polar = Title.polarTable;
  const uint8_t* ring = Title.ringTexture;
  uint8_t* page = Title.titlePage;
  for (int x = 0; x <= 159; ++x) {
    for (int y = TitleBandFirstRow; y <= 99; ++y) {
      int e = polar[2 * (y * 160 + x) + 1];
      // Row byte of entry x + y + 160, not of y x 160 + x: it is 99 or 98, so
      // the rays sample the texture's middle rows only.
      int f = polar[2 * (x + y + 160)];
      uint8_t left = ring[static_cast<uint16_t>(f * 256 - e)];
      uint8_t right = ring[static_cast<uint16_t>(f * 256 + e)];
      page[y * 320 + x] = left;
      page[(199 - y) * 320 + 319 - x] = left;
      page[y * 320 + 319 - x] = right;
      page[(199 - y) * 320 + x] = right;
    }
  }
  CopyPage(page, Screen);
}

namespace {
// Bit k set where a[k] and b[k] differ, for 16 bytes.
uint32_t DifferingBytes16(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
#else
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) mask |= uint32_t{a[k] != b[k]} << k;
  return mask;
#endif
}

// Puts a pass on the screen a column at a time, charging each column. The screen usually holds
// the other pass of the same text already, which differs only near the letters' edges, so only the
// bytes that differ are written: the screen is the same after every column, at less cost.
void ShowPassByColumns(const uint8_t* pass) {
  constexpr int rows = GlowLastRow - GlowFirstRow + 1;
  uint8_t* band = Screen + GlowFirstByte;
  for (int x0 = 0; x0 < 320; x0 += 16) {
    uint32_t masks[rows];
    int changedRows[rows];
    int changed = 0;
    uint32_t anyRow = 0;
    for (int y = 0; y < rows; ++y) {
      uint32_t m = DifferingBytes16(band + y * 320 + x0, pass + y * 320 + x0);
      if (m == 0) continue;
      masks[changed] = m;
      changedRows[changed++] = y;
      anyRow |= m;
    }
    for (int x = x0; x < x0 + 16; ++x) {
      uint32_t bit = 1u << (x - x0);
      if (anyRow & bit) {
        for (int k = 0; k < changed; ++k) {
          int o = changedRows[k] * 320 + x;
          if (masks[k] & bit) band[o] = pass[o];
        }
      }
      ChargeDisplayBytes(rows);
    }
  }
}
}  // namespace

void BurnStep() {
  static_assert(GlowFirstRow == TitleBandFirstRow && GlowLastRow == TitleBurnLastRow);
  uint16_t bright[256];
  for (int c = 0; c < 256; ++c) bright[c] = Title.brightness[c];
  // First pass: taps o-1..o+3 spread the glow left; second: o-3..o+1, right.
  // Both go straight to the screen, so the glow shimmers between them. The
  // screen is written and charged a column at a time (a retrace inside a pass
  // shows the columns done so far), but each pass is worked out along the rows first.
  for (int firstTap : {-1, -3})
    ShowPassByColumns(GlowPassKept(Title.textPage, Title.titlePage, bright, firstTap));
}

void TitleSetUp() {
  Title.titlePage = new uint8_t[PageBytes];
  ClearPage(Title.titlePage);
  Title.polarTable = new uint8_t[PolarTableBytes];
  BuildPolarTable(Title.polarTable);
  Title.ringTexture = new uint8_t[RingTextureBytes];
  BuildRingTexture(Title.ringTexture);
  SetTitlePalette();
  Title.textPage = new uint8_t[PageBytes];
  ClearPage(Title.textPage);
  RenderTitleBackground();
}

void ReleaseTitle() {
  delete[] Title.ringTexture;
  delete[] Title.titlePage;
  delete[] Title.textPage;
  delete[] Title.polarTable;
  Title.ringTexture = Title.titlePage = Title.textPage = Title.polarTable = nullptr;
}

void RunTitleScene() {
  struct Line {
    const char* text;
    int16_t x, y;
    int32_t mark;
  };
  static const Line lines[] = {
      {"first", 80, 60, 420}, {"presented", 140, 80, 510}, {"an Zendel", 90, 120, 720}};

  TitleSetUp();
  HoldUntil(380);
  for (const Line& line : lines) {
    DrawBlockText(line.x, line.y, line.text, Title.textPage, 2, 3, 15);
    FrameLoopUntil(line.mark, [] { BurnStep(); });
  }
  ClearScreen();
  ReleaseTitle();
}
