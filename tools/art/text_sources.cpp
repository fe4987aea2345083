// Converts the glyph sheet to the 8x8 font blob and the greetings list to its padded text lines.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "art_pictures.h"

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

bool Printable(const std::string& s) {
  for (char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

}  // namespace

// Sheet format: "char 0xNN ..." opens a glyph, the next 8 lines are its rows of '#' and '.',
// leftmost dot first; lines starting with ';' and blank lines between glyphs are comments.
std::vector<uint8_t> MakeFont(const std::string& glyphSheetPath) {
  std::ifstream in(glyphSheetPath);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", glyphSheetPath.c_str());
    return {};
  }
  std::vector<uint8_t> font(128 * 8, 0);
  std::vector<bool> seen(128, false);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    unsigned code = 0;
    if (std::sscanf(t.c_str(), "char 0x%x", &code) != 1 || code > 127 || seen[code]) {
      std::fprintf(stderr, "%s:%d: expected a new 'char 0xNN' header\n", glyphSheetPath.c_str(), lineNo);
      return {};
    }
    seen[code] = true;
    for (int r = 0; r < 8; ++r) {
      std::string row;
      if (!std::getline(in, row)) row.clear();
      ++lineNo;
      row = Trim(row);
      if (row.size() != 8 || row.find_first_not_of("#.") != std::string::npos) {
        std::fprintf(stderr, "%s:%d: a glyph row is 8 of '#' or '.'\n", glyphSheetPath.c_str(), lineNo);
        return {};
      }
      uint8_t bits = 0;
      for (int j = 0; j < 8; ++j)
        if (row[j] == '#') bits |= static_cast<uint8_t>(0x80 >> j);
      font[code * 8 + r] = bits;
    }
  }
  for (int c = 0; c < 128; ++c)
    if (!seen[c]) {
      std::fprintf(stderr, "%s: character 0x%02X is missing\n", glyphSheetPath.c_str(), c);
      return {};
    }
  return font;
}

// List format: "First Name | Second" per line; '#' lines are comments. Output: the first name
// padded to 18 characters, then the second, then a line feed.
std::vector<uint8_t> MakeGreetings(const std::string& listPath) {
  std::ifstream in(listPath);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", listPath.c_str());
    return {};
  }
  std::string out;
  std::string line;
  int lines = 0, lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t bar = t.find('|');
    const std::string first = bar == std::string::npos ? "" : Trim(t.substr(0, bar));
    const std::string second = bar == std::string::npos ? "" : Trim(t.substr(bar + 1));
    if (first.empty() || second.empty() || first.size() > 17 || second.size() > 10 || !Printable(first) ||
        !Printable(second)) {
      std::fprintf(stderr, "%s:%d: need 'first (<= 17) | second (<= 10)'\n", listPath.c_str(), lineNo);
      return {};
    }
    out += first + std::string(18 - first.size(), ' ') + second + "\n";
    ++lines;
  }
  if (lines != 30) {
    std::fprintf(stderr, "%s: %d greeting lines, need 30\n", listPath.c_str(), lines);
    return {};
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}
