// contact_sheet OUT.png [ASSETDIR]: every picture under each palette it is shown with, the countdown
// strips and the font, on one PNG at twice the size.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef ART_ASSET_DIR
// Draws the generated assets onto one RGB sheet in memory and saves it as a PNG. main loads each
// file with its exact expected size, turns the 6-bit palettes into 8-bit colours, and places
// pictures, labels and font samples at fixed positions. Everything drawn ends in Put, which clips
// to the sheet. The font has to be loaded before the first label, and the background filled before
// anything is drawn. WritePng does the enlarging, so all positions are in unzoomed pixels.
#define ART_ASSET_DIR "assets"
#endif

namespace {

constexpr int SheetWidth = 664, SheetHeight = 512, Zoom = 2;

struct Sheet {
  std::vector<uint8_t> Rgb = std::vector<uint8_t>(SheetWidth * SheetHeight * 3, 0);
  std::vector<uint8_t> Font;
};

std::vector<uint8_t> Load(const std::string& path, size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The pictures are read at fixed offsets without further checks, so a wrong length ends the
  // program here. A file that cannot be opened shows up as 0 bytes.
  if (bytes.size() != size) {
    std::fprintf(stderr, "%s: %zu bytes, expected %zu\n", path.c_str(), bytes.size(), size);
    std::exit(1);
  }
  return bytes;
}

// A DAC palette in 8-bit colour: c * 255 / 63, rounded.
struct Colours {
  uint8_t Rgb[256][3];
};

// Palette bytes must not exceed 63, or the result no longer fits a byte; 32 gives 129.52, stored
// as 130.
Colours FromDac(const uint8_t* palette) {
  Colours c{};
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k)
      c.Rgb[i][k] = static_cast<uint8_t>(std::lround(palette[i * 3 + k] * 255.0 / 63.0));
  return c;
}

void Put(Sheet& s, int x, int y, const uint8_t* rgb) {
  if (x < 0 || y < 0 || x >= SheetWidth || y >= SheetHeight) return;
  for (int k = 0; k < 3; ++k) s.Rgb[(y * SheetWidth + x) * 3 + k] = rgb[k];
}

void DrawPicture(Sheet& s, int x0, int y0, const uint8_t* pixels, int w, int h, const Colours& c) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(s, x0 + x, y0 + y, c.Rgb[pixels[y * w + x]]);
}

void DrawChar(Sheet& s, int x0, int y0, unsigned char ch, const uint8_t* rgb) {
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j)
      if ((s.Font[(ch & 127) * 8 + r] >> (7 - j)) & 1) Put(s, x0 + j, y0 + r, rgb);
}

void Label(Sheet& s, int x, int y, const std::string& text) {
  const uint8_t grey[3] = {170, 170, 185};
  for (size_t i = 0; i < text.size(); ++i) DrawChar(s, x + static_cast<int>(i) * 8, y, text[i], grey);
}

