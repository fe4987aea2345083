// RunTimeline: the scenes, clears, palette changes and fades in their fixed order.
#include "driver/timeline.h"

#include "driver/scene_wait.h"
#include "scenes/scenes.h"
#include "vga/palette.h"
#include "vga/screen.h"
#include "program_record.h"

TimelineState Timeline;
PROGRAM_RECORD(Timeline);
void (*TimelineStepHook)(int step) = nullptr;

namespace {
void Step(int n) {
  Timeline.currentStep = n;
  if (TimelineStepHook) TimelineStepHook(n);
}
}  // namespace

void RunTimeline() {
  Step(1);
  RunOpeningCountdown();
  Step(2);
  FadeToBlack();
  Step(3);
  RunTitleScene();
  Step(4);
  PictureAScene();
  FlashColourZero();
  Step(5);
  ClearScreen();
  Step(6);
  PictureBScene();
  Step(7);
  FadeToBlack();
  ClearScreen();
  Step(8);
  RunNoiseTunnel();
  Step(9);
  ClearScreen();
  Step(10);
  QuadrantPlasmaScene();
  Step(11);
  ClearScreen();
  Step(12);
  PictureCScene();
  Step(13);
  ClearScreen();
  SetBlueRamp();
  Step(14);
  FrameLoopUntil(3450, [] { RenderBlueTunnelFrame(); });
  Step(15);
  ReleaseNoiseTunnel();
  ClearScreen();
  Step(16);
  RunSpiralTunnel();
  Step(17);
  FadeToBlack();
  ClearScreen();
  Step(18);
  GreetingsScene();
  Step(19);
  ClearScreen();
  SetGreyBlueRamp();
  Step(20);
  FrameLoopUntil(5100, [] { CreditsFrame(); });
  Step(21);
  ClearScreen();
  DrawPictureE();
  Step(22);
  EndScene();
  Step(TimelineEndStep);
  // Normally the end scene has run far past the mark, so only Esc ends this.
  WaitExactMark(TimelineEndMark);
}
