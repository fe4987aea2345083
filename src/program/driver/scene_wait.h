// The rule that ends every scene stage: Esc, or SyncTicks at a mark.
#pragma once
#include <cstdint>

bool EscDown();                    // port 60h reads 1
bool SceneDone(int32_t mark);      // EscDown(), then SyncTicks >= mark (signed)
void HoldUntil(int32_t mark);      // hold form: poll until done, drawing nothing
void WaitExactMark(int32_t mark);  // exact form: until EscDown or SyncTicks == mark

// Frame-loop form: draw one frame, then end when done; at least one frame.
template <class DrawFrame>
void FrameLoopUntil(int32_t mark, DrawFrame drawFrame) {
  do {
    drawFrame();
  } while (!SceneDone(mark));
}
