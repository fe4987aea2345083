// The player's hold on timer channel 0: its rate, and the standard period.
#pragma once
#include <cstdint>

inline constexpr uint32_t PitInputHz = 1193182;

// Timer channel 0 at hz interrupts per second (the slowest rate, 18.2 Hz, when the divisor would not fit).
void SetTimerRate(uint32_t hz);
// The input clocks between two interrupts that SetTimerRate(hz) gives: 1..65,536.
uint32_t TimerCountFor(uint32_t hz);
// The standard period: divisor 65,536.
void RestoreTimerRate();
