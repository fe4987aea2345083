// Keyboard controller data port 60h: the last scan code the keyboard sent (set 1).
#pragma once
#include <cstdint>

#include "host_face.h"

// Nothing pressed yet, port 60h registered. The scan code itself lives outside any record:
// hosts post it from their own threads.
void KeyboardInit();
