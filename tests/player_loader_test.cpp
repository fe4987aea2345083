// The module loader: file kinds, signatures, clamps, refusals, note search and where the samples go.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "board/machine.h"
#include "devices/gus.h"
#include "player/module.h"
#include "player/module_builder.h"
#include "player/player.h"
#include "player/player_control.h"
#include "test_support.h"

namespace {

// Builds module images in memory with ModuleBuilder, loads them and compares the global Module
// record and the card memory in Gf1.dram with values worked out by hand. The tests share a fixture
// that selects a GUS at 0x220 first; one test then switches to the DAC, where samples stay in
// program memory. Every load reports through the same Module, so results must be read or copied
// before the next load. LoaderRules.player is global too and goes back to false after use. Counts
// of open descriptors, taken before and after a load from a file, show whether it was closed.
int OpenFileCount() {
  int n = 0;
  // The directory being listed has a descriptor of its own, which is counted as well. It is in the
  // count before and the count after, so comparing the two still works.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The layout of the demo's own module: three samples, the third looped from byte 10 for 82 bytes.
ModuleBuilder DemoLikeModule() {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(3174, 32);
  m.samples[1].data = SquareWave(3954, 20);
  m.samples[2].data = SquareWave(92, 8);
  // Loop fields are in 16-bit words here: 5 is byte 10 and 41 is 82 bytes, so the loop ends at
  // byte 92, exactly where the data does.
  m.samples[2].loopStart = 5;
  m.samples[2].loopLength = 41;
  m.samples[2].volume = 24;
  m.songLength = 31;
  // The order runs 0 to 15 and then 0 to 14. Its highest entry, 15, is what makes the expected
  // pattern count 16.
  for (int i = 0; i < 31; ++i) m.order[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 16);
  m.SetCell(15, 63, 3, 0, 0, 0, 0);
  return m;
}

class LoaderTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so no test goes on without its
  // device.
  void SetUp() override { ASSERT_TRUE(SelectDevice(DeviceGus, 0x220)); }
  bool Load(const std::vector<uint8_t>& bytes) { return LoadModuleFromMemory(bytes.data(), bytes.size()); }
  // The same bytes through a file: LoadModule reads it and hands the bytes over, so the result and the
  // error are those of the bytes, and no file stays open.
  bool LoadFromFile(const std::vector<uint8_t>& bytes) {
    std::string path = (dir.path / "test.mod").string();
    EXPECT_TRUE(WriteBytes(path, bytes));
    // Counted after WriteBytes has finished, so that a difference can come from LoadModule alone.
    int before = OpenFileCount();
    bool ok = LoadModule(path.c_str());
    EXPECT_EQ(OpenFileCount(), before) << "the module file was left open";
    return ok;
  }
  // Members are constructed before SetUp runs, so the machine already exists when SelectDevice is
  // called.
  TestMachine machine{{.player = true}};
  TempDir dir;
};

TEST_F(LoaderTest, UploadsSamplesBackToBackFromAddress16) {
  ModuleBuilder m = DemoLikeModule();
  ASSERT_TRUE(Load(m.Build()));
  EXPECT_EQ(Module.sampleCount, 31);
  EXPECT_EQ(Module.songLength, 31);
  EXPECT_EQ(Module.patternCount, 16);
  // End addresses are inclusive: the first sample covers 16 to 16 + 3174 - 1 = 3189 and the next
  // starts at 3190. A sample without a loop has its loop start equal to its start. The third loops
  // from 7144 + 10 = 7154 to 7154 + 82 - 1 = 7235.
  struct Expect {
    uint32_t start, loopStart, end;
    bool looped;
  } expect[3] = {{16, 16, 3189, false}, {3190, 3190, 7143, false}, {7144, 7154, 7235, true}};
  for (int i = 0; i < 3; ++i) {
    const SampleInfo& s = Module.samples[static_cast<size_t>(i)];
    EXPECT_EQ(s.startAddress, expect[i].start) << i;
    EXPECT_EQ(s.loopStartAddress, expect[i].loopStart) << i;
    EXPECT_EQ(s.endAddress, expect[i].end) << i;
    EXPECT_EQ(s.looped, expect[i].looped) << i;
    for (size_t k = 0; k < m.samples[static_cast<size_t>(i)].data.size(); ++k)
      ASSERT_EQ(static_cast<int8_t>(Gf1.dram[s.startAddress + k]), m.samples[static_cast<size_t>(i)].data[k]);
  }
  EXPECT_EQ(Module.samples[2].volume, 24);
  // Empty slots take no card memory and keep start address 0, so their end address is 0 - 1, which
  // wraps to 65535.
  for (int i = 3; i < 31; ++i) {
    const SampleInfo& s = Module.samples[static_cast<size_t>(i)];
    EXPECT_EQ(s.startAddress, 0u);
    EXPECT_EQ(s.endAddress, 65535u);  // length - 1 taken in 16 bits
    EXPECT_FALSE(s.looped);
  }
  // Uploading starts at address 16, and the bytes below it must stay zero.
  for (int a = 0; a < 16; ++a) EXPECT_EQ(Gf1.dram[static_cast<size_t>(a)], 0);
}

TEST_F(LoaderTest, SignatureDecidesTheSampleCount) {
  struct Case {
    const char* signature;
    bool loads;
    int samples;
  } cases[] = {{"M.K.", true, 31}, {"FLT4", true, 31}, {"6CHN", false, 0},
               {"8CHN", false, 0}, {"FLT8", false, 0}, {"", true, 15}};
  // The sample count is compared only after a successful load; for a refusal the error is what
  // counts.
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.signature = c.signature;
    m.samples[0].data = SquareWave(64, 8);
    m.SetCell(0, 0, 0, 1, 428, 0, 0);
    EXPECT_EQ(Load(m.Build()), c.loads) << c.signature;
    if (c.loads) {
      EXPECT_EQ(Module.sampleCount, c.samples) << c.signature;
    } else {
      EXPECT_EQ(Module.error, LoadError::NotFourChannel) << c.signature;
    }
  }
}

