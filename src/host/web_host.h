// Web host: the program in a browser page (canvas, WebAudio, keys, the console dialogue as text).
#pragma once
#include <cstdint>
#include <functional>

// Runs the program on the real-time clock inside the page; its waits yield to the browser.
// tickProbe reads the program's tick counter, for the page's tests (the host knows nothing else of
// the program). Returns the program's exit code.
int RunWebHost(const std::function<int()>& program, const std::function<int32_t()>& tickProbe);
