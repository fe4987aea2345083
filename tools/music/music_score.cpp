// Reader for the score text format (described at the top of tools/music/score.txt).
#include "music_score.h"

#include <cctype>
#include <sstream>

namespace {

// The reader's cursor, passed through all the parse functions. Pattern and channel stay selected
// across lines until changed, with -1 for none; the line number is kept for messages. The Score
// belongs to the caller and is filled in place.
struct ParseState {
  Score* score = nullptr;
  int pattern = -1;
  int channel = -1;
  int line = 0;
  std::string error;
};

// Always returns false, so a parser can record the message and give up in one statement.
bool Fail(ParseState& state, const std::string& reason) {
  state.error = "line " + std::to_string(state.line) + ": " + reason;
  return false;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Accepts plain digits only, with no sign, so results are never negative. The limit of four digits
// keeps them at 9999 or less, which rules out overflow. On failure the value may already have been
// changed.
bool ParseInt(const std::string& word, int& value) {
  if (word.empty() || word.size() > 4) return false;
  value = 0;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "C-2", "F#3": returns 1..36, 0 for "---", -1 when the word is not a note.
int ParseNote(const std::string& word) {
  if (word == "---") return 0;
  if (word.size() != 3) return -1;
  static const char* const Names = "C-C#D-D#E-F-F#G-G#A-A#B-";
  const int octave = word[2] - '0';
  if (octave < 1 || octave > 3) return -1;
  // Names holds two characters per semitone, so k is the semitone within the octave. F#3 matches
  // at k = 6 and gives 2 * 12 + 6 + 1 = 31.
  for (int k = 0; k < 12; ++k)
    if (word[0] == Names[2 * k] && word[1] == Names[2 * k + 1]) return (octave - 1) * 12 + k + 1;
  return -1;
}

// No note can pass as an effect, since its second character is '-' or '#', which is not a hex
// digit.
bool IsEffectWord(const std::string& word) {
  return word.size() == 3 && HexDigit(word[0]) >= 0 && HexDigit(word[1]) >= 0 && HexDigit(word[2]) >= 0;
}

// Reads note, sample and effect, each optional but in that order. "C-3 2 C30" gives note 25,
// sample 2, effect 12 and parameter 48.
bool ParseCell(ParseState& state, const std::vector<std::string>& words, size_t first, ScoreCell& cell) {
  cell = {};
  if (words.size() == first + 1 && words[first] == ".") return true;
  size_t k = first;
  bool any = false;
  if (k < words.size()) {
    const int note = ParseNote(words[k]);
    // "---" yields 0, so it counts as a word read although it sets no note.
    if (note >= 0) {
      cell.note = static_cast<uint8_t>(note);
      ++k;
      any = true;
    }
  }
  // Length tells the fields apart: one or two characters must be a sample, three an effect. A
  // sample written as 012 would be read as effect 0.
  if (k < words.size() && words[k].size() <= 2) {
    int sample = 0;
    if (!ParseInt(words[k], sample) || sample < 1 || sample > 31)
      return Fail(state, "bad sample number '" + words[k] + "'");
    cell.sample = static_cast<uint8_t>(sample);
    ++k;
    any = true;
  }
  if (k < words.size() && IsEffectWord(words[k])) {
    cell.effect = static_cast<uint8_t>(HexDigit(words[k][0]));
    cell.param = static_cast<uint8_t>(HexDigit(words[k][1]) * 16 + HexDigit(words[k][2]));
    ++k;
    any = true;
  }
  // Words in the wrong order end up here: in "C30 2" the effect is taken first and the 2 is left
  // over.
  if (k != words.size()) return Fail(state, "cannot read '" + words[k] + "' as note, sample or effect");
  if (!any) return Fail(state, "empty cell (write '.' to clear rows)");
  return true;
}

// "R", "A-B" or "A-B/S".
bool ParseRows(ParseState& state, const std::string& word, int& first, int& last, int& step) {
  step = 1;
  std::string text = word;
  // The step is cut off first, leaving only the range to split at the dash. "0-60/4" gives rows 0,
  // 4, 8 and so on to 60.
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    if (!ParseInt(text.substr(slash + 1), step) || step < 1)
      return Fail(state, "bad row step in '" + word + "'");
    text = text.substr(0, slash);
  }
  const size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!ParseInt(text, first)) return Fail(state, "bad row '" + word + "'");
    last = first;
  } else if (!ParseInt(text.substr(0, dash), first) || !ParseInt(text.substr(dash + 1), last)) {
    return Fail(state, "bad row range '" + word + "'");
  }
  if (first > last || last >= ScoreRows) return Fail(state, "rows out of 0..63 in '" + word + "'");
  return true;
}