TEST_F(LoaderTest, APlayersRulesTakeTheOtherFourChannelSignaturesAndNameOtherFormats) {
  // The program's own rule reads M!K! and 4CHN as 15-sample files (which then fail or misread);
  // a module player reads them as the 31-sample four-channel files they are.
  struct Case {
    const char* signature;
    LoadError program, player;
  } cases[] = {
      {"M!K!", LoadError::UnknownSignature, LoadError::None},
      {"4CHN", LoadError::UnknownSignature, LoadError::None},
      {"M.K.", LoadError::None, LoadError::None},
      {"2CHN", LoadError::UnknownSignature, LoadError::NotFourChannel},
      {"16CH", LoadError::UnknownSignature, LoadError::NotFourChannel},
      {"OCTA", LoadError::UnknownSignature, LoadError::NotFourChannel},
      {"8CHN", LoadError::NotFourChannel, LoadError::NotFourChannel},
  };
  for (const Case& c : cases) {
    ModuleBuilder m;
    m.signature = c.signature;
    m.samples[0].data = SquareWave(64, 8);
    m.SetCell(0, 0, 0, 1, 428, 0, 0);
    // Each signature is loaded under both rules from the same bytes, so a different outcome can
    // come only from the rule.
    for (bool player : {false, true}) {
      LoaderRules.player = player;
      Load(m.Build());
      // Put back before the checks, so that neither the next pass nor a later test inherits the
      // player's rule. The result of Load is ignored because LoadError::None already stands for
      // success.
      LoaderRules.player = false;
      SCOPED_TRACE(std::string(c.signature) + (player ? " (player)" : " (program)"));
      EXPECT_EQ(Module.error, player ? c.player : c.program) << LoadErrorText(Module.error);
      if (Module.loaded) {
        EXPECT_EQ(Module.sampleCount, 31);
        EXPECT_EQ(Module.samples[0].length, 64);
      }
    }
  }
  // Later trackers' files, by the marks in their headers.
  struct Other {
    size_t offset;
    const char* mark;
    const char* format;
  } others[] = {{0, "Extended Module: ", "XM"}, {44, "SCRM", "S3M"}, {0, "IMPM", "IT"}};
  for (const Other& o : others) {
    // 2,000 bytes are more than the 1,084 of a 31-sample header, and apart from the mark they are
    // all zero. The mark is copied without its terminator.
    std::vector<uint8_t> bytes(2000, 0);
    std::memcpy(bytes.data() + o.offset, o.mark, std::strlen(o.mark));
    LoaderRules.player = true;
    EXPECT_FALSE(Load(bytes));
    LoaderRules.player = false;
    EXPECT_EQ(Module.error, LoadError::OtherFormat) << o.format;
    EXPECT_STREQ(Module.format, o.format);
    EXPECT_FALSE(Load(bytes));  // the program's rule: whatever its 15-sample reading finds
    EXPECT_NE(Module.error, LoadError::OtherFormat) << o.format;
  }
}

