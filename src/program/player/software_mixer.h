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
  uint8_t volume = 0;         // the channel's output volume as mixed, set with it once a tick
  bool operator==(const MixChannel&) const = default;
};

struct MixerState {
  std::array<MixChannel, 4> channels{};
  uint16_t samplesPerTick = 882;
  uint16_t baseSamplesPerTick = 882;
  uint16_t sampleCountdown = 1;
  // Position step per output sample for each period, 16.16.
  std::array<uint16_t, StepTableSize> stepInt{};
  std::array<uint16_t, StepTableSize> stepFrac{};
  // Set by MixerStart: the output rate and where the samples go.
  uint16_t rate = 0;
  uint16_t outputPort = 0;    // DeviceDac: the DAC's port
  uint16_t dspWritePort = 0;  // DeviceSbDirect: the DSP's write port
  bool operator==(const MixerState&) const = default;
};
extern MixerState Mixer;

// The step tables for Mixer.rate.
void BuildStepTables();
// StartPlayback's part for the software devices: the rate and output ports, samples per tick, step
// tables, channel state.
void MixerStart(uint16_t rateHz, uint16_t outputPort = 0, uint16_t dspWritePort = 0);
// One tick of the engine for these devices (SyncTicks does not move).
void MixTick();
void MixTriggerNote(int channel);
void MixSampleEnd(int channel);
// One output sample: the tick when it is due, then the four channels mixed and stepped.
uint8_t MixNextSample();
// Vector-8 handlers for DeviceDac and DeviceSbDirect.
void DacTimerHandler();
void DspTimerHandler();
