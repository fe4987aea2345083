// The module's three instruments, synthesised from code: bass drum, snare and a single-cycle wave.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr int KickBytes = 3174;
inline constexpr int SnareBytes = 3954;
inline constexpr int WaveBytes = 92;
// The wave plays its first bytes once, then loops one cycle for as long as the note lasts.
inline constexpr int WaveLoopStartBytes = 10;
inline constexpr int WaveCycleBytes = 82;

// 8-bit signed sample data, as the module stores it.
std::vector<int8_t> SynthKick();
std::vector<int8_t> SynthSnare();
std::vector<int8_t> SynthWave();