TEST_F(LoaderTest, FifteenSampleFilesKeepLoopFieldsAsBytes) {
  ModuleBuilder m;
  m.signature = "";
  m.samples[0].data = SquareWave(400, 10);
  m.samples[0].loopStart = 100;  // bytes in this kind of file
  m.samples[0].loopLength = 50;
  m.samples[1].data = SquareWave(20, 4);
  m.samples[1].loopLength = 1;  // one byte: no loop
  m.songLength = 2;
  m.order[0] = 1;
  m.order[1] = 0;
  m.SetCell(1, 0, 0, 1, 428, 0xC, 0x20);
  m.SetCell(0, 0, 0, 20, 428, 0, 0);  // names a slot a 15-sample file does not have
  std::vector<uint8_t> bytes = m.Build();
  // 600 bytes of header (20 for the title, 15 x 30 for the samples, 2 for the song length and the
  // byte after it, 128 for the order table), two patterns, then 400 + 20 bytes of sound.
  ASSERT_EQ(bytes.size(), 600u + 2 * 1024 + 420);
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(Module.songLength, 2);
  EXPECT_EQ(Module.orderTable[0], 1);
  EXPECT_EQ(Module.patternCount, 2);
  EXPECT_EQ(Module.samples[0].loopStart, 100);
  EXPECT_EQ(Module.samples[0].loopLength, 50);
  EXPECT_TRUE(Module.samples[0].looped);
  // 16 + 100 = 116, and the loop's last byte is 116 + 50 - 1 = 165. The loop moves the end address
  // but not the storage: all 400 bytes are uploaded, so the next sample starts at 416.
  EXPECT_EQ(Module.samples[0].loopStartAddress, 116u);
  EXPECT_EQ(Module.samples[0].endAddress, 165u);
  EXPECT_FALSE(Module.samples[1].looped);
  EXPECT_EQ(Module.samples[1].startAddress, 416u);
  // A loaded cell is four bytes: sample number, note, effect, parameter. Period 428 has become
  // note 13.
  const uint8_t* cell = Module.patterns[1].get();
  EXPECT_EQ(cell[0], 1);
  EXPECT_EQ(cell[1], 13);
  EXPECT_EQ(cell[2], 0xC);
  EXPECT_EQ(cell[3], 0x20);
  // The loader keeps the sample number although the file has 15 samples. Slots 15 to 30 must
  // therefore exist and be empty, which the loop below checks.
  EXPECT_EQ(Module.patterns[0][0], 20);
  for (int i = 15; i < 31; ++i) EXPECT_EQ(Module.samples[static_cast<size_t>(i)].length, 0);
}

