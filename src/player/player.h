// The module player's public face: device selection, loading, playback control.
#pragma once
#include <cstdint>

#include "platform/interrupts.h"

inline constexpr uint16_t DeviceDac = 0;
inline constexpr uint16_t DeviceSbDirect = 1;
inline constexpr uint16_t DeviceGus = 2;

// Count of GUS timer interrupts since program start, read by the timeline.
extern SharedInt32 SyncTicks;

bool SelectDevice(uint16_t device, uint16_t port);
bool LoadModule(const char* fileName);
bool StartPlayback(uint16_t rate);
void StopPlayback();
