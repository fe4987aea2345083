// Picture scenes (stand-in: performs only the steps' waits and delays).
#include "driver/scene_wait.h"
#include "platform/clock.h"
#include "scenes/scenes.h"
#include "vga/screen.h"

void PictureAScene() {}
void FlashColourZero() { DelayMs(2 * 64 * 6); }
void PictureBScene() { FrameLoopUntil(1300, [] { WaitRetrace(); }); }
void PictureCScene() { FrameLoopUntil(3020, [] { WaitRetrace(); }); }
void CreditsFrame() { WaitRetrace(); }
void DrawPictureE() {}
