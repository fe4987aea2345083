// The DOS text screen: a BIOS teletype's handling of the console's bytes, drawn with the 8x16 glyphs.
#include "host/text_screen.h"

extern "C" const uint8_t TextFontBlob[];

const uint8_t* DefaultTextGlyphs() {
  return TextFontBlob;
}

TextScreen::TextScreen(const uint8_t* glyphs) : glyphs_(glyphs) {
  Clear();
}

void TextScreen::Clear() {
  cells_.fill(Cell{});
  column_ = row_ = 0;
  ++version_;
}

void TextScreen::NewLine() {
  if (row_ < Rows - 1) {
    ++row_;
    return;
  }
  // Scroll up one row; the new bottom row is blank in the default attribute.
  for (size_t i = 0; i + Columns < cells_.size(); ++i) cells_[i] = cells_[i + Columns];
  for (int c = 0; c < Columns; ++c) cells_[Index(c, Rows - 1)] = Cell{};
}

void TextScreen::Put(uint8_t byte) {
  switch (byte) {
    case '\r':
      column_ = 0;
      break;
    case '\n':
      NewLine();
      break;
    case '\b':
      if (column_ > 0) --column_;
      break;
    case '\t':
      // Spaces up to the next tab stop, wrapping as any text does.
      do {
        Put(' ');
      } while (column_ % 8 != 0);
      return;
    case '\a':
      return;  // the beep is the host's to give, if any
    default:
      cells_[Index(column_, row_)] = Cell{byte, DefaultAttribute};
      if (++column_ == Columns) {
        column_ = 0;
        NewLine();
      }
      break;
  }
  ++version_;
}

void TextScreen::Write(std::string_view bytes) {
  for (char c : bytes) Put(static_cast<uint8_t>(c));
}

std::string TextScreen::RowText(int row) const {
  std::string s;
  for (int c = 0; c < Columns; ++c) s += static_cast<char>(CharAt(c, row));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const std::array<std::array<uint8_t, 3>, 16>& TextScreen::Palette() {
  // The 16 text colours as the VGA's default DAC sets them (6-bit levels 0, 21, 42, 63 in 8 bits),
  // with brown's green at half.
  static const std::array<std::array<uint8_t, 3>, 16> colours = {{
      {0, 0, 0},
      {0, 0, 170},
      {0, 170, 0},
      {0, 170, 170},
      {170, 0, 0},
      {170, 0, 170},
      {170, 85, 0},
      {170, 170, 170},
      {85, 85, 85},
      {85, 85, 255},
      {85, 255, 85},
      {85, 255, 255},
      {255, 85, 85},
      {255, 85, 255},
      {255, 255, 85},
      {255, 255, 255},
  }};
  return colours;
}

void TextScreen::Render(uint8_t* indices, uint64_t timeNs) const {
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < Columns; ++column) {
      const Cell& cell = cells_[Index(column, row)];
      const uint8_t* glyph = glyphs_ + cell.ch * CellHeight;
      uint8_t fg = cell.attribute & 0x0F, bg = (cell.attribute >> 4) & 0x07;
      for (int y = 0; y < CellHeight; ++y) {
        uint8_t* out = indices + static_cast<size_t>((row * CellHeight + y) * Width + column * CellWidth);
        uint8_t bits = glyph[y];
        for (int x = 0; x < CellWidth; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
  if (!CursorOn(timeNs)) return;
  // The cursor takes the colour of the text in its cell.
  uint8_t fg = AttributeAt(column_, row_) & 0x0F;
  for (int y = CursorFirstRow; y <= CursorLastRow; ++y) {
    uint8_t* out = indices + static_cast<size_t>((row_ * CellHeight + y) * Width + column_ * CellWidth);
    for (int x = 0; x < CellWidth; ++x) out[x] = fg;
  }
}

void TextScreen::RenderRgba(uint8_t* rgba, uint64_t timeNs) const {
  // Rendered as indices into the tail of the buffer, then widened from the front: each index is read
  // before its four bytes overwrite it.
  uint8_t* indices = rgba + static_cast<size_t>(Width) * Height * 3;
  Render(indices, timeNs);
  const auto& palette = Palette();
  for (size_t i = 0; i < static_cast<size_t>(Width) * Height; ++i) {
    const auto& c = palette[indices[i] & 15];
    uint8_t* p = rgba + i * 4;
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
  }
}
