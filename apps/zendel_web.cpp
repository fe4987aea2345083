// zendel in a web page: the program on the page's real-time clock, with canvas, WebAudio and keys.
#include "driver/run_demo.h"
#include "host/web_host.h"
#include "player/player.h"

int main() {
  return RunWebHost(RunDemo, [] { return SyncTicks.Peek(); });
}
