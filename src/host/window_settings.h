// The window's settings that last from one run to the next: size and position, scaling, volume,
// fullscreen. Kept as "key = value" lines in $XDG_CONFIG_HOME/zendel/window.conf (~/.config when
// XDG_CONFIG_HOME is unset or not absolute, as the XDG rules say), read at start, written at exit.
#pragma once
#include <string>
#include <string_view>

struct WindowSettings {
  int width = 960, height = 720;
  bool havePosition = false;
  int x = 0, y = 0;
  bool integerScaling = false;
  int volume = 100;  // percent, 0..100
  bool muted = false;
  bool fullscreen = false;
  bool operator==(const WindowSettings&) const = default;
};

// The file's path ("" when neither XDG_CONFIG_HOME nor HOME gives one).
std::string WindowSettingsPath();
std::string FormatWindowSettings(const WindowSettings& settings);
// False, with one line in error ("line N: ..."), when the text is not a settings file; out is then
// left as it was.
bool ParseWindowSettings(std::string_view text, WindowSettings& out, std::string& error);
// A missing file is no error (the defaults stay). False with one line naming the file when it cannot
// be read or is malformed; the defaults then stay too.
bool ReadWindowSettings(const std::string& path, WindowSettings& out, std::string& error);
// Written beside its name and renamed into place, the folder made when needed. False with one line.
bool WriteWindowSettings(const std::string& path, const WindowSettings& settings, std::string& error);
