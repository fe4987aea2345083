// gen_music: turns the text score and the synthesised instruments into the demo's four-channel module.
// Usage: gen_music SCORE OUT.mod
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "music_samples.h"
#include "music_score.h"

namespace {

// ProTracker periods for finetune 0, C-1 .. B-3.
constexpr int PeriodTable[ScoreNotes] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                         428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                         214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// BuildModule halves both loop fields into words, so they must be even. The slot at index s is
// sample s + 1 in the score.
struct SampleSlot {
  const char* name;
  std::vector<int8_t> data;
  int loopStartBytes;
  int loopBytes;  // 0: one-shot
};

// What one channel is playing as CheckSong walks the song. Indices count from 0 and -1 means
// nothing yet. A sample number alone only becomes pending; a note makes it current.
struct ChannelTrace {
  int noteIndex = -1;
  int pendingSample = -1;
  int currentSample = -1;
};

std::string Where(int position, int pattern, int row, int channel) {
  return "position " + std::to_string(position) + " (pattern " + std::to_string(pattern) + ") row " +
         std::to_string(row) + " channel " + std::to_string(channel);
}

// Effects that would move the song position or change its timing break the picture's sync marks;
// the others are refused where the player would do nothing with them or do something unsafe.
bool CheckEffect(const ScoreCell& cell, bool firstRowOfSong, int speed, std::string& reason) {
  // The low nibble is the argument and the high one the E subcommand: for E93, y is 9 and x is 3.
  const int x = cell.param & 15;
  const int y = cell.param >> 4;
  switch (cell.effect) {
    case 0x8:
      reason = "panning (8) is not played";
      return false;
    case 0xB:
      reason = "position jump (B) would change the song length";
      return false;
    case 0xD:
      reason = "pattern break (D) would change the song length";
      return false;
    case 0xA:
      if (x != 0 && y != 0) {
        reason = "volume slide with both nibbles set";
        return false;
      }
      return true;
    case 0xC:
      if (cell.param > 64) {
        reason = "set volume above 64";
        return false;
      }
      return true;
    // The flag depends on the song position, not the pattern, so a pattern with F on row 0 cannot
    // come back later: with order 0 1 0 it is refused at position 2.
    case 0xF:
      if (!firstRowOfSong) {
        reason = "speed and tempo are set only on the song's first row";
        return false;
      }
      // Values below 0x20 are speeds and the rest tempos, so this refuses 32..47, and F30 (48) is
      // the slowest tempo accepted.
      if (cell.param >= 0x20 && cell.param < 0x30) {
        reason = "tempo below 48";
        return false;
      }
      return true;
    case 0xE:
      switch (y) {
        case 0x1:
        case 0x2:
        case 0xA:
        case 0xB:
          return true;
        case 0x9:
          // A row has ticks 0..speed - 1. At speed 6, E91 to E95 pass, while E96 would wait for a
          // tick that does not come.
          if (x == 0 || x >= speed) {
            reason = "retrigger that divides by zero or never fires";
            return false;
          }
          return true;
        case 0xC:
          // Unlike the retrigger and the delay, x = 0 is accepted here: it cuts on the row's first
          // tick.
          if (x >= speed) {
            reason = "note cut after the row's last tick";
            return false;
          }
          return true;
        case 0xD:
          if (x == 0 || x >= speed) {
            reason = "note delay that never plays";
            return false;
          }
          return true;
        case 0x6:
          reason = "pattern loop (E6) would change the song length";
          return false;
        case 0xE:
          reason = "pattern delay (EE) would change the song length";
          return false;
        default:
          reason = std::string("extended effect E") + "0123456789ABCDEF"[y] + " is not played";
          return false;
      }
    default:
      // Arpeggio (0) and sample offset (9) also pass here, because judging them needs the
      // channel's note and sample, which CheckSong tracks.
      return true;
  }
}

// Walks the song twice (the second pass sees the state the loop carries over) and checks every cell.
bool CheckSong(const Score& score, const std::vector<SampleSlot>& samples, std::string& error) {
  // Reading order[0] relies on ParseScore having refused a score without an order.
  const ScorePattern& first = score.patterns[score.order[0]];
  // 6 is ProTracker's default speed. Speed is looked up before the walk because a tick-based
  // effect may stand in a channel to the left of the F cell; as F is confined to the first row,
  // one value holds for the whole song.
  int speed = 6;
  for (const ScoreCell& cell : first.rows[0])
    if (cell.effect == 0xF && cell.param > 0 && cell.param < 0x20) speed = cell.param;
  ChannelTrace channels[ScoreChannels];
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t position = 0; position < score.order.size(); ++position) {
      const int p = score.order[position];
      for (int row = 0; row < ScoreRows; ++row) {
        for (int c = 0; c < ScoreChannels; ++c) {
          const ScoreCell& cell = score.patterns[p].rows[row][c];
          const std::string where = Where(static_cast<int>(position), p, row, c);
          std::string reason;
          if (!CheckEffect(cell, position == 0 && row == 0, speed, reason)) {
            error = where + ": " + reason;
            return false;
          }
          // Sample numbers count from 1 and 0 means none given, so with three slots a 4 is refused
          // here before it can index past the list.
          if (cell.sample > samples.size() || (cell.sample != 0 && samples[cell.sample - 1].data.empty())) {
            error = where + ": sample " + std::to_string(cell.sample) + " is empty";
            return false;
          }
          ChannelTrace& ch = channels[c];
          if (cell.sample != 0) ch.pendingSample = cell.sample - 1;
          if (cell.note != 0) {
            if (ch.pendingSample < 0) {
              error = where + ": note before any sample on this channel";
              return false;
            }
            // With tone portamento the note is only a target to slide to, so the trace keeps the
            // old note, and changes the sample only if the cell names one.
            const bool portamento = cell.effect == 0x3 || cell.effect == 0x5;
            if (!portamento) ch.noteIndex = cell.note - 1;
            if (!portamento || cell.sample != 0) ch.currentSample = ch.pendingSample;
          }
          if (cell.effect == 0x0 && cell.param != 0) {
            // Only the larger nibble matters for the upper limit. E-3 is index 28, so 047 reaches
            // 35, the table's last entry, and passes; F-3 with 047 would reach 36 and is refused.
            const int reach = (cell.param >> 4) > (cell.param & 15) ? (cell.param >> 4) : (cell.param & 15);
            if (ch.noteIndex < 0 || ch.noteIndex + reach >= ScoreNotes) {
              error = where + ": arpeggio reaches beyond B-3";
              return false;
            }
          }
          // This runs after the note handling so that it measures the sample this cell has just
          // started. The offset counts 256-byte steps: for the 3174-byte kick, 90C (3072) passes
          // and 90D (3328) does not.
          if (cell.effect == 0x9) {
            if (ch.currentSample < 0 ||
                cell.param * 256 >= static_cast<int>(samples[ch.currentSample].data.size())) {
              error = where + ": sample offset beyond the sample's end";
              return false;
            }
          }
        }
      }
    }
  }
  return true;
}

