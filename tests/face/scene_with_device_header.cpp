// Must not compile in the program's target: a device header is not on its include path.
#include "devices/pit.h"
#include "program_face.h"
uint32_t Divisor() {
  return Pit.reload;
}
