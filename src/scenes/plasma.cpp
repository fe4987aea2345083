// Quadrant plasma (stand-in: performs only the scene's wait).
#include "driver/scene_wait.h"
#include "scenes/scenes.h"

void QuadrantPlasmaScene() { HoldUntil(2900); }