// Sample data begins after the last stored pattern. Counting just the one entry that is played
// would give one pattern instead of six and look for the samples 5 x 1,024 bytes too early, taking
// pattern data for sound.
TEST_F(LoaderTest, PatternCountComesFromAllOrderEntries) {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(100, 10);
  m.songLength = 1;
  m.order[127] = 5;  // never played, still stored in the file
  m.SetCell(5, 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(Load(m.Build()));
  EXPECT_EQ(Module.patternCount, 6);
  EXPECT_EQ(static_cast<int8_t>(Gf1.dram[16]), m.samples[0].data[0]);  // sample data found after six patterns
}

TEST_F(LoaderTest, HeaderClampsAndGuards) {
  ModuleBuilder m;
  m.samples[0].data = SquareWave(100, 10);
  // 65 is the first value above the highest volume, 64, and 255 the largest a byte holds. Both are
  // lowered to 64 and the load still succeeds.
  m.samples[0].volume = 65;
  m.samples[1].data = SquareWave(100, 10);
  m.samples[1].volume = 255;
  // Lengths of 0, 1 and 2 words in slots 1 to 3 surround the threshold: 0 and 2 bytes do not loop,
  // 4 bytes do.
  m.samples[1].loopLength = 0;
  m.samples[2].data = SquareWave(100, 10);
  m.samples[2].loopLength = 1;  // 2 bytes: still no loop
  m.samples[2].finetune = 0x1F;
  m.samples[3].data = SquareWave(100, 10);
  m.samples[3].loopLength = 2;  // 4 bytes: a loop
  // A song length that is too large is lowered to 128, whereas a length of 0 makes the loader
  // refuse the file.
  m.songLength = 200;
  m.SetCell(0, 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(Load(m.Build()));
  EXPECT_EQ(Module.samples[0].volume, 64);
  EXPECT_EQ(Module.samples[1].volume, 64);
  EXPECT_FALSE(Module.samples[1].looped);
  EXPECT_FALSE(Module.samples[2].looped);
  EXPECT_TRUE(Module.samples[3].looped);
  EXPECT_EQ(Module.samples[2].finetune, 0x1F);  // kept raw; the engine uses its low four bits
  EXPECT_EQ(Module.songLength, 128);            // the order table's size
}

TEST_F(LoaderTest, SampleLongerThanTheTransferBufferIsClipped) {
  ModuleBuilder m;
  // 80,000 bytes are 40,000 words, which fits the 16-bit length field, so the cut to 65,528 is the
  // loader's. The remaining 14,472 bytes stay in the file and must be skipped to reach the next
  // sample.
  m.samples[0].data = SquareWave(80000, 100);
  // The 77 marks this sample's first byte, which the last check looks for in card memory.
  m.samples[1].data = SquareWave(50, 10, 77);
  m.SetCell(0, 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(Load(m.Build()));
  EXPECT_EQ(Module.samples[0].length, 65528);
  EXPECT_EQ(Module.samples[1].startAddress, 16u + 65528);
  // The next sample is read from where the file keeps it, past the unplayed tail.
  EXPECT_EQ(static_cast<int8_t>(Gf1.dram[16 + 65528]), 77);
}

TEST_F(LoaderTest, RefusesWhatCannotBePlayed) {
  ModuleBuilder zeroLength;
  zeroLength.songLength = 0;
  zeroLength.SetCell(0, 0, 0, 0, 0, 0, 0);
  ModuleBuilder patternAbove99;
  patternAbove99.order[0] = 100;
  ModuleBuilder tooLarge;
  // 17 x 65,528 is 1,113,976 bytes, over the 1,048,576 of 1 MB; sixteen such samples would be
  // 1,048,448, just below it.
  for (int i = 0; i < 17; ++i)
    tooLarge.samples[static_cast<size_t>(i)].lengthWords = 32764;  // 17 x 65,528 bytes
  tooLarge.SetCell(0, 0, 0, 0, 0, 0, 0);
  std::vector<uint8_t> big = tooLarge.Build();
  // The slots above state lengths but carry no data. Appending that many zero bytes makes the file
  // complete, so the refusal is about card memory and not about a file that ends early.
  big.resize(big.size() + 17u * 65528);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    LoadError error;
  } cases[] = {{"song length 0", zeroLength.Build(), LoadError::SongLengthZero},
               {"pattern 100", patternAbove99.Build(), LoadError::TooManyPatterns},
               {"over 1 MB", big, LoadError::TooLargeForCard}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Load(c.bytes)) << c.name;
    EXPECT_EQ(Module.error, c.error) << c.name;
    EXPECT_FALSE(Module.loaded);
  }
}

TEST_F(LoaderTest, TruncatedFilesReturnFalse) {
  std::vector<uint8_t> whole = DemoLikeModule().Build();
  ASSERT_TRUE(Load(whole));
  // The cuts fall in the title (below 20 bytes), in the sample headers, right after the song
  // length byte, one byte before the end of the 1,084-byte header, in the first pattern, in the
  // first sample, and one byte before the end of the file.
  for (size_t size : {size_t{0}, size_t{10}, size_t{19}, size_t{500}, size_t{951}, size_t{1083},
                      size_t{1084 + 300}, size_t{1084 + 16 * 1024 + 10}, whole.size() - 1}) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    EXPECT_FALSE(Load(cut)) << size;
    EXPECT_EQ(Module.error, LoadError::Truncated) << size;
  }
  // A file cut short is reported through Module.error alone and leaves no DOS error behind to stop
  // later file work.
  EXPECT_FALSE(DosErrorPending());
}

