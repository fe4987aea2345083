// The loader: parses a four-channel MOD from bytes in memory, re-encodes its patterns and puts the samples
// where the device plays them; LoadModule reads a file through DOS and hands its bytes over.
#include <cstring>
#include <new>
#include <vector>

#include "player/gus_driver.h"
#include "player/module.h"
#include "player/player.h"
#include "player/player_control.h"
#include "program_face.h"
#include "program_record.h"

ModuleState Module;
PROGRAM_RECORD(Module);
ModuleLoaderRules LoaderRules;

namespace {

// The module's bytes, read in order: every read and seek says false where the data ends first.
struct ModuleBytes {
  const uint8_t* data;
  size_t size;
  size_t position = 0;
  // Exactly n bytes at the current position; false when the data ends first.
  bool Read(void* out, uint32_t n) {
    if (position > size || size - position < n) return false;
    if (n) std::memcpy(out, data + position, n);
    position += n;
    return true;
  }
  bool Seek(uint32_t to) {
    position = to;
    return true;
  }
};

// Pattern data never holds printable text at offset 1080: its first byte would name a sample above 31.
bool LooksLikeSignature(const char* s) {
  for (int i = 0; i < 4; ++i)
    if (s[i] < 0x20 || s[i] > 0x7E) return false;
  return true;
}

uint16_t BigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

struct HeaderLengths {
  uint32_t fileBytes[MaxSamples] = {};  // the length the file stores, before any clipping
};

void DecodeSampleHeaders(const uint8_t* headers, int count, HeaderLengths& lengths) {
  bool doubleLoops = count == 31;
  for (int i = 0; i < count; ++i) {
    const uint8_t* h = headers + i * 30;
    SampleInfo& s = Module.samples[static_cast<size_t>(i)];
    std::memcpy(s.name, h, 22);
    s.name[22] = 0;
    uint32_t bytes = 2u * BigEndian16(h + 22);
    lengths.fileBytes[i] = bytes;
    // Longer samples do not fit the card's transfer buffer: the first 65,528 bytes play.
    s.length = static_cast<uint16_t>(bytes > TransferBufferBytes ? TransferBufferBytes : bytes);
    s.finetune = h[24];
    s.volume = h[25] > 64 ? 64 : h[25];
    uint16_t loopStart = BigEndian16(h + 26), loopLength = BigEndian16(h + 28);
    s.loopStart = static_cast<uint16_t>(doubleLoops ? loopStart * 2 : loopStart);
    s.loopLength = static_cast<uint16_t>(doubleLoops ? loopLength * 2 : loopLength);
    s.looped = s.loopLength > 2;
  }
}

void ReencodePatterns() {
  for (int p = 0; p < Module.patternCount; ++p) {
    uint8_t* cells = Module.patterns[static_cast<size_t>(p)].get();
    for (int i = 0; i < PatternBytes; i += 4) {
      uint8_t* b = cells + i;
      uint8_t sample = static_cast<uint8_t>((b[0] & 0x10) + (b[2] >> 4));
      uint8_t note = NoteFromPeriod(static_cast<uint16_t>(((b[0] & 0x0F) << 8) | b[1]));
      uint8_t effect = b[2] & 0x0F;
      b[0] = sample;
      b[1] = note;
      b[2] = effect;
    }
  }
}

LoadError LoadSamplesToGus(ModuleBytes& f, uint32_t dataStart, const HeaderLengths& lengths) {
  uint32_t total = GusFirstSampleAddress;
  for (int i = 0; i < Module.sampleCount; ++i) total += Module.samples[static_cast<size_t>(i)].length;
  if (total > GusMemoryBytes) return LoadError::TooLargeForCard;
  for (uint16_t a = 0; a < GusFirstSampleAddress; ++a) GusPoke(0, a, 0);
  std::unique_ptr<uint8_t[]> transfer(new uint8_t[TransferBufferBytes]);
  uint32_t address = GusFirstSampleAddress;
  uint32_t filePos = dataStart;
  for (int i = 0; i < Module.sampleCount; ++i) {
    SampleInfo& s = Module.samples[static_cast<size_t>(i)];
    if (s.length != 0) {
      if (!f.Seek(filePos) || !f.Read(transfer.get(), s.length)) return LoadError::Truncated;
      GusUpload(transfer.get(), static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address),
                s.length);
      s.startAddress = address;
      address += s.length;
    } else {
      s.startAddress = 0;
    }
    filePos += lengths.fileBytes[i];
    if (s.looped) {
      s.loopStartAddress = s.startAddress + s.loopStart;
      s.endAddress = s.loopStartAddress + s.loopLength - 1;
    } else {
      s.loopStartAddress = s.startAddress;
      s.endAddress = s.startAddress + static_cast<uint16_t>(s.length - 1);
    }
  }
  Module.gusBytesUsed = address;
  return LoadError::None;
}

