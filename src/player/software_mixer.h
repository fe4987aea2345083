// The software mixer: four channels mixed in the timer interrupt, one sample per interrupt, to a DAC port or
// a DSP.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int StepTableSize = 1024;  // Amiga periods 1..1023

// Per channel, beside its ChannelState in the tick engine.
struct MixChannel {
  const int8_t* data = nullptr;  // the sample's block in main memory
  uint16_t dataBytes = 0;        // the block's size: nothing at or past it is read
  uint16_t position = 0;         // byte offset, integer part of the read position
  uint16_t fraction = 0;         // in 1/65,536
  uint16_t stepInt = 0, stepFrac = 0;
  uint16_t playEnd = 0xFFFF;  // where the sample wraps or stops
};

struct MixerState {
  std::array<MixChannel, 4> channels{};
  uint16_t samplesPerTick = 882;
  uint16_t baseSamplesPerTick = 882;
  uint16_t sampleCountdown = 1;
  // Position step per output sample for each period, 16.16.
  std::array<uint16_t, StepTableSize> stepInt{};
  std::array<uint16_t, StepTableSize> stepFrac{};
};
extern MixerState Mixer;

// The step tables for PlayerControl.playbackRate.
void BuildStepTables();
// StartPlayback's part for the software devices: samples per tick, step tables, channel state.
void MixerStart(uint16_t rateHz);
// One tick of the engine for these devices (SyncTicks does not move).
void MixTick();
void MixTriggerNote(int channel);
void MixSampleEnd(int channel);
// One output sample: the tick when it is due, then the four channels mixed and stepped.
uint8_t MixNextSample();
// Vector-8 handlers for DeviceDac and DeviceSbDirect.
void DacTimerHandler();
void DspTimerHandler();
