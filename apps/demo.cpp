// demo: the program in a window, with sound, on the real-time clock.
#include "driver/run_demo.h"
#include "host/sdl_host.h"
#include "host_face.h"

int main() {
  SdlHostOptions options;
  // The card sits where ULTRASND says, as DOS programs expect; 220h otherwise.
  options.gusBasePort = GusBasePortFromEnvironment();
  return RunSdlHost(options, RunDemo);
}
