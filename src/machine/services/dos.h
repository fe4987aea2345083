// DOS and BIOS services of the machine: files with the single pending I/O error, console, time of day,
// date, the real-time clock, and the BIOS timer tick that owns vector 8 at power-on.
#pragma once
#include <cstdint>
#include <string>

#include "host_face.h"

struct DosState {
  int pendingError = 0;
  // Closed at machine shutdown, as DOS does at exit. A plain array, so that it
  // outlives every file variable however static destruction is ordered.
  DosFile* openFiles[20]{};
  // Time of day: hundredths since midnight when last set, and the BIOS tick count then.
  uint32_t baseHundredths = 0;
  uint32_t baseTicks = 0;
  DosDate date{};
  // Real-time clock: seconds since midnight of rtcDate at machine time 0.
  uint64_t rtcBaseSeconds = 0;
  DosDate rtcDate{};
  int pushedBack = -2;  // one character of look-ahead for the number reader
  std::string root;     // the folder file names resolve against ("": the working directory)
  std::string firstWriteFailure;  // for a host's hint when a program runs on without its file
  bool operator==(const DosState&) const = default;
};
extern DosState Dos;

// Machine start: no files open, no error pending, both clocks at the start time and date, the BIOS
// tick handler on vector 8 with its count at 0. The console (a host setting) stays.
void DosInit(DosTime startTime, DosDate startDate, const std::string& root);
void DosShutdown();

// The default vector-8 handler: the BIOS tick (time of day count, end of interrupt).
void BiosTimerTick();
uint32_t BiosTickCount();
