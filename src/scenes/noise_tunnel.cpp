// Noise tunnel (stand-in: performs only the phases' waits).
#include <initializer_list>

#include "driver/scene_wait.h"
#include "scenes/scenes.h"
#include "vga/screen.h"

void RunNoiseTunnel() {
  for (int mark : {1665, 1730, 1922, 2100, 2270}) FrameLoopUntil(mark, [] { WaitRetrace(); });
}
void RenderBlueTunnelFrame() { WaitRetrace(); }
void ReleaseNoiseTunnel() {}