// Copies a channel from another pattern as it stands now; later edits to the source do not follow.
// "= 2 1 +12 v-8 0-31" takes rows 0 to 31 of channel 1 in pattern 2, an octave up and with set
// volumes 8 lower. The options may come in any order.
bool ParseCopy(ParseState& state, const std::vector<std::string>& words) {
  int from = 0;
  // A pattern counts as defined from its header on, so it may copy from its own channels.
  if (words.size() < 2 || !ParseInt(words[1], from) || from >= ScoreMaxPatterns ||
      !state.score->patterns[from].defined)
    return Fail(state, "'=' needs a pattern defined above");
  int channel = state.channel;
  int transpose = 0;
  int volumeShift = 0;
  int firstRow = 0, lastRow = ScoreRows - 1;
  for (size_t k = 2; k < words.size(); ++k) {
    const std::string& w = words[k];
    // The order of these tests matters: "v-8" and "-12" both contain a dash and would otherwise be
    // taken for row ranges.
    if (w.size() > 2 && w[0] == 'v' && (w[1] == '+' || w[1] == '-')) {
      int amount = 0;
      if (!ParseInt(w.substr(2), amount)) return Fail(state, "bad volume shift '" + w + "'");
      volumeShift = w[1] == '+' ? amount : -amount;
    } else if (w[0] == '+' || w[0] == '-') {
      int amount = 0;
      if (!ParseInt(w.substr(1), amount)) return Fail(state, "bad transposition '" + w + "'");
      transpose = w[0] == '+' ? amount : -amount;
    } else if (w.find('-') != std::string::npos) {
      int step = 1;
      if (!ParseRows(state, w, firstRow, lastRow, step) || step != 1)
        return Fail(state, "bad row range '" + w + "'");
    } else if (!ParseInt(w, channel) || channel >= ScoreChannels) {
      return Fail(state, "bad channel '" + w + "'");
    }
  }
  ScorePattern& target = state.score->patterns[state.pattern];
  const ScorePattern& source = state.score->patterns[from];
  for (int r = firstRow; r <= lastRow; ++r) {
    ScoreCell cell = source.rows[r][channel];
    // Zero means no note and must stay so, or transposing would turn empty rows into notes.
    if (cell.note != 0) {
      const int note = cell.note + transpose;
      if (note < 1 || note > ScoreNotes)
        return Fail(state, "transposed note out of C-1..B-3 at row " + std::to_string(r));
      cell.note = static_cast<uint8_t>(note);
    }
    // Only cells with a set-volume effect shift; other notes keep their level. C38 (56) with v+16
    // would be 72 and is held at 64.
    if (cell.effect == 0xC) {
      const int volume = cell.param + volumeShift;
      cell.param = static_cast<uint8_t>(volume < 0 ? 0 : volume > 64 ? 64 : volume);
    }
    // Empty source cells are copied too, so they erase what the target had in those rows.
    target.rows[r][state.channel] = cell;
  }
  return true;
}

