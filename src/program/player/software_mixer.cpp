// The software mixer: step tables, the tick engine on mixer channels, and the per-sample DAC and DSP
// handlers.
#include "player/software_mixer.h"

#include "player/module.h"
#include "player/tick_engine.h"
#include "program_face.h"
#include "program_record.h"

MixerState Mixer;
PROGRAM_RECORD(Mixer);

namespace {

// Amiga clock over two: a period p plays 3,546,836 / p samples per second.
constexpr uint32_t AmigaClockHz = 3546836;
constexpr uint8_t DspDirectOutput = 0x10;
// How often a handler asks the DSP whether it takes a byte before writing anyway:
// a real DSP is ready within a few microseconds, a missing one never.
constexpr int DspWaitReads = 64;

MixChannel& MixAt(int c) {
  return Mixer.channels[static_cast<size_t>(c) & 3];
}
ChannelState& ChannelAt(int c) {
  return TickEngine.channels[static_cast<size_t>(c) & 3];
}
const SampleInfo& SampleAt(int index) {
  return Module.samples[static_cast<unsigned>(index) % MaxSamples];
}

// The table has entries for periods 1..1023 only: anything else sounds as the nearest of those.
void SetStep(MixChannel& m, int period) {
  size_t index = static_cast<size_t>(period < 1                   ? 1
                                     : period > StepTableSize - 1 ? StepTableSize - 1
                                                                  : period);
  m.step = uint32_t{Mixer.stepInt[index]} << 16 | Mixer.stepFrac[index];
}

// Volumes above 64 (set-volume has no upper limit) play at 64, so four
// channels never overflow the 16-bit sum.
int MixVolume(int16_t outputVolume) {
  return outputVolume < 0 ? 0 : outputVolume > 64 ? 64 : outputVolume;
}

uint16_t SamplesPerTickFor(uint32_t samples) {
  return static_cast<uint16_t>(samples < 1 ? 1 : samples > 0xFFFF ? 0xFFFF : samples);
}

void WaitDspWritable(uint16_t writePort) {
  for (int i = 0; i < DspWaitReads && (InPort8(writePort) & 0x80); ++i) {
  }
}

void MixSelectChannel(int) {}
void MixChannelPeriod(int c, int period) {
  SetStep(MixAt(c), period);
}
// The offset moves the read position only; the fraction and the rest of the note stay.
void MixChannelOffset(int c, uint16_t offset) {
  MixAt(c).SetPosition(offset);
}
// The tick sets each channel's volume once; the samples of the tick read it as it is mixed.
void MixChannelVolume(int c, int16_t volume) {
  MixAt(c).volume = static_cast<uint8_t>(MixVolume(volume));
}
// The timer keeps running at the sample rate; a tick just spans more or fewer samples.
void MixTempo(uint8_t parameter) {
  Mixer.samplesPerTick = SamplesPerTickFor(uint32_t{Mixer.baseSamplesPerTick} * 125u / parameter);
  Mixer.sampleCountdown = Mixer.samplesPerTick;
}

constexpr TickOutput MixOutput{MixSelectChannel, MixTriggerNote,   MixChannelPeriod,
                               MixChannelOffset, MixChannelVolume, MixTempo};

}  // namespace

void BuildStepTables() {
  int32_t rate = Mixer.rate;
  Mixer.stepInt.fill(0);
  Mixer.stepFrac.fill(0);
  if (rate == 0) return;
  for (uint32_t p = 1; p < StepTableSize; ++p) {
    // The shift keeps 32 bits and the division is signed: periods of 108 and
    // below overflow into meaningless steps, as they do on the original.
    uint32_t t = (AmigaClockHz / p) << 16;
    uint32_t step = static_cast<uint32_t>(static_cast<int32_t>(t) / rate);
    Mixer.stepInt[p] = static_cast<uint16_t>(step >> 16);
    Mixer.stepFrac[p] = static_cast<uint16_t>(step);
  }
}

void MixerStart(uint16_t rateHz, uint16_t outputPort, uint16_t dspWritePort) {
  Mixer.channels.fill(MixChannel{});
  Mixer.rate = rateHz;
  Mixer.outputPort = outputPort;
  Mixer.dspWritePort = dspWritePort;
  Mixer.samplesPerTick = SamplesPerTickFor(rateHz / 50u);
  Mixer.baseSamplesPerTick = Mixer.samplesPerTick;
  Mixer.sampleCountdown = 1;  // the first interrupt runs the first tick
  BuildStepTables();
}

void MixTick() {
  Mixer.sampleCountdown = Mixer.samplesPerTick;
  if (Module.loaded) RunTick(MixOutput);
}

void MixTriggerNote(int c) {
  if (!BeginNote(c)) return;
  const ChannelState& ch = ChannelAt(c);
  const SampleInfo& s = SampleAt(ch.currentSample);
  MixChannel& m = MixAt(c);
  m.cursor = 0;
  m.playEnd = uint32_t{s.playEnd} << 16;
  m.data = s.data.get();
  // An empty sample owns one silent byte; a sample loaded for the card has no block here.
  m.dataBytes = m.data ? (s.length ? s.length : 1) : 0;
  SetStep(m, ch.period);
}

void MixSampleEnd(int c) {
  MixChannel& m = MixAt(c);
  const SampleInfo& s = SampleAt(ChannelAt(c).currentSample);
  if (s.looped) {
    m.SetPosition(s.loopStart);  // the fraction stays; what went past the end is dropped
    return;
  }
  ChannelState& ch = ChannelAt(c);
  ch.active = false;
  ch.outputVolume = 0;
  m.volume = 0;
  m.step = 0;
  m.SetPosition(0);
}

uint8_t MixNextSample() {
  if (--Mixer.sampleCountdown == 0) MixTick();
  uint16_t acc = 0;
  for (int c = 0; c < 4; ++c) {
    MixChannel& m = Mixer.channels[static_cast<size_t>(c)];
    // The byte at the position before the step; past the block (an offset
    // beyond the end, a channel without a sample) there is only silence.
    const uint32_t position = m.cursor >> 16;
    int sample = __builtin_expect(position < m.dataBytes, 1) ? m.data[position] : 0;
    acc = static_cast<uint16_t>(acc + sample * m.volume);
    m.cursor += m.step;
    if (m.cursor >= m.playEnd) MixSampleEnd(c);  // the position reached the end
  }
  // The top eight bits of the signed sum, as an unsigned sample.
  return static_cast<uint8_t>((acc >> 8) ^ 0x80);
}

void DacTimerHandler() {
  OutPort8(Mixer.outputPort, MixNextSample());
  OutPort8(PortPicCommand, 0x20);
}

void DspTimerHandler() {
  WaitDspWritable(Mixer.dspWritePort);
  OutPort8(Mixer.dspWritePort, DspDirectOutput);
  uint8_t sample = MixNextSample();
  WaitDspWritable(Mixer.dspWritePort);
  OutPort8(Mixer.dspWritePort, sample);
  OutPort8(PortPicCommand, 0x20);
}
