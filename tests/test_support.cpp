// Shared test helpers.
#include "test_support.h"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

// Builds and tears down headless machines for tests, and runs built programs as child processes
// whose results come back as plain values. RunCapture and RunModplay assemble an argument list and
// hand it to RunProgram, which sends the child's console output to files in the given directory,
// waits for it to end and loads them through ReadFile. The other helpers turn what a run writes,
// such as traces, WAV data and PNG images, into something a test can compare.
extern char** environ;

MachineConfig TestMachine::Config() const {
  MachineConfig c;
  c.startTime = options.startTime;
  c.startDate = options.startDate;
  c.host = options.host;
  c.gusBasePort = options.gusBasePort;
  c.dacPort = options.dacPort;
  c.sbBasePort = options.sbBasePort;
  c.dosRoot = options.dosRoot;
  c.coprocessor = options.coprocessor;
  return c;
}

TestMachine::TestMachine(const TestMachineOptions& o) : options(o) {
  Rebuild();
}

// Serves the constructor as well as later resets. The player is reset only after the machine is
// built, and only when options.player is set.
void TestMachine::Rebuild() {
  MachineInit(Config());
  if (options.player) {
    PlayerReset();
    SyncTicks.Reset();
  }
}

TestMachine::~TestMachine() {
  AttachPortRecorder(nullptr);
  if (options.player) {
    PlayerReset();
    SyncTicks.Reset();
  }
  MachineShutdown();
}

uint16_t DevicePort(Device device, uint16_t offset, uint16_t base) {
  // The default depends on the device alone, not on a machine's options, so a test that moved a
  // device must pass its base here.
  if (base == 0)
    base = device == Device::Gus   ? Gf1DefaultBasePort
           : device == Device::Dac ? DacDefaultPort
                                   : SbDefaultBasePort;
  return static_cast<uint16_t>(base + offset);
}

TempDir::TempDir() {
  std::random_device rd;
  // The process id keeps test programs running at once apart, and the random number separates
  // several directories within one process.
  path = std::filesystem::temp_directory_path() /
         ("demo-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, which a destructor must not do; a
  // failed removal is ignored.
  std::filesystem::remove_all(path, ec);
}

uint64_t LargestOpenFile(int pid) {
  uint64_t largest = 0;
  std::error_code ec;
  std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  // If the process is already gone, the iterator starts at its end and the result stays 0.
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    // Only files open for writing: while the program starts, its libraries are open for reading.
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
    std::string key, flags;
    while (info >> key && key != "flags:") {
    }
    // The flags are printed in octal, hence base 8: 0100002 masks to 2 (read and write) and is
    // kept, 0100000 masks to 0 and is skipped. A descriptor closed in the meantime yields no flags
    // and is skipped too.
    if (!(info >> flags) || (std::stoul(flags, nullptr, 8) & O_ACCMODE) == O_RDONLY) continue;
    struct stat st {};
    // stat follows the descriptor's link to the open file itself, so this works even when the file
    // has no name.
    if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      largest = std::max(largest, static_cast<uint64_t>(st.st_size));
  }
  return largest;
}

// A file that cannot be opened gives an empty string, just as an empty one does.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string WavFormatFault(const std::string& wav, uint32_t rateHz) {
  if (wav.size() < 44) return "shorter than a WAV header";
  auto le = [&wav](size_t at, int bytes) {
    uint32_t v = 0;
    // Starts at the highest byte, so 44 AC 00 00 becomes 0xAC44, which is 44100. The cast stops
    // bytes above 127 from being sign-extended.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(wav[at + static_cast<size_t>(i)]);
    return v;
  };
  if (wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return "no RIFF WAVE signature";
  if (wav.compare(12, 4, "fmt ") != 0) return "no format chunk after the signature";
  struct Field {
    const char* name;
    size_t at;
    int bytes;
    uint32_t want;
  } fields[] = {
      {"format chunk size", 16, 4, 16}, {"format tag (PCM)", 20, 2, 1},       {"channels", 22, 2, 2},
      {"sample rate", 24, 4, rateHz},   {"byte rate", 28, 4, rateHz * 2 * 2}, {"block align", 32, 2, 2 * 2},
      {"bits per sample", 34, 2, 16},
  };
  for (const Field& f : fields) {
    uint32_t got = le(f.at, f.bytes);
    if (got != f.want)
      return std::string(f.name) + " is " + std::to_string(got) + ", not " + std::to_string(f.want);
  }
  return "";
}

bool ReadPngRgb(const std::filesystem::path& file, std::vector<uint8_t>& rgb, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  // The writers' images are 8-bit RGB already, so asking for that converts nothing.
  bool plain = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  // A file in another format is refused even though it decoded. On failure width and height keep
  // their old values, but rgb may already have been resized.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || !plain) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

CaptureRun RunCapture(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  std::vector<std::string> all = {DEMO_CAPTURE_BIN};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all, dir);
}

CaptureRun RunModplay(const std::vector<std::string>& args, const std::filesystem::path& dir,
                      const char* blaster) {
  std::filesystem::path bin = std::filesystem::path(DEMO_CAPTURE_BIN).parent_path() / "zendel-modplay";
  // A player that was not built gives the default result, whose exit code of -1 is also what a
  // failed spawn returns.
  if (!std::filesystem::exists(bin)) return CaptureRun{};
  std::vector<std::string> all = {bin.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<std::string> set;
  if (blaster) set.push_back(std::string("BLASTER=") + blaster);
  return RunProgram(all, dir, {"BLASTER"}, set);
}

CaptureRun RunProgram(const std::vector<std::string>& argvIn, const std::filesystem::path& dir,
                      const std::vector<std::string>& unsetEnv, const std::vector<std::string>& setEnv) {
  std::vector<std::string> all = argvIn;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    // The "=" in the prefix makes the whole name match, so unsetting DISPLAY leaves DISPLAY_X
    // alone.
    for (const std::string& name : unsetEnv) drop = drop || entry.rfind(name + "=", 0) == 0;
    if (!drop) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), setEnv.begin(), setEnv.end());
  std::vector<char*> envp;
  // These pointers refer into envStrings, which must not change until the spawn is done.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string outPath = (dir / "capture.out").string();
  std::string errPath = (dir / "capture.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child starts in dir; this process never changes its own working directory.
  std::string dirText = dir.string();
  // The actions run in the order added, so the output files are opened before the directory
  // changes; otherwise a relative dir would be applied twice.
  posix_spawn_file_actions_addchdir_np(&actions, dirText.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  CaptureRun r;
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

std::vector<TraceStep> ReadTrace(const std::filesystem::path& file) {
  std::vector<TraceStep> steps;
  std::ifstream in(file);
  std::string word;
  while (in >> word) {
    if (word == "step") {
      TraceStep s{};
      // t and m take the words between the numbers and are dropped.
      std::string t, m;
      in >> s.step >> t >> s.tick >> m >> s.ms;
      steps.push_back(s);
    } else {
      std::string rest;
      // Discards the remainder of a line that is no step, such as "end tick 7400".
      std::getline(in, rest);
    }
  }
  return steps;
}
