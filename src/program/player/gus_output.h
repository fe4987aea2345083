// The tick engine's output on the GUS, and the GUS timer interrupt handler (beside the software mixer,
// the other output).
#pragma once

// Vector-8 handler for DeviceGus: SyncTicks, one tick, end of interrupt.
void GusTimerHandler();
// A note start on channel c's voice (the engine's part first).
void GusTriggerNote(int channel);
