// SDL host: the program and the whole machine on one thread, paced by the sound device, with the window
// showing each picture when its sound is heard. One piece per job: display probing, the machine's
// configuration, the machine thread, keys, pause, the presentation of frames, and shutdown.
#include "host/sdl_host.h"

#include <SDL.h>
#if defined(__SANITIZE_ADDRESS__)
#define DEMO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DEMO_LEAK_CHECK 1
#endif
#endif
#ifdef DEMO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/frame_queue.h"
#include "host/input_log.h"
#include "host/live_host.h"
#include "host/live_sound.h"
#include "host/local_time.h"
#include "host/machine_build.h"
#include "host/output_file.h"
#include "host/png_writer.h"
#include "host/sdl_audio.h"
#include "host/sdl_window.h"
#include "host/shutdown_signals.h"
#include "host_face.h"

namespace {

constexpr int AudioBufferFrames = 512;           // about 11.6 ms of output latency
constexpr uint64_t HintAfterNs = 500 * NsPerMs;  // long enough for the program to have set up its sound
constexpr int MaxWaitMs = 100;                   // the event loop looks round at least this often
constexpr int64_t DrainLimitNs =
    2 * static_cast<int64_t>(NsPerSecond);  // the last sound plays out, within this

// What the event loop and the machine thread share.
struct Shared {
  LiveSound sound;
  FrameQueue frames;
  KeyInbox keys;        // from the window to the machine's next foreground tick
  InputLog log;         // the machine thread's: the answer and every key at the tick it was posted
  DosTime startTime{};  // the machine's time of day at power-on (for the log's reader: zendel-capture --time)
  std::atomic<bool> programDone{false};
  std::atomic<bool> inDialogue{true};
  int exitCode = 0;
  Uint32 wakeEvent = 0;
};

void WakeEventLoop(const Shared& s) {
  SDL_Event e{};
  e.type = s.wakeEvent;
  SDL_PushEvent(&e);
}

// The machine's host on the machine thread: the live hooks, plus the pictures for the window.
class WindowMachineHost : public LiveHost {
 public:
  WindowMachineHost(Shared& s, bool hint, uint16_t gusBasePort)
      : LiveHost(s.sound, &s.keys, &s.log), s_(s), hintDone_(!hint), gusBasePort_(gusBasePort) {}
  void OnRetrace(uint64_t timeNs, uint64_t index, uint32_t count) override {
    if (!hintDone_ && graphicsSinceNs_ && timeNs >= graphicsSinceNs_ + HintAfterNs) SilentRunHint();
    uint64_t before = s_.frames.published.load(std::memory_order_relaxed);
    // With frames still waiting, the event loop is asleep until the next of them is due anyway:
    // only a picture into an empty queue needs to wake it.
    bool waiting = before > s_.frames.released.load(std::memory_order_acquire) + 1;
    FramePublish(s_.frames, timeNs, index, count);
    if (!waiting && s_.frames.published.load(std::memory_order_relaxed) != before) WakeEventLoop(s_);
  }
  void OnVideoMode(uint8_t mode) override {
    s_.inDialogue = false;
    if (mode == 0x13 && !graphicsSinceNs_) graphicsSinceNs_ = MachineNowNs();
  }
  // The run already said why it has no card.
  void SkipHint() { hintDone_ = true; }

