// Block text: each set dot of an 8x8 ROM glyph becomes a 2x2 block of colour 255.
#include "vga/block_text.h"

#include <cstddef>

#include "program_face.h"
#include "vga/screen.h"

namespace {
constexpr size_t MaxTextLength = 255;  // a length-prefixed string holds no more
constexpr uint8_t TextColour = 255;

// Offsets are 16-bit, so positions off the page wrap; a page is 64,000 bytes,
// so the 1,536 offsets past its end are dropped instead of written past it.
bool PutBlockPixel(uint8_t* page, int px, int py) {
  uint16_t offset = static_cast<uint16_t>(py * 320 + px);
  if (offset >= PageBytes) return false;
  page[offset] = TextColour;
  return true;
}
}  // namespace

void DrawBlockText(int16_t x, int16_t y, std::string_view text, uint8_t* page, int16_t dotStepX,
                   int16_t rowStepY, int16_t charAdvance) {
  if (text.empty()) return;
  const uint8_t* font = BiosFont8x8();
  size_t length = text.size() < MaxTextLength ? text.size() : MaxTextLength;
  uint64_t written = 0;
  for (size_t k = 0; k < length; ++k) {
    uint8_t ch = static_cast<uint8_t>(text[k]);
    // The ROM table ends after character 127; anything above has no glyph here.
    if (ch >= 128) continue;
    int16_t x0 = static_cast<int16_t>(x + static_cast<int16_t>(k) * charAdvance);
    const uint8_t* glyph = font + 8 * ch;
    for (int r = 0; r < 8; ++r) {
      uint8_t g = glyph[r];
      if (g == 0) continue;
      int py = static_cast<int16_t>(y + r * rowStepY);
      for (int j = 0; j < 8; ++j) {
        if (!(g & (0x80 >> j))) continue;
        int px = static_cast<int16_t>(x0 + j * dotStepX);
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) written += PutBlockPixel(page, px + dx, py + dy);
      }
    }
  }
  if (page == Screen) ChargeDisplayBytes(written);
}
