// Puts every subsystem's state back to program start, for running the program again in one process.
#pragma once

// Frees whatever a stopped run left allocated and rebuilds every registered program record (the
// player's, the tick counter, the running order, every scene's): each record registers itself where it
// is defined (PROGRAM_RECORD in program_record.h), so no list here has to know them.
void ResetProgramState();