 private:
  // The program goes on silently when its music file cannot be written or no card answers at the
  // port it was given, as it should; one line on stderr says why.
  void SilentRunHint() {
    hintDone_ = true;
    const std::string& file = DosFirstWriteFailure();
    char cwd[4096];
    if (!file.empty()) {
      std::fprintf(stderr, "zendel: %s could not be written in %s; running without music\n", file.c_str(),
                   getcwd(cwd, sizeof cwd) ? cwd : "the current folder");
    } else if (!Gf1Running()) {
      std::fprintf(stderr,
                   "zendel: no sound card at the port answered (the card is at %Xh); running silently\n",
                   gusBasePort_);
    }
  }
  Shared& s_;
  uint64_t graphicsSinceNs_ = 0;
  bool hintDone_;
  uint16_t gusBasePort_;
};

void Note(bool quiet, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Note(bool quiet, const char* format, ...) {
  if (quiet) return;
  va_list args;
  va_start(args, format);
  std::fputs("zendel: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// Ctrl+F5, as emulators do: the next free zendel-shot-NNN.png in the folder the demo runs in, never
// one that is there already (the name is taken only when the file is complete). False, after
// saying why, when it could not be written.
bool SaveScreenshot(const SdlWindow& window, bool quiet) {
  std::vector<uint8_t> rgb;
  window.Screenshot(rgb);
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  OutputFile out;
  for (int n = 1; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "zendel-shot-%03d.png", n);
    std::filesystem::path path = dir / name;
    if (std::filesystem::exists(path, ec)) continue;
    if (OutputOpen(out, path.string()) && WritePngTo(out, rgb.data(), 320, 200) && OutputCommit(out, true)) {
      Note(quiet, "screenshot saved to %s", path.c_str());
      return true;
    }
    if (out.error != EEXIST) {
      std::fprintf(stderr, "zendel: %s\n", OutputErrorText(out).c_str());
      return false;
    }
  }
  std::fprintf(stderr, "zendel: no free screenshot name left in %s\n", dir.c_str());
  return false;
}

// The terminal dialogue: while the program waits for the answer, Ctrl+C and the other termination
// signals end it at once, as at a DOS prompt; there is nothing to put in order yet.
DosConsole TerminalConsole(std::string& answer) {
  DosConsole console;
  console.write = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); };
  console.flush = [] { std::fflush(stdout); };
  // What is typed up to the first line break is the answer the input log keeps.
  console.readChar = [&answer, lineDone = false]() mutable {
    std::fflush(stdout);
    SetShutdownSignalsEndAtOnce(true);
    int c = std::getchar();
    SetShutdownSignalsEndAtOnce(false);
    if (c == '\n' || c == EOF) {
      lineDone = true;
    } else if (!lineDone && c != '\r') {
      answer += static_cast<char>(c);
    }
    return c;
  };
  return console;
}

// Sanitizer builds: the leak check runs here rather than at exit. SDL_Quit unloads the GL driver, after
// which LeakSanitizer can no longer tell which library the driver's leaks came from, nor suppress them.
void LeakCheckWhileTheDriversAreLoaded() {
#ifdef DEMO_LEAK_CHECK
  __lsan_do_leak_check();
#endif
}

// --- display probing ---

// A display to open a window on, and SDL's video up on it; false after saying why.
bool OpenDisplay() {
  // Without X11 or Wayland there is none; asking SDL anyway only adds its own complaints.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland) && !std::getenv("SDL_VIDEODRIVER")) {
    std::fprintf(stderr, "zendel: no display to open a window on; use zendel-capture to run headless\n");
    return false;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "zendel: cannot open a display (%s); use zendel-capture to run headless\n",
                 SDL_GetError());
    return false;
  }
  // SDL falls back to drivers that draw nowhere; a demo nobody can see is no use.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    std::fprintf(stderr, "zendel: no display to open a window on; use zendel-capture to run headless\n");
    SDL_Quit();
    return false;
  }
  return true;
}

// --- configuration ---

MachineConfig WindowMachineConfig(const SdlHostOptions& options, MachineHost* host) {
  MachineConfig config;
  config.startTime = LocalTimeNow(config.startDate);
  config.host = host;
  config.gusBasePort = options.gusBasePort;
  config.coprocessor = options.coprocessor;
  return config;
}

// --- the run: the machine thread, keys, pause, frames, shutdown ---

class WindowRun {
 public:
  WindowRun(const SdlHostOptions& options, Shared& shared) : o_(options), s_(shared) {}

  // The sound device, if there is one; else the steady clock paces the run.
  void OpenSound(bool haveAudio, std::string& problem) {
    audio_ = haveAudio && SdlAudioOpen(s_.sound, AudioBufferFrames, problem);
    if (!audio_) LiveSoundInit(s_.sound, 0);
    audioProblem_ = problem;
  }
  bool Audio() const { return audio_; }

  // The program and the machine, on their own thread.
  void StartMachineThread(const std::function<int()>& program) {
    machine_ = std::thread([this, &program] {
      // Named, so a profile or /proc tells the machine's own time from the window's.
      pthread_setname_np(pthread_self(), "zendel-machine");
      s_.exitCode = program();
      s_.sound.finished = true;
      s_.programDone = true;
      WakeEventLoop(s_);
    });
  }

  // The window is made (hidden) while the prompt waits for its answer, so the picture can appear as
  // soon as the first frame is heard; making an OpenGL context can take most of a second.
  void OpenWindow() {
    if (window_.Open(o_.windowW, o_.windowH, o_.startFullscreen)) return;
    std::fprintf(stderr, "zendel: cannot open the window: %s\n", SDL_GetError());
    Quit();
  }

  // Events until the program has ended and its last sound has played out.
  void EventLoop() {
    int64_t drainUntil = 0;
    for (;;) {
      if (ShutdownSignal() && !quitSent_) Quit();
      if (s_.programDone && !drainUntil) drainUntil = LiveSteadyNowNs() + DrainLimitNs;
      if (drainUntil && (quitSent_ || PlayedOut() || LiveSteadyNowNs() > drainUntil)) return;
      SDL_Event e;
      bool got = SDL_WaitEventTimeout(&e, WaitMs()) != 0;
      bool redraw = false;
      while (got) {
        redraw |= HandleEvent(e);
        got = SDL_PollEvent(&e) != 0;
      }
      PresentDue(redraw);
      ReportUnderruns();
    }
  }

