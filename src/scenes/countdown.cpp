// Opening countdown (stand-in: performs only the step's waits).
#include <initializer_list>

#include "driver/scene_wait.h"
#include "scenes/scenes.h"

void RunOpeningCountdown() {
  for (int mark : {70, 140, 210, 280}) HoldUntil(mark);
}