bool WritePng(const Sheet& s, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with a non-zero value, so this one branch cleans up
  // for every png call below it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, SheetWidth * Zoom, SheetHeight * Zoom, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(SheetWidth * Zoom * 3);
  for (int y = 0; y < SheetHeight * Zoom; ++y) {
    // Integer division repeats each sheet pixel Zoom times both ways: output pixel (5, 3) comes
    // from sheet pixel (2, 1).
    for (int x = 0; x < SheetWidth * Zoom; ++x)
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = s.Rgb[((y / Zoom) * SheetWidth + x / Zoom) * 3 + k];
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may be written only at the close, so its result counts as part of success.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: contact_sheet OUT.png [ASSETDIR]\n");
    return 2;
  }
  const std::string dir = argc == 3 ? argv[2] : ART_ASSET_DIR;
  // The blocks lie end to end: three strips of 1800 bytes, their palette at 5400, the fourth strip
  // at 6168, picture D at 7968, E at 22968, C at 28088 and C's palette at 40888, which ends at
  // 41656.
  const std::vector<uint8_t> main = Load(dir + "/main_data.bin", 41656);
  // 320 x 130 = 41600 pixels, then 768 palette bytes.
  const std::vector<uint8_t> a = Load(dir + "/picture_a.bin", 42368);
  const std::vector<uint8_t> b = Load(dir + "/picture_b.bin", 42368);
  // 160 x 43 = 6880 pixels, then 768 palette bytes.
  const std::vector<uint8_t> end = Load(dir + "/end_picture.bin", 7648);
  Sheet s;
  s.Font = Load(dir + "/font8x8.bin", 1024);
  for (size_t i = 0; i < s.Rgb.size(); i += 3) {
    s.Rgb[i] = 28;
    s.Rgb[i + 1] = 28;
    s.Rgb[i + 2] = 34;
  }

  // LoadPalette never writes entry 255: it is shown magenta wherever a picture uses it.
  auto own = [](const uint8_t* palette) {
    Colours c = FromDac(palette);
    c.Rgb[255][0] = 255, c.Rgb[255][1] = 0, c.Rgb[255][2] = 255;
    return c;
  };
  uint8_t ramp[768];
  for (int i = 0; i < 256; ++i)
    ramp[i * 3] = ramp[i * 3 + 1] = uint8_t(i / 4), ramp[i * 3 + 2] = uint8_t(i % 64);
  // FromDac rather than own, so that entry 255 stays the ramp's white (63, 63, 63) and can be
  // copied into endColours.
  const Colours greyBlue = FromDac(ramp);
  Colours endColours = own(end.data() + 6880);
  // The credits leave the grey-blue ramp's white in entry 255 when the end palette is loaded.
  for (int k = 0; k < 3; ++k) endColours.Rgb[255][k] = greyBlue.Rgb[255][k];

  Label(s, 8, 8, "PICTURE A");
  DrawPicture(s, 8, 18, a.data(), 320, 130, own(a.data() + 41600));
  Colours flashed = own(a.data() + 41600);
  // Only entry 0 changes, so this view shows which pixels use it.
  for (int k = 0; k < 3; ++k) flashed.Rgb[0][k] = 255;
  Label(s, 336, 8, "PICTURE A, COLOUR 0 FLASHED WHITE");
  DrawPicture(s, 336, 18, a.data(), 320, 130, flashed);

  Label(s, 8, 156, "PICTURE B");
  DrawPicture(s, 8, 166, b.data(), 320, 130, own(b.data() + 41600));
  Label(s, 336, 156, "PICTURE C");
  DrawPicture(s, 336, 166, main.data() + 28088, 200, 64, own(main.data() + 40888));
  Label(s, 336, 240, "END PICTURE");
  DrawPicture(s, 336, 250, end.data(), 160, 43, endColours);

  Label(s, 8, 304, "PICTURE D, GREY-BLUE RAMP");
  DrawPicture(s, 8, 314, main.data() + 7968, 200, 75, greyBlue);
  Label(s, 216, 304, "E, RAMP");
  DrawPicture(s, 216, 314, main.data() + 22968, 80, 64, greyBlue);
  Label(s, 304, 304, "E, END");
  DrawPicture(s, 304, 314, main.data() + 22968, 80, 64, endColours);

  // The strips in the order they are shown: threes, twos, ones, zeros.
  Label(s, 400, 304, "COUNTDOWN");
  const Colours countdown = own(main.data() + 5400);
  const int stripOffsets[4] = {3600, 1800, 0, 6168};
  // Two by two, left to right: the third strip, i = 2, lands at (400, 340).
  for (int i = 0; i < 4; ++i)
    DrawPicture(s, 400 + (i % 2) * 96, 314 + (i / 2) * 26, main.data() + stripOffsets[i], 90, 20, countdown);

  Label(s, 8, 404, "FONT 8X8, CHARACTERS 0..127");
  const uint8_t white[3] = {255, 255, 255};
  // Rows of 32 in cells of 9 x 10, which leaves a gap between characters; code 65 is drawn at (17,
  // 436).
  for (int c = 0; c < 128; ++c)
    DrawChar(s, 8 + (c % 32) * 9, 416 + (c / 32) * 10, static_cast<unsigned char>(c), white);
  const char* const samples[] = {"first",
                                 "presented",
                                 "an Zendel",
                                 "..and all Dudar Uzad",
                                 "The quick brown fox jumps over the lazy dog!",
                                 "0123456789 +-*/=<>()[]{}"};
  // The samples start right of the font table, which ends before x = 296. The longest has 44
  // characters and reaches 656, inside the 664 of the sheet.
  for (int i = 0; i < 6; ++i)
    for (size_t k = 0; samples[i][k]; ++k)
      DrawChar(s, 304 + static_cast<int>(k) * 8, 416 + i * 12, static_cast<unsigned char>(samples[i][k]),
               white);

  if (!WritePng(s, argv[1])) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
