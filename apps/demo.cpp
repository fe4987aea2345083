// demo: the program in a window, with sound, on the real-time clock.
#include "driver/run_demo.h"
#include "host/sdl_host.h"

int main() {
  SdlHostOptions options;
  return RunSdlHost(options, RunDemo);
}
