// The software mixer: four channels mixed in the timer interrupt, one sample per interrupt, to a DAC port or
// a DSP.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int StepTableSize = 1024;  // Amiga periods 1..1023

inline constexpr int8_t MixSilentByte = 0;  // read by a channel that has no block

// The four channels (beside their ChannelState in the tick engine), one array per field: one SSE2
// step moves every channel's read position and finds any that reached its end. A read position and
// its step are 16.16 in one word each: a step is one 32-bit add whose carry out of the fraction is
// the original's, and whose integer part wraps at 16 bits as it does.
struct MixChannels {
  std::array<uint32_t, 4> cursor{};    // read position: byte offset (top 16 bits), fraction in 1/65,536
  std::array<uint32_t, 4> step{};      // added at each output sample, in the same form
  std::array<uint32_t, 4> playEnd = {  // where the sample wraps or stops, as a cursor (fraction 0)
      0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  std::array<uint32_t, 4> dataBytes{};  // the block's size: nothing at or past it is read
  std::array<int16_t, 4> volume{};      // the output volume as mixed, set with it once a tick
  std::array<const int8_t*, 4> data = {&MixSilentByte, &MixSilentByte, &MixSilentByte, &MixSilentByte};
  bool operator==(const MixChannels&) const = default;
};

struct MixerState {
  MixChannels channels;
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

// One channel's mixing state as it stands, for tests and tools.
struct MixChannel {
  const int8_t* data;
  uint32_t cursor, step, playEnd;
  uint16_t dataBytes;
  int16_t volume;
  uint16_t Position() const { return static_cast<uint16_t>(cursor >> 16); }
  uint16_t Fraction() const { return static_cast<uint16_t>(cursor); }
  uint16_t StepInt() const { return static_cast<uint16_t>(step >> 16); }
  uint16_t StepFrac() const { return static_cast<uint16_t>(step); }
  uint16_t PlayEnd() const { return static_cast<uint16_t>(playEnd >> 16); }
};
MixChannel MixChannelAt(int channel);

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