  // Shutdown: the machine thread, the window, the sound, the machine; then the input log.
  int Shutdown() {
    if (machine_.joinable()) machine_.join();
    window_.Close();
    SdlAudioClose();
    MachineShutdown();
    if (!o_.recordInputPath.empty()) {
      std::string error;
      char played[64], time[96];
      std::snprintf(played, sizeof played, "played %llu frames",
                    static_cast<unsigned long long>(s_.sound.taken.load()));
      const DosTime& t = s_.startTime;
      std::snprintf(time, sizeof time,
                    "time %02u:%02u:%02u.%02u (zendel-capture --time gives the same pictures)", t.hour,
                    t.minute, t.second, t.hundredths);
      if (!WriteInputLog(o_.recordInputPath, s_.log, error, {played, time})) {
        std::fprintf(stderr, "zendel: %s\n", error.c_str());
        outputFailed_ = true;
      }
    }
    return outputFailed_ ? 1 : ExitCodeAfterSignal(s_.exitCode);
  }

  void Quit() {
    SetPaused(false);
    // The program's own shutdown need not be heard: it runs as fast as it goes, and what it
    // renders is not played.
    s_.sound.paced = false;
    s_.sound.toDevice = false;
    if (!quitSent_) MachineRequestQuit();
    quitSent_ = true;
  }

 private:
  // --- keys and window events; true when the picture must be shown again ---
  bool HandleEvent(const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
      if (s_.inDialogue) {
        // Nothing is set up yet: leave at once, as Ctrl+C at a DOS prompt would.
        std::fprintf(stderr, "\n");
        std::_Exit(130);
      }
      Quit();
    } else if (e.type == SDL_WINDOWEVENT) {
      Uint8 w = e.window.event;
      return w == SDL_WINDOWEVENT_EXPOSED || w == SDL_WINDOWEVENT_SIZE_CHANGED || w == SDL_WINDOWEVENT_SHOWN;
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      return HandleKey(e.key);
    }
    return false;
  }

  bool HandleKey(const SDL_KeyboardEvent& key) {
    const SDL_Keysym& k = key.keysym;
    bool down = key.type == SDL_KEYDOWN;
    bool alt = (k.mod & KMOD_ALT) != 0;
    if (down && (k.scancode == SDL_SCANCODE_F11 || (alt && k.scancode == SDL_SCANCODE_RETURN))) {
      if (window_.window) window_.ToggleFullscreen();
    } else if (down && k.scancode == SDL_SCANCODE_F10) {
      window_.ToggleIntegerScaling();
      return true;
    } else if (down && k.scancode == SDL_SCANCODE_F5 && (k.mod & KMOD_CTRL)) {
      outputFailed_ |= !SaveScreenshot(window_, o_.quiet);
    } else if (down && k.scancode == SDL_SCANCODE_C && (k.mod & KMOD_CTRL)) {
      Quit();
    } else if (k.scancode == SDL_SCANCODE_PAUSE) {
      if (down && !key.repeat && !s_.inDialogue) SetPaused(!paused_);
    } else {
      KeyInboxEvent(s_.keys, SdlScancodeToSet1(k.scancode), down, paused_);
    }
    return false;
  }

  // --- pause: the device holds, so nothing more is heard; the machine soon sleeps in its pacing ---
  void SetPaused(bool on) {
    if (paused_ == on) return;
    paused_ = on;
    LiveSoundHold(s_.sound, on, LiveSteadyNowNs());
    if (window_.window) window_.SetTitle(on);
  }

  // --- frames: at each refresh, the latest picture whose machine time the listener has reached ---
  void PresentDue(bool redraw) {
    const Frame* f = FrameTakeDue(s_.frames, LiveSoundHeardNs(s_.sound, LiveSteadyNowNs()));
    if (f) {
      if (f->mode == 0x13 && !window_.shown) {
        window_.Show();
        redraw = true;
        if (!audio_) Note(o_.quiet, "no audio device (%s); running silently", audioProblem_.c_str());
      } else if (f->mode != 0x13 && window_.shown) {
        window_.Hide();
      }
      window_.SetPicture(*f);
    }
    if (f || redraw) window_.Present(f != nullptr);
  }

  // How long the event loop may sleep: until the next picture is due, as the listener's time goes.
  int WaitMs() const {
    uint64_t next = FrameNextDueNs(s_.frames);
    if (paused_ || next == ~uint64_t{0}) return MaxWaitMs;
    uint64_t heard = LiveSoundHeardNs(s_.sound, LiveSteadyNowNs());
    if (next <= heard) return 1;
    uint64_t ms = (next - heard + NsPerMs - 1) / NsPerMs;
    return static_cast<int>(std::min<uint64_t>(ms, MaxWaitMs));
  }

  bool PlayedOut() const {
    return LiveSoundPlayedFrames(s_.sound, LiveSteadyNowNs()) >= s_.sound.written.load() &&
           FrameNextDueNs(s_.frames) == ~uint64_t{0};
  }

  void ReportUnderruns() {
    uint32_t n = s_.sound.underruns.load();
    if (!o_.verbose || n == underrunsShown_) return;
    std::fprintf(stderr, "zendel: audio underrun%s\n", n - underrunsShown_ > 1 ? "s" : "");
    underrunsShown_ = n;
  }

  const SdlHostOptions& o_;
  Shared& s_;
  SdlWindow window_;
  std::thread machine_;
  bool audio_ = false;
  std::string audioProblem_;
  bool paused_ = false;
  bool quitSent_ = false;
  bool outputFailed_ = false;
  uint32_t underrunsShown_ = 0;
};

}  // namespace

