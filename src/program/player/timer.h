// The player's hold on timer channel 0: its rate, and the standard period.
#pragma once
#include <cstdint>

// Timer channel 0 at hz interrupts per second (the slowest rate, 18.2 Hz, when the divisor would not fit).
void SetTimerRate(uint32_t hz);
// The standard period: divisor 65,536.
void RestoreTimerRate();
