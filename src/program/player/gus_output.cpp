// The GUS output: voice c is channel c, programmed through the driver, one tick per timer interrupt.
#include "player/gus_output.h"

#include "player/gus_driver.h"
#include "player/module.h"
#include "player/player.h"
#include "player/tick_engine.h"
#include "player/timer.h"
#include "program_face.h"

namespace {

void GusSelectChannel(int c) {
  GusSelectVoice(static_cast<uint8_t>(c));
}
void GusChannelPeriod(int, int period) {
  GusSetPeriod(static_cast<uint16_t>(period));
}
void GusChannelOffset(int c, uint16_t offset) {
  GusSetOffset(static_cast<uint8_t>(TickEngine.channels[static_cast<size_t>(c)].currentSample), offset);
}
void GusChannelVolume(int c, int16_t outputVolume) {
  GusSelectVoice(static_cast<uint8_t>(c));
  GusSetVolume(static_cast<uint16_t>(outputVolume));
}
void GusTempo(uint8_t parameter) {
  SetTimerRate(parameter * 50u / 125u);
}

constexpr TickOutput GusOutput{GusSelectChannel, GusTriggerNote,   GusChannelPeriod,
                               GusChannelOffset, GusChannelVolume, GusTempo};

}  // namespace

void GusTriggerNote(int c) {
  if (!BeginNote(c)) return;
  const ChannelState& ch = TickEngine.channels[static_cast<size_t>(c)];
  GusStartVoice(static_cast<uint8_t>(c), static_cast<uint8_t>(ch.currentSample),
                static_cast<uint16_t>(ch.period));
}

void GusTimerHandler() {
  SyncTicks.Store(SyncTicks.Peek() + 1);
  // Without a module (the load failed) the ticks still count for the timeline.
  if (Module.loaded) RunTick(GusOutput);
  OutPort8(PortPicCommand, 0x20);
}
