// Program-start state of every subsystem, for tests and tools that run the program more than once.
#include "driver/program_state.h"

#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/tick_engine.h"
#include "scenes/end_scene.h"
#include "scenes/greetings.h"
#include "scenes/noise_tunnel.h"
#include "scenes/pictures.h"
#include "scenes/plasma.h"
#include "scenes/scenes.h"
#include "scenes/spiral_tunnel.h"
#include "scenes/title.h"
#include "scenes/value_noise.h"

void ResetProgramState() {
  PlayerReset();
  SyncTicks.Reset();
  PlayerPosition.Reset();
  // A run stopped from outside may have left a scene's blocks allocated.
  ReleaseTitle();
  Title = {};
  ReleaseGreetings();
  Greetings = {};
  ReleaseNoiseTunnel();
  NoiseTunnel = {};
  ReleaseSpiralTunnel();
  SpiralTunnel = {};
  Pictures = {};
  Plasma = {};
  EndWord = {};
  Random = {};
  Timeline.currentStep = 0;
  Demo.gusPort = 0;
}
