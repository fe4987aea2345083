// The list of program records.
#include "program_record.h"

namespace {
const ProgramRecordReset* Head = nullptr;
}

ProgramRecordReset::ProgramRecordReset(const char* name, void (*reset)()) : name_(name), reset_(reset), next_(Head) {
  // next_ has already taken the old Head, so the list runs from newest registration to oldest.
  Head = this;
}

const ProgramRecordReset* ProgramRecordReset::First() {
  return Head;
}
