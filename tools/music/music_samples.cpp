// Synthesis of the module's instruments. Only + - * / and floor are used, never the maths library,
// so the bytes come out the same with any compiler and C library.
#include "music_samples.h"

#include <cmath>

namespace {

// Kick and snare are tuned for playback at C-3 (Amiga period 214): 3,546,836 / 214 Hz.
constexpr double DesignRateHz = 16574.0;
constexpr double Pi = 3.14159265358979323846;
// The drums peak below full swing: the bright wave carries less power at its peak than a plain saw,
// and at full swing the kit would stand 3 dB further in front of the bass, chords and lead; this
// takes back half of that.
constexpr double DrumPeak = 108.0;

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
    // A knock that falls in 25 ms to a boom near 48 Hz; the boom rings through the whole sample, so a
    // kick followed by anything a beat later still carries its weight. Played higher it is a tom.
    const double pitchHz = 48.0 + 160.0 * Exp(-t / 0.025);
    phase += pitchHz / DesignRateHz;
    const double hold = t < 0.025 ? 1.0 : Exp(-(t - 0.025) / 0.1);
    const double body = SinTurns(phase) * hold;
    const double click =
        NextNoise(noise) * Exp(-t / 0.0012) * 0.5 + SinTurns(phase * 3.0) * Exp(-t / 0.006) * 0.5;
    s[i] = SoftClip(2.4 * (body + click));
  }
  std::vector<int8_t> out = Quantise(s, DrumPeak, 220);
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
  double previousHiss = 0.0;
  for (int i = 0; i < SnareBytes; ++i) {
    const double t = i / DesignRateHz;
    const double bodyHz = 178.0 + 45.0 * Exp(-t / 0.01);
    phaseLow += bodyHz / DesignRateHz;
    phaseHigh += bodyHz * 1.71 / DesignRateHz;
    const double body = (1.3 * SinTurns(phaseLow) + 0.45 * SinTurns(phaseHigh)) * Exp(-t / 0.03);
    // The hiss gets brighter as it decays (a first difference that deepens, then a second one), so an
    // offset into the tail played high is a hi-hat: from offset 08 it falls steadily by about 15 dB.
    const double white = NextNoise(noise);
    const double highPass = 0.2 + 0.75 * (1.0 - Exp(-t / 0.04));
    const double first = white - highPass * previousWhite;
    previousWhite = white;
    const double hiss = t < 0.08 ? first : first - 0.5 * previousHiss;
    previousHiss = first;
    const double hissLevel = 0.8 * Exp(-t / 0.03) + 0.55 * Exp(-t / 0.075);
    s[i] = SoftClip(1.5 * (body + 0.85 * hiss * hissLevel));
  }
  std::vector<int8_t> out = Quantise(s, DrumPeak, 260);
  out[0] = 0;
  out[1] = 0;
  return out;
}

namespace {

double SquareRoot(double v) {
  double r = v > 1.0 ? v : 1.0;
  for (int k = 0; k < 40; ++k) r = 0.5 * (r + v / r);
  return r;
}

// How far harmonic n is lifted over the saw's 1/n: n^(1/4), so the upper harmonics fall at
// three quarters of the saw's rate.
double WaveTilt(int n) {
  return SquareRoot(SquareRoot(n));
}

// One band-limited cycle at phase t (in turns): a sawtooth whose upper harmonics fall off at only
// about half the saw's rate, so the lead keeps a bright edge (a top between 2 and 6 kHz) that cuts
// through the chords of the same wave, with a quarter-duty pulse for the hollow chip character.
double WaveAt(double t) {
  constexpr int Harmonics = 38;
  double saw = 0.0;
  double pulse = 0.0;
  for (int n = 1; n <= Harmonics; ++n) {
    // Rolled off only over the last third, so the edge does not ring.
    const double x = static_cast<double>(n) / (Harmonics + 1);
    const double taper = x < 0.66 ? 1.0 : 0.5 + 0.5 * SinTurns((x - 0.66) / 0.34 * 0.5 + 0.25);
    const double tilt = WaveTilt(n);
    saw += taper * tilt * SinTurns(n * t) / n;
    pulse += taper * tilt * SinTurns(n * 0.25 * 0.5) * SinTurns(n * (t - 0.125) + 0.25) / n;
  }
  return 0.62 * saw + 0.55 * pulse;
}

}  // namespace

std::vector<int8_t> SynthWave() {
  // The card interpolates the loop's last byte towards the byte after the sample, not towards the loop's
  // first byte. Starting the loop exactly on the cycle's gentlest zero crossing makes both of those zero,
  // so a held note carries no seam error at any pitch; the bytes before the loop fade in to it.
  constexpr int Steps = 82 * 64;
  double bestPhase = 0.0;
  double bestSlope = 1e9;
  double previous = WaveAt(0.0);
  for (int k = 1; k <= Steps; ++k) {
    const double phase = static_cast<double>(k) / Steps;
    const double value = WaveAt(phase);
    if ((previous < 0.0) != (value < 0.0)) {
      // Bisect the crossing, then keep the one where the wave moves least per byte.
      double low = static_cast<double>(k - 1) / Steps;
      double high = phase;
      for (int b = 0; b < 40; ++b) {
        const double mid = 0.5 * (low + high);
        if ((WaveAt(mid) < 0.0) == (WaveAt(low) < 0.0)) {
          low = mid;
        } else {
          high = mid;
        }
      }
      const double slope = WaveAt(low + 1.0 / WaveCycleBytes) - WaveAt(low - 1.0 / WaveCycleBytes);
      const double steepness = slope < 0 ? -slope : slope;
      if (steepness < bestSlope) {
        bestSlope = steepness;
        bestPhase = low;
      }
    }
    previous = value;
  }
  std::vector<double> s(WaveBytes);
  for (int i = 0; i < WaveBytes; ++i) {
    const int k = i - WaveLoopStartBytes;
    s[i] = k == 0 ? 0.0 : WaveAt(bestPhase + static_cast<double>(k) / WaveCycleBytes);
    if (i < WaveLoopStartBytes) s[i] *= static_cast<double>(i) / WaveLoopStartBytes;
  }
  return Quantise(s, 124.0, 0);
}
