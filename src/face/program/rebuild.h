// Reset by construction, for the machine's records and the program's alike: a record is destroyed and
// built again in place, so a reset cannot forget a field (and a record of a megabyte needs no temporary).
// Records keep their atomics and mutexes outside.
#pragma once
#include <memory>

template <class Record>
void Rebuild(Record& record) {
  std::destroy_at(&record);
  std::construct_at(&record);
}
