// Termination signals that end a run through the program's own shutdown rather than killing it.
#pragma once
#include <initializer_list>

// The first of these signals asks the machine to quit (the program then stops its music, puts its
// files in order and says goodbye; the host finishes its outputs); a second one ends the process at
// once. A signal the process was started with ignored (nohup) stays ignored.
void InstallShutdownSignals(std::initializer_list<int> signals);
// While set, these signals end the process at once, as the default action would: the program is
// blocked reading the console and has nothing to put in order yet.
void SetShutdownSignalsEndAtOnce(bool atOnce);
// The signal that asked to quit (0: none).
int ShutdownSignal();
// The conventional exit code of a run: 128 + the signal when one ended it, else code.
int ExitCodeAfterSignal(int code);
