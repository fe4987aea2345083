// Headless host: scripted console and keys, PNG frames, WAV, optional video, run statistics.
#include "host/headless_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "host_face.h"

extern char** environ;

namespace {

bool ParseTick(const std::string& s, int32_t& out) {
  if (s.empty() || s.size() > 9) return false;
  int32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// An ffmpeg child fed raw RGB frames on its standard input; no shell involved.
struct VideoPipe {
  pid_t pid = -1;
  int fd = -1;
  bool Open(const std::string& path) {
#ifdef __EMSCRIPTEN__
    (void)path;
    return false;  // no processes to start under WebAssembly
#else
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char* argv[] = {"ffmpeg",   "-loglevel", "error",      "-y",
                          "-f",       "rawvideo",  "-pix_fmt",   "rgb24",
                          "-s",       "320x200",   "-r",         "70",
                          "-i",       "-",         "-vf",        "scale=1280:960:flags=neighbor",
                          "-pix_fmt", "yuv420p",   path.c_str(), nullptr};
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      pid = -1;
      return false;
    }
    fd = fds[1];
    return true;
#endif
  }
  void Write(const uint8_t* data, size_t n) {
    while (fd >= 0 && n > 0) {
      ssize_t w = write(fd, data, n);
      if (w <= 0) {
        close(fd);
        fd = -1;
        return;
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
  }
  bool Close() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (pid < 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

bool MuxVideo(const std::string& picture, const std::string& wav, const std::string& out) {
  const char* argv[] = {"ffmpeg", "-loglevel", "error",     "-y",        "-i",   picture.c_str(),
                        "-i",     wav.c_str(), "-c:v",      "copy",      "-c:a", "aac",
                        "-b:a",   "192k",      "-shortest", out.c_str(), nullptr};
#ifdef __EMSCRIPTEN__
  (void)argv;
  return false;
#else
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

class HeadlessHost : public MachineHost {
 public:
  HeadlessHost(const HeadlessOptions& o, const std::function<int32_t()>& probe)
      : options_(o), probe_(probe), recording_(!o.wavOnRequest) {
    for (const FrameRequest& f : o.frames) pending_.push_back({f, false, 0});
    escArmed_.assign(o.esc.size(), 0);
    scripted_ = !o.esc.empty() || !o.frames.empty() || o.stopAtTick >= 0;
  }

  void Start() {
    CheckScript(0);
    if (!options_.wavPath.empty() && !WavOpen(wav_, options_.wavPath, HostAudioRateHz))
      error_ = "cannot write " + options_.wavPath;
    // With a sound track asked for too, the picture goes to a side file and is muxed at the end.
    videoFile_ = options_.wavPath.empty() ? options_.videoPath : options_.videoPath + ".picture.mp4";
    if (!options_.videoPath.empty() && !video_.Open(videoFile_))
      error_ = "cannot start ffmpeg for " + options_.videoPath;
  }

  // Runs on every timer interrupt (44,100 a second for the software-mixed devices):
  // without keys, frames or a stop to look out for there is nothing to ask the program.
  void OnTimerInterrupt(uint64_t timeNs) override {
    if (scripted_) CheckScript(timeNs);
  }

  void OnRetrace(uint64_t, uint64_t index, uint32_t count) override {
    frames_ += count;
    bool wanted = video_.fd >= 0 || wantLast_;
    uint64_t lastNs = RetraceStartNs(index + count - 1);
    for (Pending& p : pending_)
      if (p.armed && !p.done && lastNs >= p.armedNs) wanted = true;
    if (!wanted) return;
    CaptureFrame(frame_);
    haveFrame_ = true;
    for (Pending& p : pending_) {
      if (p.armed && !p.done && lastNs >= p.armedNs) {
        p.done = true;
        if (!WriteFramePng(p.request.path, frame_)) error_ = "cannot write " + p.request.path;
      }
    }
    if (video_.fd >= 0) {
      rgb_.resize(320 * 200 * 3);
      FrameToRgb(frame_, rgb_.data());
      for (uint32_t i = 0; i < count; ++i) video_.Write(rgb_.data(), rgb_.size());
    }
  }

  void OnVideoMode(uint8_t mode) override {
    // The last picture of the run is the one shown when graphics mode ends.
    if (mode != 0x13 && wantLast_ && VideoMode() == 0x13) {
      CaptureFrame(last_);
      haveLast_ = true;
    }
  }

  void OnAudio(const int16_t* stereo, size_t frames) override {
    if (recording_) WavAppend(wav_, stereo, frames);
  }

  void RecordSound(bool on) {
    MachineFlushAudio();  // what was rendered up to now goes by the old setting
    recording_ = on;
  }

  void OnForegroundTick(uint64_t timeNs) override {
    if (stopNow_) throw MachineStop();
    if (options_.progress && timeNs >= nextProgressNs_) {
      nextProgressNs_ = timeNs + 10 * NsPerSecond;
      std::fprintf(stderr, "\r  tick %d, %.0f s", probe_(), static_cast<double>(timeNs) / NsPerSecond);
      std::fflush(stderr);
    }
  }

  void Finish(HeadlessResult& r) {
    MachineFlushAudio();
    if (wantLast_) {
      if (!haveLast_) CaptureFrame(last_);  // stopped while still in graphics mode
      for (Pending& p : pending_)
        if (p.request.tick < 0 && !WriteFramePng(p.request.path, last_))
          error_ = "cannot write " + p.request.path;
    }
    if (wav_.file && !WavClose(wav_)) error_ = "cannot write " + options_.wavPath;
    if (video_.pid >= 0) {
      if (!video_.Close()) {
        error_ = "ffmpeg failed on " + options_.videoPath;
      } else if (videoFile_ != options_.videoPath) {
        if (!MuxVideo(videoFile_, options_.wavPath, options_.videoPath))
          error_ = "ffmpeg could not mux " + options_.videoPath;
        std::remove(videoFile_.c_str());
      }
    }
    if (options_.progress) std::fprintf(stderr, "\n");
    r.frames = frames_;
    r.error = error_;
  }

 private:
  struct Pending {
    FrameRequest request;
    bool armed;
    uint64_t armedNs;
    bool done = false;
  };

  void CheckScript(uint64_t timeNs) {
    int32_t ticks = probe_();
    for (size_t i = 0; i < options_.esc.size(); ++i) {
      const EscSpan& e = options_.esc[i];
      if (escArmed_[i] == 0 && ticks >= e.downTick) {
        escArmed_[i] = 1;
        KeyboardPostScanCode(ScanEsc);
      }
      if (escArmed_[i] == 1 && e.upTick >= 0 && ticks >= e.upTick) {
        escArmed_[i] = 2;
        KeyboardPostScanCode(ScanEsc | ScanBreakBit);
      }
    }
    for (Pending& p : pending_) {
      if (p.request.tick < 0) {
        wantLast_ = true;
      } else if (!p.armed && ticks >= p.request.tick) {
        p.armed = true;
        p.armedNs = timeNs;
      }
    }
    if (options_.stopAtTick >= 0 && ticks >= options_.stopAtTick) stopNow_ = true;
  }

  HeadlessOptions options_;
  std::function<int32_t()> probe_;
  std::vector<Pending> pending_;
  std::vector<int> escArmed_;
  bool scripted_ = false;
  WavWriter wav_;
  VideoPipe video_;
  std::string videoFile_;
  Frame frame_;
  Frame last_;
  bool haveFrame_ = false;
  bool haveLast_ = false;
  bool wantLast_ = false;
  bool stopNow_ = false;
  bool recording_ = true;
  uint64_t frames_ = 0;
  uint64_t nextProgressNs_ = 0;
  std::vector<uint8_t> rgb_;
  std::string error_;
};

HeadlessHost* ActiveHost = nullptr;

}  // namespace

void HeadlessRecordSound(bool on) {
  if (ActiveHost) ActiveHost->RecordSound(on);
}

bool ParseEscSpan(const std::string& text, EscSpan& out) {
  size_t dash = text.find('-');
  EscSpan e;
  if (dash == std::string::npos) return ParseTick(text, out.downTick) && (out.upTick = -1, true);
  if (!ParseTick(text.substr(0, dash), e.downTick) || !ParseTick(text.substr(dash + 1), e.upTick))
    return false;
  if (e.upTick < e.downTick) return false;
  out = e;
  return true;
}

bool ParseFrameRequest(const std::string& text, FrameRequest& out) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return false;
  std::string tick = text.substr(0, colon);
  if (tick == "end") {
    out.tick = -1;
  } else if (!ParseTick(tick, out.tick)) {
    return false;
  }
  out.path = text.substr(colon + 1);
  return true;
}

HeadlessResult RunHeadless(const HeadlessOptions& options, const std::function<int()>& program,
                           const std::function<int32_t()>& tickProbe) {
  auto host = std::make_unique<HeadlessHost>(options, tickProbe);
  MachineConfig config;
  config.mode = ClockMode::Headless;
  config.startTime = options.time;
  config.host = host.get();
  config.gusBasePort =
      options.gusBasePort < 0 ? GusBasePortFromEnvironment() : static_cast<uint16_t>(options.gusBasePort);
  config.dacPort = options.dacPort;
  config.sbBasePort = options.sbBasePort;
  config.dosRoot = options.dosRoot;
  config.coprocessor = options.coprocessor;
  MachineInit(config);
  // The typed answer, then the Enter key.
  auto input = std::make_shared<std::string>(options.answer + "\n");
  auto pos = std::make_shared<size_t>(0);
  DosConsole console;
  console.write = [](std::string_view s) {
    std::cout.write(s.data(), static_cast<std::streamsize>(s.size()));
  };
  console.flush = [] { std::cout.flush(); };
  console.readChar = [input, pos]() -> int {
    return *pos < input->size() ? static_cast<unsigned char>((*input)[(*pos)++]) : EOF;
  };
  SetDosConsole(console);
  host->Start();
  ActiveHost = host.get();

  HeadlessResult r;
  auto wallStart = std::chrono::steady_clock::now();
  try {
    r.exitCode = program();
  } catch (const MachineStop&) {
    r.stopped = true;
  } catch (const RunTimeError& e) {
    std::cout.flush();
    std::fprintf(stderr, "Runtime error %d\n", e.code);
    r.exitCode = e.code;
  }
  std::cout.flush();
  host->Finish(r);
  ActiveHost = nullptr;
  r.ticks = tickProbe();
  r.machineSeconds = static_cast<double>(MachineNowNs()) / NsPerSecond;
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  SetDosConsole(DosConsole{});
  MachineShutdown();
  return r;
}
