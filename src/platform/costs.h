// Model costs of the period machine: the only way foreground time passes.
#pragma once
#include <cstdint>

// One ISA/VLB port access, as period emulators charge it.
inline constexpr uint64_t PortAccessNs = 1000;
// Display memory on a fast local-bus card, about 16 MB/s: a full 64,000-byte
// page copy takes 4 ms, well inside one 1/70 s display period.
inline constexpr uint64_t DisplayByteNsTimes16 = 1000;  // 62.5 ns per byte, kept in 1/16 ns
// A video BIOS call (int 10h) beyond its own port traffic.
inline constexpr uint64_t BiosCallNs = 3000;
// One evaluation of a plasma pattern function on the co-processor: 47,700 of
// them draw the whole plasma image in about two seconds.
inline constexpr uint64_t PatternEvalNs = 42000;

inline constexpr uint64_t NsPerMs = 1'000'000;
inline constexpr uint64_t NsPerSecond = 1'000'000'000;

// Frame period of mode 13h: exactly 70 per second.
inline constexpr uint64_t RetracePerSecond = 70;
// How long bit 3 of input status 1 stays set after a retrace start.
inline constexpr uint64_t RetracePulseNs = 64'000;

// Timer input clock of the PIT.
inline constexpr uint64_t PitClockHz = 1'193'182;

// Wide intermediate for exact time conversions.
__extension__ typedef unsigned __int128 Uint128;
