// Puts every subsystem's state back to program start, for running the program again in one process.
#pragma once

// Frees whatever a stopped run left allocated and resets the player, the
// tick counter, the running order and every scene's record.
void ResetProgramState();
