// Web host: the program in a browser page (canvas, WebAudio, keys, the console dialogue as text).
#pragma once
#include "host/seek.h"
#include "running_order.h"

// Runs the program on the headless clock inside the page's worker, paced by the sound; its waits
// yield to the browser. The page seeks in it (by tick or time) through a SeekController, and shows
// the running order's steps on its seek bar. Returns the program's exit code.
int RunWebHost(const SeekProgram& program, const RunningOrder& order);