bool ParseInstruction(ParseState& state, const std::vector<std::string>& words) {
  if (state.pattern < 0 || state.channel < 0) return Fail(state, "cells need 'pattern' and 'ch' first");
  ScorePattern& pattern = state.score->patterns[state.pattern];
  if (words[0] == "=") return ParseCopy(state, words);
  if (words[0] == "*") {
    int period = 0;
    if (words.size() != 2 || !ParseInt(words[1], period) || period < 1 || ScoreRows % period != 0)
      return Fail(state, "'*' needs a repeat length that divides 64");
    // Rows below the period are only read, so the result does not depend on the loop's progress:
    // with period 16, row 37 takes row 5. Anything already written beyond the period is replaced.
    for (int r = period; r < ScoreRows; ++r)
      pattern.rows[r][state.channel] = pattern.rows[r % period][state.channel];
    return true;
  }
  int first = 0, last = 0, step = 1;
  if (!ParseRows(state, words[0], first, last, step)) return false;
  ScoreCell cell;
  if (!ParseCell(state, words, 1, cell)) return false;
  // The cell was parsed in full before any row is touched. Later instructions overwrite earlier
  // ones, so a general fill can be followed by exceptions.
  for (int r = first; r <= last; r += step) pattern.rows[r][state.channel] = cell;
  return true;
}

bool ParseLine(ParseState& state, const std::string& line) {
  const std::vector<std::string> words = SplitWords(line);
  if (words.empty()) return true;
  const std::string& key = words[0];
  if (key == "order") {
    for (size_t k = 1; k < words.size(); ++k) {
      int p = 0;
      if (!ParseInt(words[k], p) || p >= ScoreMaxPatterns)
        return Fail(state, "bad pattern number '" + words[k] + "' in order");
      // Several order lines add up. A pattern may be named here before it is defined; main checks
      // that it exists once everything is read.
      state.score->order.push_back(p);
    }
    return true;
  }
  if (key == "volume") {
    int sample = 0, volume = 0;
    if (words.size() != 3 || !ParseInt(words[1], sample) || sample < 1 || sample > 31 ||
        !ParseInt(words[2], volume) || volume > 64)
      return Fail(state, "'volume' needs a sample 1..31 and a volume 0..64");
    state.score->sampleVolume[sample - 1] = volume;
    return true;
  }
  if (key == "pattern") {
    int p = 0;
    if (words.size() < 2 || !ParseInt(words[1], p) || p >= ScoreMaxPatterns)
      return Fail(state, "bad pattern number");
    if (state.score->patterns[p].defined) return Fail(state, "pattern " + words[1] + " defined twice");
    state.score->patterns[p].defined = true;
    state.pattern = p;
    // Each pattern must choose its channel again, so cells cannot land in the one left over from
    // the previous pattern.
    state.channel = -1;
    return true;
  }
  if (key == "ch") {
    int c = 0;
    if (state.pattern < 0) return Fail(state, "'ch' outside a pattern");
    if (words.size() < 2 || !ParseInt(words[1], c) || c >= ScoreChannels)
      return Fail(state, "bad channel number");
    state.channel = c;
    return true;
  }
  return ParseInstruction(state, words);
}

}  // namespace

// Expects a fresh Score, since order entries are appended. On failure it returns at the first
// error, and the score may be partly filled.
bool ParseScore(const std::string& text, Score& score, std::string& error) {
  ParseState state;
  state.score = &score;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    ++state.line;
    // A comment's '#' stands at the start or after a blank; inside a word it is a sharp, as in "F#3".
    for (size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '#' && (k == 0 || line[k - 1] == ' ' || line[k - 1] == '\t')) {
        // This drops the rest of the line and must come before the split at ';', so that a
        // semicolon inside a comment does not start an instruction.
        line.erase(k);
        break;
      }
    }
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, ';')) {
      if (!ParseLine(state, part)) {
        error = state.error;
        return false;
      }
    }
  }
  if (score.order.empty()) {
    error = "the score has no 'order'";
    return false;
  }
  return true;
}

// The inverse of ParseNote: 31 gives name 6, "F#", and octave digit '1' + 2, so "F#3". Values
// outside 1..36 give "---".
std::string NoteName(int note) {
  static const char* const Names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note < 1 || note > ScoreNotes) return "---";
  return std::string(Names[(note - 1) % 12]) + static_cast<char>('1' + (note - 1) / 12);
}