TEST_F(LoaderTest, AFileLoadsAsItsBytesDo) {
  std::vector<uint8_t> whole = DemoLikeModule().Build();
  ModuleBuilder sixChannels = DemoLikeModule();
  sixChannels.signature = "6CHN";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"whole", whole},
               {"empty", {}},
               {"cut in the headers", std::vector<uint8_t>(whole.begin(), whole.begin() + 500)},
               {"cut in the samples", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
               {"six channels", sixChannels.Build()}};
  for (const Case& c : cases) {
    bool fromMemory = Load(c.bytes);
    // Copied now because LoadFromFile, called below, writes its own result into the same Module.
    LoadError memoryError = Module.error;
    uint32_t memoryGusBytes = Module.gusBytesUsed;
    EXPECT_EQ(LoadFromFile(c.bytes), fromMemory) << c.name;
    EXPECT_EQ(Module.error, memoryError) << c.name;
    EXPECT_EQ(Module.gusBytesUsed, memoryGusBytes) << c.name;
  }
  // A null pointer is refused as truncated even when the size given with it is not zero.
  EXPECT_FALSE(LoadModuleFromMemory(nullptr, 100));
  EXPECT_EQ(Module.error, LoadError::Truncated);
}

// No four-channel module is longer than 31 samples of 128 KB, 128 patterns of 1 KB and the header: a
// longer file (here sparse, 20 GB) is refused by its size, before a byte of it is read.
TEST_F(LoaderTest, AFileLongerThanAnyModuleIsRefusedUnread) {
  // 31 x 131,072 + 128 x 1,024 + 1,084 = 4,195,388.
  EXPECT_EQ(MaxModuleFileBytes, 4'195'388u);
  // The last case shows that the limit itself is allowed: song length 0 can be found only by
  // parsing the zero-filled contents.
  struct Case {
    const char* name;
    uint64_t size;
    LoadError error;
  } cases[] = {{"one byte over the limit", MaxModuleFileBytes + 1ull, LoadError::TooLarge},
               {"20 GB", 20ull << 30, LoadError::TooLarge},
               {"at the limit: read and parsed", MaxModuleFileBytes, LoadError::SongLengthZero}};
  for (const Case& c : cases) {
    std::string path = (dir.path / "big.mod").string();
    std::filesystem::remove(path);
    { std::ofstream create(path); }
    // Extending the new, empty file fills it with zeros without writing them, so even 20 GB takes
    // hardly any disk space.
    std::filesystem::resize_file(path, c.size);
    int before = OpenFileCount();
    EXPECT_FALSE(LoadModule(path.c_str())) << c.name;
    EXPECT_EQ(Module.error, c.error) << c.name;
    EXPECT_EQ(OpenFileCount(), before) << c.name;
  }
  EXPECT_NE(std::string(LoadErrorText(LoadError::TooLarge)).find("4,195,388 bytes"), std::string::npos);
}

