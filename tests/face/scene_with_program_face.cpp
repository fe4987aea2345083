// Compiles in the program's target: what a scene may use of the machine.
#include "program_face.h"
#include "vga/screen.h"
void Draw() {
  Screen[0] = 1;
  OutPort8(PortDacWriteIndex, 0);
  WaitRetrace();
}
