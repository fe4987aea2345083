// The software mixer: step tables, the tick engine on mixer channels, and the per-sample DAC and DSP
// handlers.
#include "player/software_mixer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

size_t MixAt(int c) {
  return static_cast<size_t>(c) & 3;
}
// A new byte offset for a channel; the fraction stays.
void SetPosition(size_t c, uint16_t offset) {
  Mixer.channels.cursor[c] = uint32_t{offset} << 16 | (Mixer.channels.cursor[c] & 0xFFFF);
}
ChannelState& ChannelAt(int c) {
  return TickEngine.channels[static_cast<size_t>(c) & 3];
}
const SampleInfo& SampleAt(int index) {
  return Module.samples[static_cast<unsigned>(index) % MaxSamples];
}

// The table has entries for periods 1..1023 only: anything else sounds as the nearest of those.
void SetStep(size_t c, int period) {
  size_t index = static_cast<size_t>(period < 1                   ? 1
                                     : period > StepTableSize - 1 ? StepTableSize - 1
                                                                  : period);
  Mixer.channels.step[c] = uint32_t{Mixer.stepInt[index]} << 16 | Mixer.stepFrac[index];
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
  SetPosition(MixAt(c), offset);
}
// The tick sets each channel's volume once; the samples of the tick read it as it is mixed.
void MixChannelVolume(int c, int16_t volume) {
  Mixer.channels.volume[MixAt(c)] = static_cast<int16_t>(MixVolume(volume));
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
  Mixer.channels = MixChannels{};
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
  const size_t m = MixAt(c);
  Mixer.channels.cursor[m] = 0;
  Mixer.channels.playEnd[m] = uint32_t{s.playEnd} << 16;
  // An empty sample owns one silent byte; a sample loaded for the card has no block here.
  Mixer.channels.data[m] = s.data ? s.data.get() : &MixSilentByte;
  Mixer.channels.dataBytes[m] = s.data ? (s.length ? s.length : 1) : 0;
  SetStep(m, ch.period);
}

void MixSampleEnd(int c) {
  const size_t m = MixAt(c);
  const SampleInfo& s = SampleAt(ChannelAt(c).currentSample);
  if (s.looped) {
    SetPosition(m, s.loopStart);  // the fraction stays; what went past the end is dropped
    return;
  }
  ChannelState& ch = ChannelAt(c);
  ch.active = false;
  ch.outputVolume = 0;
  Mixer.channels.volume[m] = 0;
  Mixer.channels.step[m] = 0;
  SetPosition(m, 0);
}

MixChannel MixChannelAt(int channel) {
  const size_t c = MixAt(channel);
  return {Mixer.channels.data[c],
          Mixer.channels.cursor[c],
          Mixer.channels.step[c],
          Mixer.channels.playEnd[c],
          static_cast<uint16_t>(Mixer.channels.dataBytes[c]),
          Mixer.channels.volume[c]};
}

namespace {
// Inline in the two handlers, which run at every output sample.
[[gnu::always_inline]] inline uint8_t MixOne() {
  if (--Mixer.sampleCountdown == 0) MixTick();
  // Each channel plays the byte at its position before the step; past its block (an offset beyond
  // the end, a channel without a sample) there is only silence. Channels are independent, so all
  // four are read and stepped first, and those that reached their end are handled after, in order.
  std::array<uint32_t, 4> at;   // the byte offset read, 0 past the block
  std::array<int16_t, 4> gain;  // the volume, 0 past the block
  unsigned ended;               // bit c: channel c reached its end
#if defined(__SSE2__)
  const __m128i cursor = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mixer.channels.cursor.data()));
  const __m128i position = _mm_srli_epi32(cursor, 16);
  const __m128i inBlock = _mm_cmpgt_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mixer.channels.dataBytes.data())), position);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at.data()), _mm_and_si128(position, inBlock));
  // The volumes' 16-bit lanes masked by the low halves of the channels' 32-bit lanes.
  const __m128i volume = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Mixer.channels.volume.data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(gain.data()),
                   _mm_and_si128(volume, _mm_packs_epi32(inBlock, inBlock)));
  const __m128i next =
      _mm_add_epi32(cursor, _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mixer.channels.step.data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Mixer.channels.cursor.data()), next);
  // Unsigned compare as signed, both sides moved by 2^31.
  const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const __m128i notEnded = _mm_cmpgt_epi32(
      _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Mixer.channels.playEnd.data())), bias),
      _mm_xor_si128(next, bias));
  ended = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(notEnded))) & 15u;
#else
  ended = 0;
  for (size_t c = 0; c < 4; ++c) {
    const uint32_t position = Mixer.channels.cursor[c] >> 16;
    const bool inBlock = position < Mixer.channels.dataBytes[c];
    at[c] = inBlock ? position : 0;
    gain[c] = inBlock ? Mixer.channels.volume[c] : int16_t{0};
    Mixer.channels.cursor[c] += Mixer.channels.step[c];
    if (Mixer.channels.cursor[c] >= Mixer.channels.playEnd[c]) ended |= 1u << c;
  }
#endif
  // A block always has its byte 0 (a missing one is the silent byte), so the masked read is safe.
  uint16_t acc = 0;
  for (size_t c = 0; c < 4; ++c) acc = static_cast<uint16_t>(acc + Mixer.channels.data[c][at[c]] * gain[c]);
  if (ended) [[unlikely]]
    for (int c = 0; c < 4; ++c)
      if (ended & (1u << c)) MixSampleEnd(c);
  // The top eight bits of the signed sum, as an unsigned sample.
  return static_cast<uint8_t>((acc >> 8) ^ 0x80);
}

}  // namespace

uint8_t MixNextSample() {
  return MixOne();
}

void DacTimerHandler() {
  OutPort8(Mixer.outputPort, MixOne());
  OutPort8(PortPicCommand, 0x20);
}

void DspTimerHandler() {
  const uint16_t port = Mixer.dspWritePort;  // set once at the start; kept in a register over the calls
  WaitDspWritable(port);
  OutPort8(port, DspDirectOutput);
  uint8_t sample = MixOne();
  WaitDspWritable(port);
  OutPort8(port, sample);
  OutPort8(PortPicCommand, 0x20);
}
