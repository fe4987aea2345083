// Greetings: thirty name pairs, six lines a page, shimmering over a mirrored interference pattern.
#pragma once
#include <cstdint>
#include <string_view>

inline constexpr int GreetLineCount = 30;
inline constexpr int GreetTableBytes = 2 * 160 * 100;
inline constexpr uint32_t GreetTextureBytes = 65536;
inline constexpr std::string_view GreetClosingLine = "..and all Dudar Uzad";

struct GreetingsState {
  uint8_t* background = nullptr;  // a page: the pattern in rows 25..174
  uint8_t* text = nullptr;        // a page: 0, or 255 where text is
  uint8_t* table = nullptr;       // angle byte, depth byte per entry, 160 x 100
  uint8_t* texture = nullptr;     // 256 x 256 rings
  uint8_t levels[3][256] = {};    // red, green, blue level of each colour
  bool operator==(const GreetingsState&) const = default;
};
extern GreetingsState Greetings;

// A new block of 2 x width x height bytes; every step in Real6. Entry n =
// row * width + column describes the point (159.5 - column, 100 - row) from
// the centre for the scene's (160, 100, 800).
uint8_t* BuildGreetTable(int16_t width, int16_t height, int16_t scale);
void BuildGreetTexture(uint8_t* texture);
// The mirrored pattern into the background page, then the page to the screen.
void DrawGreetBackground(uint8_t angleOffset, uint8_t depthOffset);
// Text over background onto the screen, two passes of a five-pixel blur.
void GreetFrame();
// Gives the scene's four blocks back (nothing happens for those not taken).
void ReleaseGreetings();
// Greeting line n (0..29) of the embedded text, without its line feed.
std::string_view GreetLine(int n);