TEST_F(LoaderTest, MissingFileOrPendingErrorCannotOpen) {
  EXPECT_FALSE(LoadModule((dir.path / "none.mod").string().c_str()));
  EXPECT_EQ(Module.error, LoadError::CannotOpen);
  EXPECT_EQ(DosIoResult(), 0);  // the loader read the error
  std::vector<uint8_t> bytes = DemoLikeModule().Build();
  // This file would load, so the second refusal can come only from the error left pending.
  ASSERT_TRUE(WriteBytes((dir.path / "ok.mod").string(), bytes));
  DosFile f;
  DosAssign(f, (dir.path / "none.mod").string());
  DosReset(f, 1);  // leaves an error pending, as a failed write of the module file would
  EXPECT_FALSE(LoadModule((dir.path / "ok.mod").string().c_str()));
  EXPECT_EQ(Module.error, LoadError::CannotOpen);
}

TEST_F(LoaderTest, CellsAreReencodedWithTheNoteSearch) {
  // The search takes the first note whose period is not above the one given: 855 is below note 1's
  // 856 and so becomes note 2 (808), while 429 becomes note 13 (428). Anything above 856 is still
  // note 1. Below 113, the last note's period, nothing matches and the result is 0.
  struct Case {
    int period;
    uint8_t note;
  } cases[] = {{0, 0},    {1712, 1}, {907, 1},  {857, 1}, {856, 1}, {855, 2}, {808, 2}, {429, 13},
               {428, 13}, {114, 36}, {113, 36}, {112, 0}, {80, 0},  {71, 0},  {63, 0},  {60, 0}};
  ModuleBuilder m;
  int i = 0;
  for (const Case& c : cases) {
    // The sixteen cases fill rows 0 to 3 across the four channels. Case i is then cell i of the
    // pattern, with its note at byte i * 4 + 1.
    m.SetCell(0, i / 4, i % 4, 0, c.period, 0, 0);
    ++i;
  }
  m.SetCell(1, 0, 0, 0x31, 428, 0xA, 0x0F);  // sample bits above 4 are dropped: 0x10 + 1
  // The order table has to name pattern 1, because the pattern count comes from its highest entry.
  m.order[1] = 1;
  ASSERT_TRUE(Load(m.Build()));
  i = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Module.patterns[0][static_cast<size_t>(i * 4 + 1)], c.note) << c.period;
    ++i;
  }
  const uint8_t* cell = Module.patterns[1].get();
  EXPECT_EQ(cell[0], 17);
  EXPECT_EQ(cell[1], 13);
  EXPECT_EQ(cell[2], 0xA);
  EXPECT_EQ(cell[3], 0x0F);
  EXPECT_EQ(NoteFromPeriod(113), 36);
}

TEST_F(LoaderTest, SoftwareDevicesKeepSamplesInMemory) {
  // Chosen before loading, because the device decides where the loader puts the samples.
  ASSERT_TRUE(SelectDevice(DeviceDac, 0x378));
  ModuleBuilder m;
  m.samples[0].data = SquareWave(100, 10);
  m.samples[1].data = SquareWave(100, 10);
  m.samples[1].loopStart = 10;  // bytes 20..59
  m.samples[1].loopLength = 20;
  m.samples[2].data = SquareWave(100, 10);
  m.samples[2].loopStart = 40;  // bytes 80..139: past the data
  m.samples[2].loopLength = 30;
  m.SetCell(0, 0, 0, 0, 0, 0, 0);
  ASSERT_TRUE(Load(m.Build()));
  // playEnd is the offset just past the last byte played: the full length without a loop,
  // otherwise the end of the loop, (10 + 20) x 2 = 60. For the third sample (40 + 30) x 2 = 140 is
  // cut to the 100 bytes there are.
  EXPECT_EQ(Module.samples[0].playEnd, 100);
  EXPECT_EQ(Module.samples[1].playEnd, 60);
  EXPECT_EQ(Module.samples[2].playEnd, 100);  // the loop ends with the data
  EXPECT_EQ(Module.samples[3].playEnd, 1);    // empty: one silent byte
  ASSERT_TRUE(Module.samples[3].data);
  EXPECT_EQ(Module.samples[3].data[0], 0);
  // All 100 bytes are kept, including the 40 after the end of the loop.
  for (size_t k = 0; k < 100; ++k) ASSERT_EQ(Module.samples[1].data[k], m.samples[1].data[k]);
  EXPECT_EQ(Gf1.dram[16], 0);  // nothing went to the card
}

}  // namespace