LoadError LoadSamplesToMemory(ModuleBytes& f, uint32_t dataStart, const HeaderLengths& lengths) {
  uint32_t filePos = dataStart;
  for (int i = 0; i < Module.sampleCount; ++i) {
    SampleInfo& s = Module.samples[static_cast<size_t>(i)];
    // An empty sample still owns one (silent) byte: its play end is 1.
    s.data.reset(new int8_t[s.length ? s.length : 1]());
    if (s.length != 0 && (!f.Seek(filePos) || !f.Read(s.data.get(), s.length))) return LoadError::Truncated;
    filePos += lengths.fileBytes[i];
    if (s.length == 0) {
      s.playEnd = 1;
    } else if (s.looped && s.loopStart < s.length) {
      // The mixer reads up to its play end: a loop reaching past the data ends with it.
      uint32_t end = uint32_t{s.loopStart} + s.loopLength;
      s.playEnd = static_cast<uint16_t>(end > s.length ? s.length : end);
    } else {
      s.looped = false;
      s.playEnd = s.length;
    }
  }
  return LoadError::None;
}

// The formats of later trackers, by the marks their headers carry; "" for none of them.
const char* OtherTrackerFormat(const ModuleBytes& f) {
  auto at = [&](size_t offset, const char* mark) {
    size_t n = std::strlen(mark);
    return f.size >= offset + n && !std::memcmp(f.data + offset, mark, n);
  };
  if (at(0, "Extended Module: ")) return "XM";
  if (at(44, "SCRM")) return "S3M";
  if (at(0, "IMPM")) return "IT";
  return "";
}

bool Digit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// Player rules: the MOD signatures of other channel counts (nCHN, nnCH, nnCN, OCTA, CD81).
bool OtherChannelCount(const uint8_t* s) {
  if (Digit(s[0]) && !std::memcmp(s + 1, "CHN", 3)) return s[0] != '4';
  if (Digit(s[0]) && Digit(s[1]) && (!std::memcmp(s + 2, "CH", 2) || !std::memcmp(s + 2, "CN", 2)))
    return true;
  return !std::memcmp(s, "OCTA", 4) || !std::memcmp(s, "CD81", 4);
}

LoadError Parse(ModuleBytes& f) {
  if (LoaderRules.player) {
    Module.format = OtherTrackerFormat(f);
    if (*Module.format) return LoadError::OtherFormat;
  }
  // Even the smallest 15-sample module (header and one pattern) reaches past the signature's place.
  uint8_t signature[4] = {};
  if (!f.Seek(1080) || !f.Read(signature, 4)) return LoadError::Truncated;
  std::memcpy(Module.signature, signature, 4);
  if (!std::memcmp(signature, "6CHN", 4) || !std::memcmp(signature, "8CHN", 4) ||
      !std::memcmp(signature, "FLT8", 4))
    return LoadError::NotFourChannel;
  if (LoaderRules.player && OtherChannelCount(signature)) return LoadError::NotFourChannel;
  bool has31 =
      !std::memcmp(signature, "M.K.", 4) || !std::memcmp(signature, "FLT4", 4) ||
      (LoaderRules.player && (!std::memcmp(signature, "M!K!", 4) || !std::memcmp(signature, "4CHN", 4)));
  Module.sampleCount = has31 ? 31 : 15;

  if (!f.Seek(0) || !f.Read(Module.title, 20)) return LoadError::Truncated;
  Module.title[20] = 0;
  uint8_t headers[31 * 30];
  if (!f.Read(headers, Module.sampleCount * 30u)) return LoadError::Truncated;
  HeaderLengths lengths;
  DecodeSampleHeaders(headers, Module.sampleCount, lengths);

  uint8_t songLength = 0, restart = 0;
  if (!f.Read(&songLength, 1)) return LoadError::Truncated;
  if (songLength == 0) return LoadError::SongLengthZero;
  // The order table has 128 entries: a longer song plays those.
  Module.songLength = songLength > OrderTableSize ? OrderTableSize : songLength;
  if (!f.Read(&restart, 1) || !f.Read(Module.orderTable.data(), OrderTableSize)) return LoadError::Truncated;
  if (has31 && !f.Read(signature, 4)) return LoadError::Truncated;

  int highest = 0;
  for (uint8_t entry : Module.orderTable) highest = entry > highest ? entry : highest;
  if (highest >= MaxPatterns) return LoadError::TooManyPatterns;
  Module.patternCount = static_cast<uint8_t>(highest + 1);
  for (int p = 0; p < Module.patternCount; ++p) {
    Module.patterns[static_cast<size_t>(p)].reset(new uint8_t[PatternBytes]);
    if (!f.Read(Module.patterns[static_cast<size_t>(p)].get(), PatternBytes)) return LoadError::Truncated;
  }

  uint32_t dataStart = (has31 ? 1084u : 600u) + uint32_t{Module.patternCount} * PatternBytes;
  LoadError e = PlayerControl.outputDevice == DeviceGus ? LoadSamplesToGus(f, dataStart, lengths)
                                                        : LoadSamplesToMemory(f, dataStart, lengths);
  if (e != LoadError::None) return e;
  ReencodePatterns();
  return LoadError::None;
}

}  // namespace

