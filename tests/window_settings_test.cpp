// The window's lasting settings: written and read back, a bad file refused whole with one line, the
// folder made when missing, and the XDG place.
#include "host/window_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "test_support.h"

namespace {

TEST(WindowSettings, WrittenThenReadGivesTheSameSettings) {
  TempDir dir;
  std::string path = (dir.path / "zendel" / "window.conf").string();  // the folder does not exist yet
  WindowSettings s;
  s.width = 1280;
  s.height = 960;
  s.havePosition = true;
  s.x = -40;
  s.y = 25;
  s.integerScaling = true;
  s.volume = 35;
  s.muted = true;
  s.fullscreen = true;
  std::string error;
  ASSERT_TRUE(WriteWindowSettings(path, s, error)) << error;
  WindowSettings back;
  ASSERT_TRUE(ReadWindowSettings(path, back, error)) << error;
  EXPECT_EQ(back, s);
  // Nothing left beside it: the file was renamed into place.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "zendel"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(WindowSettings, AMissingFileKeepsTheDefaults) {
  TempDir dir;
  WindowSettings s;
  std::string error;
  EXPECT_TRUE(ReadWindowSettings((dir.path / "none.conf").string(), s, error));
  EXPECT_EQ(s, WindowSettings{});
}

TEST(WindowSettings, ABadFileIsRefusedWholeWithOneLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"volume = 50\nvolume = 150\n", "line 2: cannot read 'volume = 150'"},
      {"size = 100x100\n", "line 1: cannot read 'size = 100x100'"},
      {"scaling = blurry\n", "line 1: cannot read 'scaling = blurry'"},
      {"# ok\n\ncolour = red\n", "line 3: unknown setting 'colour'"},
      {"fullscreen\n", "line 1: cannot read 'fullscreen'"},
      {"position = 1,x\n", "line 1: cannot read 'position = 1,x'"},
      {"mute = maybe\n", "line 1: cannot read 'mute = maybe'"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = (dir.path / "window.conf").string();
    std::ofstream(path) << c.text;
    WindowSettings s;
    s.volume = 77;  // left as it was
    std::string error;
    EXPECT_FALSE(ReadWindowSettings(path, s, error)) << c.text;
    EXPECT_EQ(error, path + ": " + c.error);
    EXPECT_EQ(s.volume, 77);
  }
}

TEST(WindowSettings, TheFileLivesUnderXdgConfigHomeOrDotConfig) {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string saved = xdg ? xdg : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(WindowSettingsPath(), "/tmp/cfg/zendel/window.conf");
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored, as the XDG rules say
  if (const char* home = getenv("HOME"); home && *home) {
    EXPECT_EQ(WindowSettingsPath(), std::string(home) + "/.config/zendel/window.conf");
  }
  if (xdg) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
