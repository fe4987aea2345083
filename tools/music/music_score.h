// The score as gen_music reads it: song order, sample volumes and sparse pattern cells.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int ScoreMaxPatterns = 64;
inline constexpr int ScoreRows = 64;
inline constexpr int ScoreChannels = 4;
inline constexpr int ScoreNotes = 36;  // C-1 .. B-3

struct ScoreCell {
  uint8_t note = 0;    // 0 none, 1..36 = C-1 .. B-3
  uint8_t sample = 0;  // 0 none, 1..31
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct ScorePattern {
  bool defined = false;
  std::array<std::array<ScoreCell, ScoreChannels>, ScoreRows> rows{};
};

struct Score {
  std::vector<int> order;
  std::array<int, 31> sampleVolume{};  // default volume of each sample slot
  std::array<ScorePattern, ScoreMaxPatterns> patterns{};
};

// Parses the score text. On failure returns false and puts "line N: reason" into error.
bool ParseScore(const std::string& text, Score& score, std::string& error);

// Note name such as "C#2" for note number 1..36.
std::string NoteName(int note);
