// DOS services: files with the single pending I/O error, console, time of day and date.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// I/O error codes as the run-time reports them.
inline constexpr int IoFileNotFound = 2;
inline constexpr int IoAccessDenied = 5;
inline constexpr int IoFileNotOpen = 103;
inline constexpr int IoInvalidNumber = 106;
inline constexpr int IoDiskReadError = 100;
inline constexpr int IoDiskWriteError = 101;

// A file variable: bound to a name once, opened and closed many times.
// DOS closes whatever is still open when the program ends; so does the
// machine at shutdown, and a file variable that goes away closes itself.
struct DosFile {
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();
  std::string name;
  std::FILE* handle = nullptr;
  uint16_t recordSize = 128;
};

// Every operation below is skipped while an I/O error is pending, and a
// failure makes its code the pending error (the most recent one wins).
void DosAssign(DosFile& file, std::string_view name);  // binds, never fails
void DosRewrite(DosFile& file, uint16_t recordSize);   // create or truncate, open for writing
void DosReset(DosFile& file, uint16_t recordSize);     // open an existing file for reading
void DosBlockWrite(DosFile& file, const void* data, uint32_t records);
// Reads up to `records`; *done gets the count (a short read is then not an error).
void DosBlockRead(DosFile& file, void* data, uint32_t records, uint32_t* done = nullptr);
void DosSeek(DosFile& file, uint32_t record);
void DosClose(DosFile& file);
// Reads and clears the pending I/O error (0: none).
int DosIoResult();
bool DosErrorPending();

// Console. Output goes to the host's sink; input comes from the host's source.
void DosWrite(std::string_view text);
void DosWriteLine(std::string_view text);
void DosFlush();
// Reads one whole number (blanks and line breaks skipped, optional sign,
// decimal or $hex, low 16 bits kept), then discards the rest of the line.
// Not a number: 0 and IoInvalidNumber pending.
int16_t DosReadInteger();

struct DosConsole {
  std::function<void(std::string_view)> write;  // default: stdout
  std::function<void()> flush;
  std::function<int()> readChar;  // next input character, or EOF (-1); default: stdin
};
void SetDosConsole(DosConsole console);

// Time of day (int 21h 2Ch) from the BIOS tick count, which only advances
// while the BIOS handler owns vector 8. Date and time set on the virtual clock only.
struct DosTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
struct DosDate {
  uint16_t year = 1994;
  uint8_t month = 1, day = 1;
};
DosTime DosGetTime();
void DosSetTime(DosTime time);
DosDate DosGetDate();
void DosSetDate(DosDate date);

// Real-time clock (int 1Ah 02h/04h), BCD, running with machine time.
struct RtcReading {
  uint8_t hoursBcd, minutesBcd, secondsBcd;
  uint8_t centuryBcd, yearBcd, monthBcd, dayBcd;
};
RtcReading BiosReadRtc();

// Machine start: the time of day and date both clocks begin from.
void DosInit(DosTime startTime, DosDate startDate);
// Parses HH:MM:SS.hh (also HH:MM:SS, HH:MM); false when malformed.
bool ParseDosTime(std::string_view text, DosTime& out);
