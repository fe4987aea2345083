// Greetings (stand-in: performs only the pages' waits).
#include <initializer_list>

#include "driver/scene_wait.h"
#include "scenes/scenes.h"
#include "vga/screen.h"

void GreetingsScene() {
  for (int mark : {4320, 4400, 4540, 4655, 4750, 4925}) FrameLoopUntil(mark, [] { WaitRetrace(); });
}
