// Block text (stand-in: draws nothing until the real routine lands).
#include "vga/block_text.h"

void DrawBlockText(int16_t, int16_t, std::string_view, uint8_t*, int16_t, int16_t, int16_t) {}
