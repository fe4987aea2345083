// The settings a DOS machine's tools read: port numbers, and the ULTRASND and BLASTER variables.
#include "board/settings.h"

#include <cstdlib>
#include <string_view>

#include "devices/gus.h"
#include "devices/sound_blaster.h"

// Takes one to four hex digits in either case, with no prefix, sign or space, and leaves port
// untouched on failure: "22a" gives 2*256 + 2*16 + 10 = 554, while "0x22" fails at the x.
bool ParseHexPort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 4) return false;
  uint32_t value = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  if (value == 0) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseUltrasndPort(const char* value, uint16_t& basePort) {
  if (!value) return false;
  std::string_view text(value);
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  // With no comma, find gives npos and substr cuts the huge count down to the end of the text;
  // "240,1,1,5,5" leaves "240".
  text = text.substr(start, text.find(',', start) - start);
  uint16_t port = 0;
  // The highest register, at the base plus Gf1LastPortOffset, must still have a 16-bit port
  // number.
  if (!ParseHexPort(text, port) || port > 0xFFFF - Gf1LastPortOffset) return false;
  basePort = port;
  return true;
}

uint16_t GusBasePortFromEnvironment() {
  uint16_t port = Gf1DefaultBasePort;
  if (!ParseUltrasndPort(std::getenv("ULTRASND"), port)) port = Gf1DefaultBasePort;
  return port;
}

bool ParseBlasterPort(const char* value, uint16_t& basePort) {
  if (!value) return false;
  for (const char* p = value; *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    // The first word starting with A decides: "A220 I7" gives 220h, and a bad number there fails
    // the whole value instead of trying later words.
    if (*p == 'A' || *p == 'a') {
      uint16_t port = 0;
      if (!ParseHexPort(std::string_view(p + 1, static_cast<size_t>(end - p - 1)), port) ||
          port > 0xFFFFu - SbLastPortOffset)
        return false;
      basePort = port;
      return true;
    }
    p = end;
  }
  return false;
}

uint16_t SbBasePortFromEnvironment() {
  uint16_t port = SbDefaultBasePort;
  if (!ParseBlasterPort(std::getenv("BLASTER"), port)) port = SbDefaultBasePort;
  return port;
}