uint8_t SdlScancodeToSet1(int sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return letters[sc - SDL_SCANCODE_A];
  }
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
    return static_cast<uint8_t>(0x3B + (sc - SDL_SCANCODE_F1));
  switch (sc) {
    case SDL_SCANCODE_ESCAPE:
      return 0x01;
    case SDL_SCANCODE_RETURN:
      return 0x1C;
    case SDL_SCANCODE_SPACE:
      return 0x39;
    case SDL_SCANCODE_BACKSPACE:
      return 0x0E;
    case SDL_SCANCODE_TAB:
      return 0x0F;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      return 0x1D;
    case SDL_SCANCODE_LSHIFT:
      return 0x2A;
    case SDL_SCANCODE_RSHIFT:
      return 0x36;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
      return 0x38;
    case SDL_SCANCODE_UP:
      return 0x48;
    case SDL_SCANCODE_DOWN:
      return 0x50;
    case SDL_SCANCODE_LEFT:
      return 0x4B;
    case SDL_SCANCODE_RIGHT:
      return 0x4D;
    case SDL_SCANCODE_MINUS:
      return 0x0C;
    case SDL_SCANCODE_EQUALS:
      return 0x0D;
    case SDL_SCANCODE_COMMA:
      return 0x33;
    case SDL_SCANCODE_PERIOD:
      return 0x34;
    case SDL_SCANCODE_SLASH:
      return 0x35;
    case SDL_SCANCODE_SEMICOLON:
      return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
      return 0x28;
    case SDL_SCANCODE_LEFTBRACKET:
      return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
      return 0x1B;
    case SDL_SCANCODE_BACKSLASH:
      return 0x2B;
    case SDL_SCANCODE_GRAVE:
      return 0x29;
    default:
      return 0;
  }
}

int RunSdlHost(const SdlHostOptions& options, const std::function<int()>& program) {
  // A display before anything is said or written.
  if (!OpenDisplay()) return 1;
  std::string audioProblem;
  bool haveAudio = SdlAudioInit(audioProblem);

  auto shared = std::make_unique<Shared>();
  shared->wakeEvent = SDL_RegisterEvents(1);
  WindowRun run(options, *shared);
  run.OpenSound(haveAudio, audioProblem);
  // The silent run needs no hint when there is no audio device at all: that one says so.
  WindowMachineHost host(*shared, run.Audio() && !options.quiet, options.gusBasePort);
  MachineConfig config = WindowMachineConfig(options, &host);
  shared->startTime = config.startTime;
  // ULTRASND's port may belong to a built-in device: then no card answers there and the demo runs as
  // it does on such a PC, silently, with one line that says why.
  if (std::string taken = TryMachineInit(config); !taken.empty()) {
    std::fprintf(stderr, "zendel: ULTRASND puts the card at %Xh, where %s; running without a card\n",
                 config.gusBasePort, taken.c_str());
    host.SkipHint();
    config.gusBasePort = 0;
    MachineInit(config);
  }
  // From here on a termination signal leaves through the program's own shutdown, like closing the
  // window (while the dialogue waits for its answer, it ends the program at once).
  SetDosConsole(TerminalConsole(shared->log.answer));
  InstallShutdownSignals({SIGINT, SIGTERM, SIGHUP});
  if (ShutdownSignal()) MachineRequestQuit();

  run.StartMachineThread(program);
  run.OpenWindow();
  run.EventLoop();
  int code = run.Shutdown();
  LeakCheckWhileTheDriversAreLoaded();
  SDL_Quit();
  std::string late = LiveSoundSummary(shared->sound, "zendel");
  if (!late.empty()) std::fprintf(stderr, "%s\n", late.c_str());
  std::fflush(stdout);
  return code;
}
