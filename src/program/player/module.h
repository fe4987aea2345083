// The loaded module: song, patterns, samples and where their data went; the period table.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

inline constexpr int MaxSamples = 31;
inline constexpr int MaxPatterns = 100;
inline constexpr int OrderTableSize = 128;
inline constexpr int PatternBytes = 1024;  // 64 rows x 4 channels x 4 bytes
inline constexpr uint32_t TransferBufferBytes = 65528;
inline constexpr uint32_t GusMemoryBytes = 1u << 20;
inline constexpr uint32_t GusFirstSampleAddress = 16;

struct SampleInfo {
  char name[23] = {};   // the header's 22 bytes up to the first NUL (the player does not use it)
  uint16_t length = 0;  // bytes
  uint16_t loopStart = 0;
  uint16_t loopLength = 0;
  uint8_t finetune = 0;  // raw byte from the file
  uint8_t volume = 0;    // 0..64
  bool looped = false;
  // DeviceGus: addresses in card memory; end is the last byte played.
  uint32_t startAddress = 0;
  uint32_t loopStartAddress = 0;
  uint32_t endAddress = 0;
  // Software devices: the sample's bytes in main memory and where the mixer wraps or stops.
  std::unique_ptr<int8_t[]> data;
  uint16_t playEnd = 0;
};

// Why LoadModule said no (the front ends name it).
enum class LoadError : uint8_t {
  None,
  CannotOpen,
  NotFourChannel,  // 6CHN, 8CHN, FLT8
  // Four characters at the signature's place that the player does not take (M!K!, 4CHN, ...): the
  // 15-sample reading it falls back to failed, so that reading's own complaint would mislead.
  UnknownSignature,
  SongLengthZero,
  TooManyPatterns,  // an order entry of 100 or more
  TooLargeForCard,  // the samples do not fit in the card's 1 MB
  Truncated,
  OutOfMemory,
  OtherFormat,  // an XM, S3M or IT file (ModuleState::format names it); player rules only
  TooLarge,  // longer than any four-channel module can be (MaxModuleFileBytes)
};
const char* LoadErrorText(LoadError error);

// The longest four-channel module the format can describe: 31 samples of at most 128 KB (a length
// word of 65,535 words), 128 patterns of 1 KB and the 1,084-byte header. A longer file is refused
// before it is read.
inline constexpr uint32_t MaxModuleFileBytes = 31u * 128 * 1024 + 128u * 1024 + 1084;  // 4,195,388

struct ModuleState {
  bool loaded = false;
  LoadError error = LoadError::None;
  char title[21] = {};
  char signature[5] = {};   // the four bytes at offset 1080 (31-sample files, or what stood there)
  uint8_t sampleCount = 0;  // 31 or 15
  uint8_t songLength = 0;   // 1..128
  std::array<uint8_t, OrderTableSize> orderTable{};
  uint8_t patternCount = 0;
  // Each pattern in its own block, cells re-encoded: sample, note, effect, parameter.
  std::array<std::unique_ptr<uint8_t[]>, MaxPatterns> patterns;
  std::array<SampleInfo, MaxSamples> samples;
  uint32_t gusBytesUsed = 0;  // end of the uploaded data in card memory
  const char* format = "";    // OtherFormat: what the file is ("XM", "S3M", "IT")
};
extern ModuleState Module;

// Which files the loader takes. The program's own rule is the default: M.K. and FLT4 with 31 samples;
// 6CHN, 8CHN and FLT8 refused; anything else read as 15 samples. A module player also takes the other
// four-channel signatures trackers wrote (M!K!, ProTracker's past 64 patterns, and 4CHN), refuses the
// other channel counts (2CHN, 10CH, OCTA, ...) as not four-channel, and names the XM, S3M and IT files
// it does not play instead of misreading them as 15-sample modules.
struct ModuleLoaderRules {
  bool player = false;
};
extern ModuleLoaderRules LoaderRules;

// Forgets the loaded module and frees its memory.
void ModuleReset();

// ProTracker periods: 16 finetune rows (0..7, then -8..-1) x 36 notes, C-1 to B-3.
extern const std::array<uint16_t, 16 * 36> PeriodTable;
// Note number 1..36 of an Amiga period (0: none or below the table), by the loader's search.
uint8_t NoteFromPeriod(uint16_t period);
