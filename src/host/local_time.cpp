// Local time for the machine's DOS clock.
#include "host/local_time.h"

#include <chrono>
#include <ctime>

// Takes date and time from one reading of the system clock, so they agree across midnight; the
// date leaves through the parameter, and the last time field counts hundredths: 987 ms gives 98.
DosTime LocalTimeNow(DosDate& date) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  date = DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                 static_cast<uint8_t>(tm.tm_mday)};
  return DosTime{static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min),
                 static_cast<uint8_t>(tm.tm_sec), static_cast<uint8_t>(ms / 10)};
}
