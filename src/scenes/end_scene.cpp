// End scene (stand-in: performs only its fixed delays).
#include "platform/clock.h"
#include "scenes/scenes.h"

void EndScene() { DelayMs(36500); }
