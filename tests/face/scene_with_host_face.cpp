// Must not compile in the program's target: the host face is not the program's.
#include "host_face.h"
#include "program_face.h"
void Run() {
  MachineRequestQuit();
}