const char* LoadErrorText(LoadError error) {
  switch (error) {
    case LoadError::None:
      return "loaded";
    case LoadError::CannotOpen:
      return "cannot open the file";
    case LoadError::NotFourChannel:
      return "not a four-channel module";
    case LoadError::UnknownSignature:
      return "unknown signature (the player takes M.K., FLT4 and 15-sample modules)";
    case LoadError::SongLengthZero:
      return "song length is 0";
    case LoadError::TooManyPatterns:
      return "the order table names a pattern above 99";
    case LoadError::TooLargeForCard:
      return "the samples are too large for the card's 1 MB";
    case LoadError::Truncated:
      return "the file is truncated";
    case LoadError::OutOfMemory:
      return "not enough memory";
    case LoadError::OtherFormat:
      return "not a MOD module";
    case LoadError::TooLarge:
      return "the file is larger than any four-channel module can be (4,195,388 bytes: 31 samples of "
             "128 KB, 128 patterns of 1 KB and the header)";
  }
  return "unknown error";
}

void ModuleReset() {
  Rebuild(Module);
}

namespace {
// The whole file through DOS, as the bytes it holds; CannotOpen when it cannot be opened, TooLarge
// (unread) when no module is that long. A read that fails part way ends the bytes there (the parser
// then finds them truncated).
LoadError ReadWholeFile(const char* fileName, std::vector<uint8_t>& bytes) {
  DosFile file;
  DosAssign(file, fileName ? fileName : "");
  DosReset(file, 1);
  if (DosIoResult() != 0) return LoadError::CannotOpen;
  uint32_t size = DosFileSize(file);
  if (DosIoResult() == 0 && size > MaxModuleFileBytes) {
    DosClose(file);
    DosIoResult();
    return LoadError::TooLarge;
  }
  constexpr uint32_t Chunk = 65536;
  for (;;) {
    size_t have = bytes.size();
    bytes.resize(have + Chunk);
    uint32_t done = 0;
    DosBlockRead(file, bytes.data() + have, Chunk, &done);
    bool failed = DosIoResult() != 0;
    bytes.resize(have + done);
    if (failed || done < Chunk) break;
  }
  DosClose(file);
  DosIoResult();
  return LoadError::None;
}

bool Finish(LoadError e) {
  if (e != LoadError::None && e != LoadError::CannotOpen && e != LoadError::OutOfMemory &&
      e != LoadError::OtherFormat && e != LoadError::TooLarge && Module.sampleCount == 15 &&
      LooksLikeSignature(Module.signature))
    e = LoadError::UnknownSignature;
  Module.error = e;
  Module.loaded = e == LoadError::None;
  return Module.loaded;
}
}  // namespace

bool LoadModuleFromMemory(const uint8_t* data, size_t size) {
  Rebuild(Module);
  LoadError e;
  try {
    ModuleBytes bytes{data, data ? size : 0};
    e = Parse(bytes);
  } catch (const std::bad_alloc&) {
    e = LoadError::OutOfMemory;
  }
  return Finish(e);
}

bool LoadModule(const char* fileName) {
  std::vector<uint8_t> bytes;
  LoadError read;
  try {
    read = ReadWholeFile(fileName, bytes);
  } catch (const std::bad_alloc&) {
    read = LoadError::OutOfMemory;
  }
  if (read != LoadError::None) {
    Rebuild(Module);
    return Finish(read);
  }
  return LoadModuleFromMemory(bytes.data(), bytes.size());
}
