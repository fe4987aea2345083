// End scene: the end word revealed letter by letter with flashes, then three letters lowered.
#include "scenes/end_scene.h"

#include "driver/resources.h"
#include "program_face.h"
#include "scenes/scenes.h"
#include "vga/palette.h"
#include "vga/screen.h"
#include "program_record.h"

EndSceneState EndWord;
PROGRAM_RECORD(EndWord);

void DrawEndStrip(uint16_t firstColumn, uint16_t lastColumn, uint16_t drop) {
  for (int y = 0; y < EndPictureHeight; ++y) {
    for (int x = firstColumn; x <= lastColumn; ++x) {
      uint16_t offset = static_cast<uint16_t>((EndTop + y + drop) * 320 + EndLeft + x);
      Screen[offset] = EndPicture[y * EndPictureWidth + x];
    }
  }
  ChargeDisplayBytes(static_cast<uint64_t>(lastColumn - firstColumn + 1) * EndPictureHeight);
}

void EndScene() {
  LoadPalette(EndPicturePalette);
  for (int s = 0; s < EndStripCount; ++s) {
    DrawEndStrip(EndStrips[s].firstColumn, EndStrips[s].lastColumn, 0);
    // Background flash from white: to grey after letters 1..5, to black after the last.
    int lowest = s == EndStripCount - 1 ? 0 : 30;
    for (int v = 63; v >= lowest; --v) {
      uint8_t grey = static_cast<uint8_t>(v);
      SetDacEntryBios(0, grey, grey, grey);
      DelayMs(15);
    }
  }
  // Nothing is cleared while a letter moves down: the rows it leaves keep
  // copies of its (nearly black) top row.
  for (int s = 1; s <= 3; ++s) {
    for (int step = 0; step < EndDropSteps; ++step) {
      uint16_t& drop = EndWord.drop[s - 1];
      ++drop;
      DrawEndStrip(EndStrips[s].firstColumn, EndStrips[s].lastColumn, drop);
      DelayMs(1000);
    }
  }
}
