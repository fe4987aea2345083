// Synthesis of the module's instruments. Only + - * / and floor are used, never the maths library,
// so the bytes come out the same with any compiler and C library.
#include "music_samples.h"

#include <cmath>

namespace {

// Kick and snare are tuned for playback at C-3 (Amiga period 214): 3,546,836 / 214 Hz.
constexpr double DesignRateHz = 16574.0;
constexpr double Pi = 3.14159265358979323846;

double Exp(double x) {
  // e^x from a short series on x / 2^n, then squared n times.
  int halvings = 0;
  while (x > 0.0625 || x < -0.0625) {
    x *= 0.5;
    ++halvings;
  }
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 9; ++k) {
    term = term * x / k;
    sum += term;
  }
  for (int k = 0; k < halvings; ++k) sum *= sum;
  return sum;
}

// Sine of a phase given in turns (1.0 = one full period).
double SinTurns(double turns) {
  double r = turns - std::floor(turns);
  if (r >= 0.5) r -= 1.0;
  if (r > 0.25) r = 0.5 - r;
  if (r < -0.25) r = -0.5 - r;
  const double y = 2.0 * Pi * r;
  const double y2 = y * y;
  double term = y;
  double sum = y;
  for (int k = 1; k <= 8; ++k) {
    term = -term * y2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// Gentle saturation (a rational tanh); it fattens the drums without hard clipping.
double SoftClip(double x) {
  if (x > 3.0) x = 3.0;
  if (x < -3.0) x = -3.0;
  const double x2 = x * x;
  return x * (27.0 + x2) / (27.0 + 9.0 * x2);
}

// Uniform noise in [-1, 1) from a 32-bit linear congruential generator.
struct NoiseState {
  uint32_t seed;
};

double NextNoise(NoiseState& state) {
  state.seed = state.seed * 1664525u + 1013904223u;
  return static_cast<double>(state.seed >> 8) / 8388608.0 - 1.0;
}

// Scales to a peak of peakLevel, fades the last fadeBytes to silence and rounds to 8 bits.
std::vector<int8_t> Quantise(std::vector<double> samples, double peakLevel, int fadeBytes) {
  const int n = static_cast<int>(samples.size());
  for (int i = 0; i < fadeBytes && i < n; ++i) samples[n - 1 - i] *= static_cast<double>(i) / fadeBytes;
  double peak = 0.0;
  for (double s : samples) {
    if (s > peak) peak = s;
    if (-s > peak) peak = -s;
  }
  std::vector<int8_t> out(samples.size());
  for (int i = 0; i < n; ++i) {
    double v = samples[i] * peakLevel / peak;
    int q = static_cast<int>(std::floor(v + 0.5));
    if (q > 127) q = 127;
    if (q < -127) q = -127;
    out[i] = static_cast<int8_t>(q);
  }
  return out;
}

}  // namespace

std::vector<int8_t> SynthKick() {
  std::vector<double> s(KickBytes);
  NoiseState noise{0x2468ACE1u};
  double phase = 0.0;
  for (int i = 0; i < KickBytes; ++i) {
    const double t = i / DesignRateHz;
    // The pitch falls fast from a knock to a low boom; most of the punch is in the first 30 ms.
    const double pitchHz = 46.0 + 190.0 * Exp(-t / 0.03);
    phase += pitchHz / DesignRateHz;
    const double hold = t < 0.01 ? 1.0 : Exp(-(t - 0.01) / 0.07);
    const double body = SinTurns(phase) * hold;
    const double click =
        NextNoise(noise) * Exp(-t / 0.0012) * 0.5 + SinTurns(phase * 3.0) * Exp(-t / 0.006) * 0.5;
    s[i] = SoftClip(2.2 * (body + click));
  }
  std::vector<int8_t> out = Quantise(s, 127.0, 160);
  // Silent first word, as trackers leave it for one-shot samples.
  out[0] = 0;
  out[1] = 0;
  return out;
}

std::vector<int8_t> SynthSnare() {
  std::vector<double> s(SnareBytes);
  NoiseState noise{0x13579BDFu};
  double phaseLow = 0.0;
  double phaseHigh = 0.0;
  double previousWhite = 0.0;
  for (int i = 0; i < SnareBytes; ++i) {
    const double t = i / DesignRateHz;
    const double bodyHz = 178.0 + 45.0 * Exp(-t / 0.01);
    phaseLow += bodyHz / DesignRateHz;
    phaseHigh += bodyHz * 1.71 / DesignRateHz;
    const double body = (1.3 * SinTurns(phaseLow) + 0.45 * SinTurns(phaseHigh)) * Exp(-t / 0.035);
    // The hiss gets brighter as it decays, so a sample offset into the tail, played high, is a hi-hat.
    const double white = NextNoise(noise);
    const double highPass = 0.2 + 0.7 * (1.0 - Exp(-t / 0.04));
    const double hiss = white - highPass * previousWhite;
    previousWhite = white;
    // A fast crack over a long, slowly fading hiss: the tail stays loud enough to serve as the hat.
    const double hissLevel = 0.75 * Exp(-t / 0.035) + 0.42 * Exp(-t / 0.3);
    s[i] = SoftClip(1.5 * (body + 0.85 * hiss * hissLevel));
  }
  std::vector<int8_t> out = Quantise(s, 127.0, 130);
  out[0] = 0;
  out[1] = 0;
  return out;
}

std::vector<int8_t> SynthWave() {
  // One band-limited cycle: mostly sawtooth, with a quarter-duty pulse for the hollow chip edge.
  constexpr int Harmonics = 28;
  double raw[WaveCycleBytes];
  for (int k = 0; k < WaveCycleBytes; ++k) {
    const double t = static_cast<double>(k) / WaveCycleBytes;
    double saw = 0.0;
    double pulse = 0.0;
    for (int n = 1; n <= Harmonics; ++n) {
      // Lanczos sigma factors tame the ringing at the saw's edge.
      const double x = static_cast<double>(n) / (Harmonics + 1);
      const double sigma = SinTurns(x * 0.5) / (Pi * x);
      saw += sigma * SinTurns(n * t) / n;
      pulse += sigma * SinTurns(n * 0.25 * 0.5) * SinTurns(n * (t - 0.125) + 0.25) / n;
    }
    raw[k] = 0.62 * saw + 0.55 * pulse;
  }
  // Rotate the cycle so that the sample starts on a zero crossing: no click when a note starts.
  int zero = 0;
  double best = 1e9;
  for (int k = 0; k < WaveCycleBytes; ++k) {
    const double next = raw[(k + 1) % WaveCycleBytes];
    const double level = raw[k] < 0 ? -raw[k] : raw[k];
    if (raw[k] >= 0.0 && next < 0.0 && level < best) {
      best = level;
      zero = k;
    }
  }
  constexpr int LeadIn = WaveBytes - WaveCycleBytes;  // bytes before the loop: the cycle's last ten
  std::vector<double> cycle(WaveCycleBytes);
  for (int k = 0; k < WaveCycleBytes; ++k) cycle[k] = raw[(k + zero + LeadIn) % WaveCycleBytes];
  std::vector<double> s(WaveBytes);
  for (int i = 0; i < WaveBytes; ++i) s[i] = cycle[(i + WaveCycleBytes - LeadIn) % WaveCycleBytes];
  return Quantise(s, 124.0, 0);
}
