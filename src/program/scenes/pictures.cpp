// Picture scenes: stored pictures copied straight to Screen, with flashes and jitter.
#include "scenes/pictures.h"

#include <cstring>

#include "driver/resources.h"
#include "driver/scene_wait.h"
#include "program_face.h"
#include "scenes/scenes.h"
#include "vga/palette.h"
#include "vga/screen.h"
#include "program_record.h"

PicturesState Pictures;
PROGRAM_RECORD(Pictures);

void CopyWidePicture(const uint8_t* picture, uint16_t offset) {
  // One block from three pixels before a row start: each picture row begins
  // with three pixels at the right end of the screen row above. Charged row by
  // row so a retrace can fall inside a copy, as it would.
  for (uint32_t done = 0; done < WidePictureBytes; done += 320) {
    std::memcpy(Screen + offset + done, picture + done, 320);
    ChargeDisplayBytes(320);
  }
}

void CopyPictureRect(const uint8_t* picture, int width, int rows, int left, int top) {
  for (int r = 0; r < rows; ++r) {
    std::memcpy(Screen + (top + r) * 320 + left, picture + r * width, static_cast<size_t>(width));
    ChargeDisplayBytes(static_cast<uint64_t>(width));
  }
}

void PictureAScene() {
  LoadPalette(PictureAPalette);
  CopyWidePicture(PictureA, WidePictureOffset);
}

void FlashColourZero() {
  for (int flash = 0; flash < 2; ++flash) {
    for (int v = 63; v >= 0; --v) {
      uint8_t grey = static_cast<uint8_t>(v);
      SetDacEntryBios(0, grey, grey, grey);
      DelayMs(1);
      DelayMs(5);
    }
  }
}

void PictureBScene() {
  LoadPalette(PictureBPalette);
  Pictures.pictureBJitter = 0;
  // Nothing is cleared between copies: the rows above and below the current
  // one keep earlier copies, so the edges smear as the picture shakes.
  FrameLoopUntil(PictureBEndMark, [] {
    CopyWidePicture(PictureB, static_cast<uint16_t>((40 + Pictures.pictureBJitter) * 320 - 3));
    if (++Pictures.pictureBJitter == 3) Pictures.pictureBJitter = 0;
  });
}

void PictureCScene() {
  LoadPalette(PictureCPalette);
  // Rows 0..62 only; the stored picture has 64.
  FrameLoopUntil(PictureCEndMark, [] { CopyPictureRect(PictureC, 200, 63, 55, 65); });
  // Colour 0 steps from grey to black; each step's wait for a tick divisible
  // by 1 always passes at once, so they follow each other immediately.
  for (int v = 10; v >= 0; --v) {
    uint8_t grey = static_cast<uint8_t>(v);
    SetDacEntryBios(0, grey, grey, grey);
  }
}

void DrawPictureE() {
  CopyPictureRect(PictureE, 80, 64, 0, 70);
}

void CreditsFrame() {
  DrawPictureE();
  int k = Pictures.creditsJitter;
  CopyPictureRect(PictureD, 200, 75, 110 + k, 65 + k);
  if (++Pictures.creditsJitter == 5) Pictures.creditsJitter = 0;
}
