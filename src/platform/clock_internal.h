// Clock internals shared by the devices of the virtual PC (not for program code).
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

// Serialises the interrupt side (audio callback) and the foreground's device
// accesses in real-time mode. Recursive: a handler's port writes re-enter it.
std::recursive_mutex& MachineLock();
// The PIT's schedule changed: the clock re-reads the next interrupt time.
void ClockPitChanged();
// A key event arrived: wake a foreground idling for one.
void ClockWakeForeground();
// Resets the clock to machine start.
void ClockInit(ClockMode mode, MachineHost* host);
void ClockShutdown();
// Sound rendering state (sound.cpp).
void SoundInit();
void SoundRenderUpTo(uint64_t timeNs, int16_t* rtBuffer, uint64_t rtFirstFrame);
void SoundFlushHeadless();
void VectorsInit();
void DosShutdown();
