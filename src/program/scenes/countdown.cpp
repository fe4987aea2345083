// Opening countdown: four strips of seven-segment digits in the bottom-right corner.
#include "scenes/countdown.h"

#include "driver/resources.h"
#include "driver/scene_wait.h"
#include "program_face.h"
#include "scenes/scenes.h"
#include "vga/palette.h"
#include "vga/screen.h"

void DrawCountdownStrip(const uint8_t* image) {
  for (int x = 0; x < CountdownStripWidth; ++x)
    for (int y = 0; y < CountdownStripHeight; ++y)
      Screen[(y + CountdownTop) * 320 + x + CountdownLeft] = image[x + CountdownStripWidth * y];
  ChargeDisplayBytes(CountdownStripWidth * CountdownStripHeight);
}

void RunOpeningCountdown() {
  // Shown threes, twos, ones, zeros: not the order the strips are stored in.
  struct Step {
    const uint8_t* strip;
    int32_t mark;
  };
  static const Step steps[] = {
      {CountdownThrees, 70}, {CountdownTwos, 140}, {CountdownOnes, 210}, {CountdownZeros, 280}};
  LoadPalette(CountdownPalette);
  for (const Step& s : steps) {
    DrawCountdownStrip(s.strip);
    HoldUntil(s.mark);
  }
}
