// The window's lasting settings: the file's place, its text and the safe write.
#include "host/window_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/output_file.h"

namespace {
// Turns the window's settings into "key = value" lines and back, and carries that text to and from
// a file. Reading goes from ReadWindowSettings to ParseWindowSettings, which cleans each piece
// with Trim and converts it with Int, Pair or Bool; writing formats the whole text before opening
// the output. A new key has to be added to both the formatter and the parser, because an unknown
// key rejects the whole file. The formatter checks no ranges, so values must already lie within
// the parser's limits to be readable again.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool Int(std::string_view s, int lo, int hi, int& out) {
  // Seven characters at most keep v within 9999999, so the sum below cannot overflow an int.
  if (s.empty() || s.size() > 7) return false;
  bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Splits at the first sep and allows blanks around it. a may already be changed when b fails,
// which the parser tolerates because it fills a copy.
bool Pair(std::string_view s, char sep, int lo, int hi, int& a, int& b) {
  size_t at = s.find(sep);
  return at != std::string_view::npos && Int(Trim(s.substr(0, at)), lo, hi, a) &&
         Int(Trim(s.substr(at + 1)), lo, hi, b);
}

bool Bool(std::string_view s, bool& out) {
  if (s == "yes" || s == "true" || s == "1") return out = true, true;
  if (s == "no" || s == "false" || s == "0") return out = false, true;
  return false;
}
}  // namespace

std::string WindowSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    // An empty path makes both reading and writing succeed without touching a file.
    return "";
  }
  return base + "/zendel/window.conf";
}

std::string FormatWindowSettings(const WindowSettings& s) {
  std::ostringstream out;
  out << "# zendel's window, written at exit\n";
  out << "size = " << s.width << "x" << s.height << "\n";
  // Without this line a later read leaves havePosition as the caller set it.
  if (s.havePosition) out << "position = " << s.x << "," << s.y << "\n";
  out << "scaling = " << (s.integerScaling ? "integer" : "sharp") << "\n";
  out << "volume = " << s.volume << "\n";
  out << "mute = " << (s.muted ? "yes" : "no") << "\n";
  out << "fullscreen = " << (s.fullscreen ? "yes" : "no") << "\n";
  return out.str();
}

bool ParseWindowSettings(std::string_view text, WindowSettings& out, std::string& error) {
  // Works on a copy, so an error in a late line leaves out untouched. Keys not in the text keep
  // the caller's values, and a repeated key takes its last value.
  WindowSettings s = out;
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines count too, so the number in an error matches what an editor shows.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? line : Trim(line.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? "" : Trim(line.substr(eq + 1));
    bool ok = eq != std::string_view::npos;
    // A line without '=' skips the key tests and so ends in the "cannot read" error, not in
    // "unknown setting".
    if (!ok) {
    } else if (key == "size") {
      ok = Pair(value, 'x', 320, 16384, s.width, s.height) && s.height >= 240;
    } else if (key == "position") {
      ok = Pair(value, ',', -100000, 100000, s.x, s.y);
      s.havePosition = ok;
    } else if (key == "scaling") {
      ok = value == "sharp" || value == "integer";
      s.integerScaling = value == "integer";
    } else if (key == "volume") {
      ok = Int(value, 0, 100, s.volume);
    } else if (key == "mute") {
      ok = Bool(value, s.muted);
    } else if (key == "fullscreen") {
      ok = Bool(value, s.fullscreen);
    } else {
      error = "line " + std::to_string(number) + ": unknown setting '" + std::string(key) + "'";
      return false;
    }
    if (!ok) {
      error = "line " + std::to_string(number) + ": cannot read '" + std::string(line) + "'";
      return false;
    }
  }
  out = s;
  return true;
}

bool ReadWindowSettings(const std::string& path, WindowSettings& out, std::string& error) {
  std::error_code ec;
  // With ec given, a failing lookup does not throw; it returns false and counts as a missing file.
  if (path.empty() || !std::filesystem::exists(path, ec)) return true;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A settings file is a few lines; anything large is not one.
  if (!in || text.str().size() > 65536) {
    error = path + ": cannot be read";
    return false;
  }
  std::string why;
  if (!ParseWindowSettings(text.str(), out, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

bool WriteWindowSettings(const std::string& path, const WindowSettings& settings, std::string& error) {
  if (path.empty()) return true;
  std::error_code ec;
  // An existing folder is no error, and ec only keeps a failure from throwing.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  OutputFile out;
  std::string text = FormatWindowSettings(settings);
  // The order matters: the commit is reached only after the whole text was written, so a failed
  // write is not committed.
  if (!OutputOpen(out, path) || !OutputWrite(out, text.data(), text.size()) || !OutputCommit(out)) {
    error = OutputErrorText(out);
    return false;
  }
  return true;
}
