// Program-start state of every subsystem, for tests and tools that run the program more than once.
#include "driver/program_state.h"

#include "program_record.h"

void ResetProgramState() {
  for (const ProgramRecordReset* r = ProgramRecordReset::First(); r; r = r->next()) r->Run();
}
