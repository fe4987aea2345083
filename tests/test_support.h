// Shared test helpers: a fresh headless machine, and running the capture binary in a temp dir.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/machine.h"
#include "host/live_sound.h"
#include "player/player.h"
#include "player/player_control.h"

// What a test machine is built with: its devices, its host, and whether the player's records
// (and SyncTicks) start and end at program start.
struct TestMachineOptions {
  uint16_t gusBasePort = Gf1DefaultBasePort;  // 0: no GUS
  uint16_t dacPort = 0;
  uint16_t sbBasePort = 0;
  DosTime startTime{};
  DosDate startDate{};
  MachineHost* host = nullptr;
  std::string dosRoot;  // where DOS file names resolve ("": the working directory)
  bool player = false;
  bool coprocessor = true;
};

// The one machine fixture: a machine freshly built from the options, shut down when it goes.
class TestMachine {
 public:
  explicit TestMachine(const TestMachineOptions& options = {});
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;
  MachineConfig Config() const;
  // Builds the machine again from the same options: its reset.
  void Rebuild();
  const TestMachineOptions options;
};

// The devices of the machine, for DevicePort.
enum class Device : uint8_t { Gus, Sb, Dac };
// The port of a device's register: its base port (0: where the device sits by default) plus offset.
uint16_t DevicePort(Device device, uint16_t offset = 0, uint16_t base = 0);

// A temporary directory removed at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

struct CaptureRun {
  int exitCode = -1;
  std::string out;  // the program's console output
  std::string err;
};
// Runs zendel-capture with args in dir; stdout and stderr are captured.
CaptureRun RunCapture(const std::vector<std::string>& args, const std::filesystem::path& dir);
// Runs any program (argv[0] a path) in dir, without the variables named in unsetEnv and with the
// NAME=value entries of setEnv added.
CaptureRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                      const std::vector<std::string>& unsetEnv = {},
                      const std::vector<std::string>& setEnv = {});
// Runs zendel-modplay (built beside zendel-capture) in dir; BLASTER is the given value, or unset.
CaptureRun RunModplay(const std::vector<std::string>& args, const std::filesystem::path& dir,
                      const char* blaster = nullptr);

struct TraceStep {
  int step;
  int tick;
  double ms;
};
// Reads a --trace file: the timeline steps in the order they started.
std::vector<TraceStep> ReadTrace(const std::filesystem::path& file);
std::string ReadFile(const std::filesystem::path& file);
// Checks every field of the format chunk of a 16-bit stereo PCM WAV at rateHz: "" when all are
// right, otherwise the first field that is not, with what it holds and what it should.
std::string WavFormatFault(const std::string& wav, uint32_t rateHz = 44100);
// Reads an 8-bit RGB PNG into rgb (width * height * 3 bytes); false when it is not one.
bool ReadPngRgb(const std::filesystem::path& file, std::vector<uint8_t>& rgb, int& width, int& height);
// The size of the largest regular file process pid has open for writing (an output grows in a file
// without a name until it is complete, so a test watches it there); 0 when there is none.
uint64_t LargestOpenFile(int pid);

// Stands in for a sound device in the live tests: takes 512 frames from the ring every 11.6 ms of
// wall time, as a device's callback does, and keeps what it took from the ring (not the silence of an
// underrun).
struct FakeAudioDevice {
  explicit FakeAudioDevice(LiveSound& sound) : sound_(sound) {}
  std::atomic<bool> stop{false};
  std::vector<int16_t> played;  // the device thread's until it is stopped
  std::thread thread;
  void Start() {
    thread = std::thread([this] {
      std::vector<int16_t> buffer(512 * 2);
      auto next = std::chrono::steady_clock::now();
      while (!stop) {
        size_t n = LiveSoundTake(sound_, buffer.data(), 512, LiveSteadyNowNs());
        played.insert(played.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n * 2));
        // As a device does after a stall: it carries on from now, it does not play faster.
        next = std::max(next + std::chrono::microseconds(11610), std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
      }
    });
  }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  ~FakeAudioDevice() { Stop(); }

 private:
  LiveSound& sound_;
};
