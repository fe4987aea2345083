// zendel in a web page: the program in a Worker on the headless clock, paced by the sound.
// seeking through the running order.
#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "host/web_host.h"
#include "player/player.h"

int main() {
  return RunWebHost({RunDemo, ResetProgramState, [] { return SyncTicks.Peek(); }}, TimelineRunningOrder());
}
