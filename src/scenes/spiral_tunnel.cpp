// Spiral tunnel (stand-in: performs only the scene's wait).
#include "driver/scene_wait.h"
#include "scenes/scenes.h"
#include "vga/screen.h"

void RunSpiralTunnel() { FrameLoopUntil(4200, [] { WaitRetrace(); }); }