// Module words are big-endian: 856 (0x358) is written as 03 58.
void PutWord(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// Writes the module front to back: title, 31 sample headers, order table, tag, patterns, sample
// data. It checks nothing itself, so the score must have passed CheckSong and main's tests first.
std::vector<uint8_t> BuildModule(const Score& score, const std::vector<SampleSlot>& samples,
                                 int patternCount) {
  std::vector<uint8_t> out(20, 0);  // no title
  for (int s = 0; s < 31; ++s) {
    const size_t start = out.size();
    // An unused slot keeps these 30 zero bytes. A used one is cut back to its 22-byte name field
    // below, and the pushes then add exactly the 8 bytes left.
    out.resize(start + 30, 0);
    if (s >= static_cast<int>(samples.size()) || samples[s].data.empty()) continue;
    const SampleSlot& slot = samples[s];
    for (int k = 0; k < 22 && slot.name[k] != 0; ++k) out[start + k] = static_cast<uint8_t>(slot.name[k]);
    out.resize(start + 22);
    // Lengths are in words, so 3174 bytes become 1587. Sample data must have an even size: an odd
    // last byte would still be written but not counted, shifting every later sample.
    PutWord(out, static_cast<int>(slot.data.size()) / 2);
    out.push_back(0);  // finetune
    out.push_back(static_cast<uint8_t>(score.sampleVolume[s]));
    // One-shot samples carry the customary one-word loop, which players treat as no loop.
    PutWord(out, slot.loopBytes ? slot.loopStartBytes / 2 : 0);
    PutWord(out, slot.loopBytes ? slot.loopBytes / 2 : 1);
  }
  out.push_back(static_cast<uint8_t>(score.order.size()));
  out.push_back(127);  // restart byte, unused
  // The table has a fixed 128 entries. Padding with 0 cannot raise the highest pattern number, so
  // it agrees with patternCount.
  for (int k = 0; k < 128; ++k) out.push_back(k < static_cast<int>(score.order.size()) ? score.order[k] : 0);
  for (char c : std::string("M.K.")) out.push_back(static_cast<uint8_t>(c));
  for (int p = 0; p < patternCount; ++p) {
    for (int row = 0; row < ScoreRows; ++row) {
      for (int c = 0; c < ScoreChannels; ++c) {
        const ScoreCell& cell = score.patterns[p].rows[row][c];
        const int period = cell.note ? PeriodTable[cell.note - 1] : 0;
        // The sample number is split around the 12-bit period. Sample 0x12 at C-2 (period 428,
        // 0x1AC) with C40 gives 11 AC 2C 40.
        out.push_back(static_cast<uint8_t>((cell.sample & 0xF0) | (period >> 8)));
        out.push_back(static_cast<uint8_t>(period & 0xFF));
        out.push_back(static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | cell.effect));
        out.push_back(cell.param);
      }
    }
  }
  // The data carries no markers; a loader finds each sample by adding up the header lengths, so
  // the order must match the headers.
  for (const SampleSlot& slot : samples)
    for (int8_t v : slot.data) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace

// Returns 2 for wrong usage, 1 for any reported failure and 0 on success. The output is opened
// only after all checks, so a bad score leaves an existing module untouched.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_music SCORE OUT.mod\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gen_music: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  Score score;
  std::string error;
  if (!ParseScore(text.str(), score, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (score.order.size() > 128) {
    std::fprintf(stderr, "%s: more than 128 song positions\n", argv[1]);
    return 1;
  }
  // The loader reads as many patterns as the highest order entry names, so every one must exist.
  int patternCount = 0;
  for (int p : score.order)
    if (p + 1 > patternCount) patternCount = p + 1;
  // Gaps count too: an order of 0 and 5 also needs patterns 1 to 4.
  for (int p = 0; p < patternCount; ++p) {
    if (!score.patterns[p].defined) {
      std::fprintf(stderr, "%s: pattern %d is not defined\n", argv[1], p);
      return 1;
    }
  }
  // The position here fixes the number used in the score: 1 is the kick, 2 the snare, 3 the wave.
  // Reordering the list changes what existing scores play.
  const std::vector<SampleSlot> samples = {
      {"bassdrum", SynthKick(), 0, 0},
      {"snare", SynthSnare(), 0, 0},
      {"single cycle", SynthWave(), WaveLoopStartBytes, WaveCycleBytes},
  };
  if (!CheckSong(score, samples, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<uint8_t> module = BuildModule(score, samples, patternCount);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  if (!out) {
    std::fprintf(stderr, "gen_music: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
