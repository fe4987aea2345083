// gen_art OUTDIR: writes every picture, palette, countdown strip, the font and the greetings into OUTDIR.
#include <cstdio>
#include <string>

#include "art_pictures.h"

#ifndef ART_SOURCE_DIR
#define ART_SOURCE_DIR "."
#endif

namespace {

// The size is checked before anything is opened, so a blob of the wrong length never replaces an
// existing file.
bool Write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes, size_t expected) {
  if (bytes.size() != expected) {
    std::fprintf(stderr, "%s: %zu bytes, expected %zu\n", name, bytes.size(), expected);
    return false;
  }
  if (!WriteBlob(dir + "/" + name, bytes)) {
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_art OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string sources = ART_SOURCE_DIR;

  // The main data block, in its fixed order: ones, twos, threes, countdown palette, zeros,
  // PictureD, PictureE, PictureC, PictureC's palette.
  std::vector<uint8_t> main;
  Append(main, MakeCountdownStrip(1));
  Append(main, MakeCountdownStrip(2));
  Append(main, MakeCountdownStrip(3));
  Append(main, MakeCountdownPalette());
  Append(main, MakeCountdownStrip(0));
  // PictureD's 200 x 75 = 15000 bytes begin at 7968, so PictureE lands at 22968, where gen_icon
  // reads it; a change of size or order up to here moves it.
  Append(main, MakePictureD());
  Append(main, MakePictureE());
  Append(main, MakePictureC());
  Append(main, MakePictureCPalette());

  bool ok = Write(dir, "main_data.bin", main, 41656);
  // 320 x 130 = 41600 indices plus a 768-byte palette. With ok on the right, Write still runs
  // after an earlier failure, so one run reports every bad file.
  ok = Write(dir, "picture_a.bin", MakePictureA(), 42368) && ok;
  ok = Write(dir, "picture_b.bin", MakePictureB(), 42368) && ok;
  ok = Write(dir, "end_picture.bin", MakeEndPicture(), 7648) && ok;
  const std::vector<uint8_t> font = MakeFont(sources + "/font8x8.txt");
  ok = Write(dir, "font8x8.bin", font, 1024) && ok;
  ok = Write(dir, "font8x16.bin", MakeTextFont(font), 4096) && ok;
  const std::vector<uint8_t> greetings = MakeGreetings(sources + "/greetings_list.txt");
  // The list has no fixed length, so its own size passes the check and emptiness is the failure
  // tested; an empty list writes nothing.
  ok = !greetings.empty() && Write(dir, "greetings.txt", greetings, greetings.size()) && ok;
  return ok ? 0 : 1;
}
