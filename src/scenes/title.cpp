// Title scene (stand-in: performs only the step's waits).
#include <initializer_list>

#include "driver/scene_wait.h"
#include "scenes/scenes.h"
#include "vga/screen.h"

void RunTitleScene() {
  HoldUntil(380);
  for (int mark : {420, 510, 720}) FrameLoopUntil(mark, [] { WaitRetrace(); });
  ClearScreen();
}
