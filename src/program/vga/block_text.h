// Block text: the 8x8 ROM font enlarged into 2x2 blocks of colour 255 on a page.
#pragma once
#include <cstdint>
#include <string_view>

// Draws text (at most 255 characters, all below 128) into page with its
// first character's top-left at (x, y); offsets wrap in 16 bits, nothing clips.
void DrawBlockText(int16_t x, int16_t y, std::string_view text, uint8_t* page, int16_t dotStepX,
                   int16_t rowStepY, int16_t charAdvance);
