// The DOS text screen a host shows before the program sets its graphics mode: 80x25 cells in mode
// 03h's light grey on black, fed with the bytes the console writes as a BIOS teletype takes them,
// with a blinking underline cursor, drawn with the 8x16 glyphs into a 640x400 picture.
//
// Not thread-safe: the host keeps the screen under the lock it already holds for its console.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The 8x16 text-mode glyphs linked into the hosts (code page 437 places 0..255, 16 bytes each, bit 7 the
// leftmost dot).
const uint8_t* DefaultTextGlyphs();

class TextScreen {
 public:
  static constexpr int Columns = 80, Rows = 25;
  static constexpr int CellWidth = 8, CellHeight = 16;
  static constexpr int Width = Columns * CellWidth, Height = Rows * CellHeight;  // 640 x 400
  // Mode 03h's attribute for text the console writes: light grey (7) on black (0).
  static constexpr uint8_t DefaultAttribute = 0x07;
  // The cursor is on for 8 retraces of 70 Hz and off for 8, as the VGA blinks it; it lies on the
  // cell's rows 14 and 15.
  static constexpr uint64_t BlinkHalfPeriodNs = 8 * 1'000'000'000ull / 70;
  static constexpr int CursorFirstRow = 14, CursorLastRow = 15;

  explicit TextScreen(const uint8_t* glyphs = DefaultTextGlyphs());

  // Blank cells, cursor at the top left: what setting mode 03h leaves.
  void Clear();
  // Console output, byte by byte: CR to column 0; LF down a row; BS one column left (not past the
  // first, and not erasing, as the BIOS does); TAB to the next multiple of 8; BEL makes no mark; every
  // other byte is its code page 437 glyph. Past the last column the line wraps; below the last row
  // the screen scrolls up one row.
  void Write(std::string_view bytes);
  void Put(uint8_t byte);

  uint8_t CharAt(int column, int row) const { return cells_[Index(column, row)].ch; }
  uint8_t AttributeAt(int column, int row) const { return cells_[Index(column, row)].attribute; }
  // A row's characters with the trailing blanks left out (for tests and logs).
  std::string RowText(int row) const;
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  // Goes up by one whenever what the screen shows changes (not for the cursor's blinking).
  uint64_t Version() const { return version_; }

  static bool CursorOn(uint64_t timeNs) { return (timeNs / BlinkHalfPeriodNs) % 2 == 0; }
  // Whether the picture at timeNs differs from the one at the last Render (the cursor blinked, or
  // the text changed since): a host redraws only then.
  bool ChangedSince(uint64_t version, bool cursorWasOn, uint64_t timeNs) const {
    return version != version_ || cursorWasOn != CursorOn(timeNs);
  }

  // The picture at machine or wall time timeNs, 640x400, top row first: colour indices 0..15 of the
  // text-mode palette, or RGBA bytes (alpha 255).
  void Render(uint8_t* indices, uint64_t timeNs) const;
  void RenderRgba(uint8_t* rgba, uint64_t timeNs) const;

  // The 16 colours of the text-mode palette as 8-bit RGB.
  static const std::array<std::array<uint8_t, 3>, 16>& Palette();

 private:
  struct Cell {
    uint8_t ch = ' ';
    uint8_t attribute = DefaultAttribute;
  };
  static size_t Index(int column, int row) { return static_cast<size_t>(row * Columns + column); }
  void NewLine();

  const uint8_t* glyphs_;
  std::array<Cell, Columns * Rows> cells_{};
  int column_ = 0, row_ = 0;
  uint64_t version_ = 0;
};
