// SceneWait: every stage ends on Esc or when SyncTicks reaches its mark.
#include "driver/scene_wait.h"

#include "program_face.h"
#include "player/player.h"

bool EscDown() {
  return InPort8(PortKeyboardData) == ScanEsc;
}

bool SceneDone(int32_t mark) {
  return EscDown() || SyncTicks.Load() >= mark;
}

void HoldUntil(int32_t mark) {
  // Nothing can change between two polls but a tick or a key, so a poll that
  // finds nothing lets the clock skip to the next such event.
  while (!SceneDone(mark)) IdleUntilNextEvent();
}

void WaitExactMark(int32_t mark) {
  for (;;) {
    if (EscDown() || SyncTicks.Load() == mark) return;
    IdleUntilNextEvent();
  }
}
