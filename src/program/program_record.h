// Program records: every subsystem keeps its state in plain records that reset by construction, and
// registers them here once, so that putting the whole program back to its start needs no hand-kept list.
#pragma once
#include "rebuild.h"

// One registered reset. Registrations are static objects that link themselves into one list
// (its head is constant-initialised, so the order of static construction does not matter).
class ProgramRecordReset {
 public:
  ProgramRecordReset(const char* name, void (*reset)());
  const char* name() const { return name_; }
  const ProgramRecordReset* next() const { return next_; }
  void Run() const { reset_(); }
  static const ProgramRecordReset* First();

 private:
  const char* name_;
  void (*reset_)();
  const ProgramRecordReset* next_;
};

// Registers the global `record` to be rebuilt by ResetProgramState.
#define PROGRAM_RECORD(record) \
  static const ProgramRecordReset record##Registration(#record, [] { Rebuild(record); })
// The same, after `release()` has given back what the record holds on the heap.
#define PROGRAM_RECORD_RELEASED_BY(record, release)                  \
  static const ProgramRecordReset record##Registration(#record, [] { \
    release();                                                       \
    Rebuild(record);                                                 \
  })
