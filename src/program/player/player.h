// The module player's public face: device selection, loading, playback control.
#pragma once
#include <cstddef>
#include <cstdint>

#include "program_face.h"

inline constexpr uint16_t DeviceDac = 0;
inline constexpr uint16_t DeviceSbDirect = 1;
inline constexpr uint16_t DeviceGus = 2;

// Count of GUS timer interrupts since program start, read by the timeline.
extern SharedInt32 SyncTicks;

bool SelectDevice(uint16_t device, uint16_t port);
// Reads the file through DOS and hands its bytes to LoadModuleFromMemory (CannotOpen when it cannot be
// opened).
bool LoadModule(const char* fileName);
// Parses a module from size bytes at data; the error, if any, is left in Module.error.
bool LoadModuleFromMemory(const uint8_t* data, size_t size);
bool StartPlayback(uint16_t rate);
void StopPlayback();
