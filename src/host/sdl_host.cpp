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
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
#include "host/seek.h"
#include "host/shutdown_signals.h"
#include "host/text_screen.h"
#include "host/window_overlay.h"
#include "host/window_settings.h"
#include "host_face.h"

namespace {

constexpr int AudioBufferFrames = 512;           // about 11.6 ms of output latency
constexpr uint64_t HintAfterNs = 500 * NsPerMs;  // long enough for the program to have set up its sound
constexpr int MaxWaitMs = 100;                   // the event loop looks round at least this often
constexpr int64_t DrainLimitNs =
    2 * static_cast<int64_t>(NsPerSecond);  // the last sound plays out, within this
constexpr int64_t StripShowNs = 3 * static_cast<int64_t>(NsPerSecond);  // the strip stays this long
constexpr int64_t NoteShowNs = 2 * static_cast<int64_t>(NsPerSecond);
constexpr uint64_t SeekStepNs = 5 * NsPerSecond;  // Left and Right
constexpr int VolumeStep = 10;                    // + and -, in percent

// The keys of the window, for the help overlay, --help and the README alike.
const std::vector<std::string>& HelpLines() {
  static const std::vector<std::string> lines = {
      "Keys of the window",
      "",
      "Space, Pause    pause and go on",
      "Left, Right     5 seconds back or on",
      "Page Up/Down    previous or next part",
      "Home            from the start",
      "M               mute and unmute",
      "+ and -         volume up and down",
      "F10             sharp or integer-row scaling",
      "F11, Alt+Enter  fullscreen",
      "Ctrl+F5         save the picture (zendel-shot-NNN.png)",
      "F1 or ?         this help",
      "Ctrl+C          end the demo",
      "Esc and others  reach the demo (Esc cuts a part short)",
      "",
      "Mouse: move to show the controls; click to seek.",
  };
  return lines;
}

// The console of the DOS screen in the window: what the program writes and the answer typed into the
// window, beside the terminal's. Whichever gives a line first answers the prompt.
struct WindowConsole {
  std::mutex lock;
  TextScreen screen;       // under lock
  std::deque<char> typed;  // whole lines typed into the window, waiting for the program
  std::string editing;     // the line being typed (the event loop's)
  int wakePipe[2] = {-1, -1};
  bool stdinOpen = true;  // machine thread's
  std::atomic<int64_t> answeredAtNs{0};
};

// What the event loop and the machine thread share.
struct Shared {
  LiveSound sound;
  FrameQueue frames;
  DosTime startTime{};  // the machine's time of day at power-on (for the log's reader: zendel-capture --time)
  WindowConsole console;
  std::atomic<bool> programDone{false};
  std::atomic<bool> inDialogue{true};
  std::atomic<bool> textChanged{false};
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
      : LiveHost(s.sound), s_(s), hintDone_(!hint), gusBasePort_(gusBasePort) {}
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
    if (mode != 0x13) {
      // Setting a text mode clears the screen, as the BIOS does.
      std::lock_guard<std::mutex> guard(s_.console.lock);
      s_.console.screen.Clear();
      s_.textChanged = true;
    }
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
// one that is there already (the name is taken only when the file is complete). "" after saying why
// when it could not be written; else the file's name.
std::string SaveScreenshot(const SdlWindow& window, bool quiet) {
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
      return name;
    }
    if (out.error != EEXIST) {
      std::fprintf(stderr, "zendel: %s\n", OutputErrorText(out).c_str());
      return "";
    }
  }
  std::fprintf(stderr, "zendel: no free screenshot name left in %s\n", dir.c_str());
  return "";
}

// The dialogue's console: the program's text goes to the terminal and the DOS screen; the answer comes
// from the terminal or the window, whichever gives one first. While the program waits for it, Ctrl+C
// and the other termination signals end it at once, as at a DOS prompt; there is nothing to put in
// order yet.
DosConsole DialogueConsole(Shared& s) {
  DosConsole console;
  console.write = [&s](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::lock_guard<std::mutex> guard(s.console.lock);
    // A line break on the DOS console is a carriage return and a line feed.
    for (char c : text) {
      if (c == '\n') s.console.screen.Put('\r');
      s.console.screen.Put(static_cast<uint8_t>(c));
    }
    s.textChanged = true;
  };
  console.flush = [] { std::fflush(stdout); };
  console.readChar = [&s]() -> int {
    std::fflush(stdout);
    WindowConsole& c = s.console;
    WakeEventLoop(s);  // the DOS screen shows what was written before the wait
    SetShutdownSignalsEndAtOnce(true);
    int got = EOF;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(c.lock);
        if (!c.typed.empty()) {
          got = static_cast<unsigned char>(c.typed.front());  // echoed on the DOS screen as it was typed
          c.typed.pop_front();
          break;
        }
      }
      // Sleeps until the terminal or the window gives something; a terminal at its end leaves the window.
      pollfd fds[2] = {{c.stdinOpen ? 0 : -1, POLLIN, 0}, {c.wakePipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        while (read(c.wakePipe[0], drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
        }
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        unsigned char ch = 0;
        ssize_t n = read(0, &ch, 1);
        if (n == 1) {
          got = ch;
          std::lock_guard<std::mutex> guard(c.lock);
          if (ch == '\n') c.screen.Put('\r');
          if (ch != '\r') c.screen.Put(ch);
          s.textChanged = true;
          break;
        }
        c.stdinOpen = false;
      }
    }
    SetShutdownSignalsEndAtOnce(false);
    if (got == '\n') c.answeredAtNs = LiveSteadyNowNs();
    WakeEventLoop(s);
    return got;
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

// --- the run: the machine thread, keys, pause, seeking, the controls, frames, shutdown ---

class WindowRun {
 public:
  WindowRun(const SdlHostOptions& options, const WindowProgram& program, Shared& shared)
      : o_(options), p_(program), s_(shared) {
    std::string error;
    settingsPath_ = WindowSettingsPath();
    if (!ReadWindowSettings(settingsPath_, settings_, error)) {
      std::fprintf(stderr, "zendel: %s; the window's settings are ignored\n", error.c_str());
      settings_ = WindowSettings{};
    }
    if (o_.windowGiven || !settingsPath_.size()) {
      settings_.width = o_.windowW;
      settings_.height = o_.windowH;
      settings_.havePosition = false;
    }
    if (o_.fullscreenGiven) settings_.fullscreen = o_.startFullscreen;
    s_.sound.volume = static_cast<float>(settings_.volume) / 100.0f;
    s_.sound.muted = settings_.muted;
  }

  // The sound device, if there is one; else the steady clock paces the run.
  void OpenSound(bool haveAudio, std::string& problem) {
    audio_ = haveAudio && SdlAudioOpen(s_.sound, AudioBufferFrames, problem);
    if (!audio_) LiveSoundInit(s_.sound, 0);
    audioProblem_ = problem;
  }
  bool Audio() const { return audio_; }

  // The program and the machine, on their own thread, built and rebuilt by the seek.
  void StartMachineThread(const MachineConfig& config, MachineHost& host) {
    seek_ = std::make_unique<SeekController>(config, p_.program, host, DialogueConsole(s_));
    seek_->onOpen = [this](const SeekPoint& point) {
      LiveSoundBeginSegment(s_.sound, point.sample);
      FrameBeginSegment(s_.frames);
      WakeEventLoop(s_);
    };
    machine_ = std::thread([this] {
      // Named, so a profile or /proc tells the machine's own time from the window's.
      pthread_setname_np(pthread_self(), "zendel-machine");
      s_.exitCode = seek_->Run();
      MachineFlushAudio();  // the sound up to the program's end
      s_.sound.finished = true;
      s_.programDone = true;
      WakeEventLoop(s_);
    });
  }

  // The window shows the DOS screen from the start, so the prompt can be answered in it.
  void OpenWindow() {
    int x = settings_.havePosition ? settings_.x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    int y = settings_.havePosition ? settings_.y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    if (window_.Open(settings_.width, settings_.height, settings_.fullscreen, x, y)) {
      window_.mode = settings_.integerScaling ? ScaleMode::Integer : ScaleMode::Sharp;
      window_.Show();
      ShowText(LiveSteadyNowNs());
      window_.Present(true);
      return;
    }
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

  // Shutdown: the machine thread, the window, the sound, the machine; then the input log and settings.
  int Shutdown() {
    if (machine_.joinable()) machine_.join();
    RememberWindow();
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
      std::vector<std::string> comments = {played, time};
      if (seek_ && seek_->rebuilds() + seeks_ > 0) {
        char from[96];
        std::snprintf(from, sizeof from, "the last seek began at machine frame %llu",
                      static_cast<unsigned long long>(s_.sound.segmentFrame.load()));
        comments.push_back(from);
      }
      if (!WriteInputLog(o_.recordInputPath, RecordedLog(), error, comments)) {
        std::fprintf(stderr, "zendel: %s\n", error.c_str());
        outputFailed_ = true;
      }
    }
    std::string error;
    if (!WriteWindowSettings(settingsPath_, settings_, error))
      std::fprintf(stderr, "zendel: the window's settings were not kept: %s\n", error.c_str());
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

  // The run's input as the input log keeps it: the answer up to its Enter, and every key.
  InputLog RecordedLog() const {
    InputLog log;
    const RecordedInput& in = seek_->input();
    for (char c : in.answer) {
      if (c == '\n') break;
      if (c != '\r') log.answer += c;
    }
    for (const RecordedKey& k : in.keys) log.keys.push_back({k.timeNs, k.scanCode});
    return log;
  }

 private:
  // --- keys and window events; true when the window must be drawn again ---
  bool HandleEvent(const SDL_Event& e) {
    int64_t now = LiveSteadyNowNs();
    switch (e.type) {
      case SDL_QUIT:
        if (s_.inDialogue) {
          // Nothing is set up yet: leave at once, as Ctrl+C at a DOS prompt would.
          std::fprintf(stderr, "\n");
          std::_Exit(130);
        }
        Quit();
        return false;
      case SDL_WINDOWEVENT: {
        Uint8 w = e.window.event;
        return w == SDL_WINDOWEVENT_EXPOSED || w == SDL_WINDOWEVENT_SIZE_CHANGED ||
               w == SDL_WINDOWEVENT_SHOWN;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        return HandleKey(e.key, now);
      case SDL_TEXTINPUT:
        if (s_.inDialogue) TypeText(e.text.text);
        return false;
      case SDL_MOUSEMOTION:
        mouseX_ = e.motion.x * PixelScale();
        mouseY_ = e.motion.y * PixelScale();
        if (draggingVolume_) SetVolume(VolumeAt(Layout(), mouseX_), now);
        if (!s_.inDialogue) stripUntil_ = now + StripShowNs;
        return true;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT)
          return Click(e.button.x * PixelScale(), e.button.y * PixelScale(), now);
        return false;
      case SDL_MOUSEBUTTONUP:
        draggingVolume_ = false;
        return false;
      default:
        return e.type == s_.wakeEvent && s_.textChanged.exchange(false);
    }
  }

  bool HandleKey(const SDL_KeyboardEvent& key, int64_t now) {
    const SDL_Keysym& k = key.keysym;
    bool down = key.type == SDL_KEYDOWN;
    WindowKey action = ClassifyWindowKey(k.scancode, k.mod, s_.inDialogue);
    // A key the window took when it went down is the window's when it comes up, whatever changed
    // between (Enter ends the dialogue; its release must not reach the program).
    bool known = k.scancode >= 0 && k.scancode < SDL_NUM_SCANCODES;
    if (known && !down && windowHeld_[k.scancode]) {
      windowHeld_[k.scancode] = false;
      return false;
    }
    if (known && down && (action != WindowKey::Program || s_.inDialogue)) windowHeld_[k.scancode] = true;
    if (action == WindowKey::Program) {
      if (s_.inDialogue) {
        if (down && (k.scancode == SDL_SCANCODE_BACKSPACE)) Erase();
        if (down && (k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER)) Submit();
        return false;
      }
      // While paused the program gets no new key presses, but every release, so that no key stays down.
      uint8_t make = SdlScancodeToSet1(k.scancode);
      if (make && seek_ && !(down && paused_))
        seek_->PostKey(down ? make : static_cast<uint8_t>(make | ScanBreakBit));
      if (down) stripUntil_ = now + StripShowNs;
      return true;
    }
    if (!down) return false;
    if (!s_.inDialogue) stripUntil_ = now + StripShowNs;
    bool repeat = key.repeat != 0;
    switch (action) {
      case WindowKey::Program:
        break;
      case WindowKey::Pause:
        if (!repeat && !s_.inDialogue) SetPaused(!paused_);
        break;
      case WindowKey::SeekBack:
        SeekToTime(SeekBase() > SeekStepNs ? SeekBase() - SeekStepNs : 0, now);
        break;
      case WindowKey::SeekForward:
        SeekToTime(SeekBase() + SeekStepNs, now);
        break;
      case WindowKey::PreviousStep:
      case WindowKey::NextStep:
        SeekToStep(action == WindowKey::NextStep, now);
        break;
      case WindowKey::Restart:
        if (!repeat) SeekToTime(0, now);
        break;
      case WindowKey::Mute:
        if (!repeat) SetMuted(!s_.sound.muted.load(), now);
        break;
      case WindowKey::VolumeUp:
      case WindowKey::VolumeDown: {
        int v =
            std::clamp(settings_.volume + (action == WindowKey::VolumeUp ? VolumeStep : -VolumeStep), 0, 100);
        SetVolume(static_cast<float>(v) / 100.0f, now);
        break;
      }
      case WindowKey::Help:
        if (!repeat) help_ = !help_;
        break;
      case WindowKey::Scaling: {
        window_.ToggleIntegerScaling();
        settings_.integerScaling = window_.mode == ScaleMode::Integer;
        int w = 0, h = 0;
        OutputSize(w, h);
        ScaledView v = ComputeView(w, h, window_.mode);
        char text[96];
        if (window_.mode == ScaleMode::Integer) {
          std::snprintf(text, sizeof text, "Integer rows: %dx%d, each row %d high, 4:3", v.w, v.h, v.preY);
        } else {
          std::snprintf(text, sizeof text, "Sharp scaling: %dx%d, 4:3", v.w, v.h);
        }
        ShowNote(text, now);
        break;
      }
      case WindowKey::Fullscreen:
        if (window_.window) {
          if (!window_.fullscreen) RememberWindow();
          window_.ToggleFullscreen();
          settings_.fullscreen = window_.fullscreen;
        }
        break;
      case WindowKey::Screenshot: {
        std::string name = SaveScreenshot(window_, o_.quiet);
        outputFailed_ |= name.empty();
        ShowNote(name.empty() ? "Screenshot not saved (see the terminal)" : "Screenshot saved: " + name, now);
        break;
      }
      case WindowKey::Quit:
        if (s_.inDialogue) {
          std::fprintf(stderr, "\n");
          std::_Exit(130);
        }
        Quit();
        break;
    }
    return true;
  }

  // --- the DOS screen's line, typed into the window ---
  void TypeText(const char* utf8) {
    std::lock_guard<std::mutex> guard(s_.console.lock);
    for (const char* c = utf8; *c; ++c) {
      unsigned char ch = static_cast<unsigned char>(*c);
      if (ch < 0x20 || ch >= 0x7F || s_.console.editing.size() >= 120) continue;  // a DOS line: plain text
      s_.console.editing.push_back(static_cast<char>(ch));
      s_.console.screen.Put(ch);
    }
    s_.textChanged = true;
  }
  void Erase() {
    std::lock_guard<std::mutex> guard(s_.console.lock);
    if (s_.console.editing.empty()) return;
    s_.console.editing.pop_back();
    s_.console.screen.Write("\b \b");
    s_.textChanged = true;
  }
  void Submit() {
    {
      std::lock_guard<std::mutex> guard(s_.console.lock);
      for (char c : s_.console.editing) s_.console.typed.push_back(c);
      s_.console.typed.push_back('\n');
      s_.console.editing.clear();
      s_.console.screen.Write("\r\n");
      s_.textChanged = true;
    }
    char wake = 1;
    if (write(s_.console.wakePipe[1], &wake, 1) < 0) {
    }
  }

  // --- pause: the device fades out and holds, so nothing more is heard; the machine soon sleeps in its
  // pacing ---
  void SetPaused(bool on) {
    if (paused_ == on) return;
    paused_ = on;
    LiveSoundHold(s_.sound, on, LiveSteadyNowNs());
    if (window_.window) window_.SetTitle(on);
  }

  // --- volume and mute act on what the device plays, never on the machine's stream ---
  void SetVolume(float v, int64_t now) {
    settings_.volume = static_cast<int>(std::lround(v * 100));
    s_.sound.volume = static_cast<float>(settings_.volume) / 100.0f;
    if (s_.sound.muted && settings_.volume > 0) SetMuted(false, now);
    ShowNote("Volume " + std::to_string(settings_.volume) + "%", now);
  }
  void SetMuted(bool on, int64_t now) {
    s_.sound.muted = on;
    settings_.muted = on;
    ShowNote(on ? "Muted" : "Sound on, volume " + std::to_string(settings_.volume) + "%", now);
  }
  void ShowNote(const std::string& text, int64_t now) {
    note_ = text;
    noteUntil_ = now + NoteShowNs;
  }

  // --- seeking: the device fades out at once; the machine rebuilds and replays, or runs on, unseen ---
  uint64_t ElapsedNs() const {
    if (seekActive_) return seekShownNs_;
    return LiveSoundHeardNs(s_.sound, LiveSteadyNowNs());
  }
  // Where a Left or Right counts from: a seek under way counts from its target, so presses add up.
  uint64_t SeekBase() const { return ElapsedNs(); }

  bool CanSeek() const { return !s_.inDialogue && !s_.programDone && !quitSent_ && seek_; }

  void StartSeek(const SeekTarget& target, uint64_t shownNs, int64_t now) {
    if (!CanSeek()) return;
    LiveSoundSeekHold(s_.sound);
    seek_->RequestSeek(target);
    if (!seekActive_) seekRequestedAt_ = now;
    seekActive_ = true;
    seekShownNs_ = shownNs;
    ++seeks_;
  }
  void SeekToTime(uint64_t ns, int64_t now) {
    StartSeek(ns == 0 ? SeekTarget::Start() : SeekTarget::AtTime(ns), ns, now);
  }
  void SeekToStep(bool next, int64_t now) {
    const std::vector<OverlayStep>& steps = p_.steps;
    uint64_t at = ElapsedNs();
    int current = StepAt(steps, at);
    int to = current;
    if (next) {
      do {
        ++to;
      } while (to < static_cast<int>(steps.size()) && steps[static_cast<size_t>(to)].brief);
      if (to >= static_cast<int>(steps.size())) return;
    } else {
      // Back to the start of this part, or to the one before when just past its start, as players do.
      while (to > 0 && steps[static_cast<size_t>(to)].brief) --to;
      if (to >= 0 && at < steps[static_cast<size_t>(to)].timeNs + 2 * NsPerSecond) {
        do {
          --to;
        } while (to > 0 && steps[static_cast<size_t>(to)].brief);
      }
      if (to < 0) to = 0;
    }
    const OverlayStep& step = steps[static_cast<size_t>(to)];
    StartSeek(SeekTarget::AtTick(step.tick), step.timeNs, now);
    ShowNote(step.name, now);
  }

  // --- the control strip and the mouse ---
  int PixelScale() const {
    // Mouse positions come in window points; the drawing is in output pixels (more on a HiDPI display).
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_.window, &ww, &wh);
    OutputSize(ow, oh);
    return ww > 0 && ow > ww ? ow / ww : 1;
  }
  void OutputSize(int& w, int& h) const {
    w = h = 0;
    if (window_.renderer) {
      SDL_GetRendererOutputSize(window_.renderer, &w, &h);
    } else if (SDL_Surface* s = SDL_GetWindowSurface(window_.window)) {
      w = s->w;
      h = s->h;
    }
  }
  StripLayout Layout() const {
    int w = 0, h = 0;
    OutputSize(w, h);
    return LayoutStrip(w, h);
  }
  bool StripVisible(int64_t now) const {
    if (s_.inDialogue || !window_.window) return false;
    return now < stripUntil_ || paused_ || draggingVolume_ || Layout().strip.Contains(mouseX_, mouseY_);
  }
  bool Click(int x, int y, int64_t now) {
    bool visible = StripVisible(now);
    if (!s_.inDialogue) stripUntil_ = now + StripShowNs;
    StripLayout l = Layout();
    if (!visible || !l.strip.Contains(x, y)) return true;
    if (l.play.Contains(x, y)) {
      SetPaused(!paused_);
    } else if (l.bar.Contains(x, y)) {
      SeekToTime(BarTimeAt(l, x, p_.totalNs), now);
    } else if (l.mute.Contains(x, y)) {
      SetMuted(!s_.sound.muted.load(), now);
    } else if (l.volume.Contains(x, y)) {
      draggingVolume_ = true;
      SetVolume(VolumeAt(l, x), now);
    }
    return true;
  }

  const OverlayState* Overlay(int64_t now) {
    bool strip = StripVisible(now);
    bool note = now < noteUntil_;
    if (!strip && !note && !help_) return nullptr;
    overlay_ = OverlayState{};
    overlay_.strip = strip;
    overlay_.paused = paused_;
    overlay_.muted = s_.sound.muted;
    overlay_.seeking = seekActive_;
    overlay_.volume = s_.sound.volume;
    overlay_.elapsedNs = ElapsedNs();
    overlay_.totalNs = p_.totalNs;
    overlay_.steps = &p_.steps;
    overlay_.mouseX = mouseX_;
    overlay_.mouseY = mouseY_;
    overlay_.help = help_;
    if (help_) overlay_.helpLines = HelpLines();
    if (note) overlay_.note = note_;
    return &overlay_;
  }

  // --- the DOS screen ---
  void ShowText(int64_t now) {
    std::vector<uint8_t> rgba(static_cast<size_t>(TextScreen::Width) * TextScreen::Height * 4);
    {
      std::lock_guard<std::mutex> guard(s_.console.lock);
      s_.console.screen.RenderRgba(rgba.data(), static_cast<uint64_t>(now));
      textVersion_ = s_.console.screen.Version();
    }
    cursorOn_ = TextScreen::CursorOn(static_cast<uint64_t>(now));
    window_.SetText(rgba.data());
  }

  // --- frames: at each refresh, the latest picture whose machine time the listener has reached ---
  void PresentDue(bool redraw) {
    int64_t now = LiveSteadyNowNs();
    const Frame* f = nullptr;
    // A seek holds the old picture until the new stretch's sound is ready to be heard: never a picture
    // of the replay, nor one left from before the seek.
    if (s_.sound.seek.load() == LiveSound::SeekNone) {
      uint64_t heard = LiveSoundHeardNs(s_.sound, now);
      // Paused, the new stretch's first picture is shown at once.
      if (seekActive_ && paused_) heard = std::max(heard, FrameNextDueNs(s_.frames));
      f = FrameTakeDue(s_.frames, heard);
    }
    bool changed = false;
    if (f) {
      if (f->mode == 0x13) {
        if (!graphicsShown_ && o_.verbose) {
          int64_t answered = s_.console.answeredAtNs.load();
          if (answered) Note(false, "first picture %.0f ms after the answer", (now - answered) / 1e6);
        }
        graphicsShown_ = true;
        window_.SetPicture(*f);
        if (!audio_ && !silentNoted_) {
          silentNoted_ = true;
          Note(o_.quiet, "no audio device (%s); running silently", audioProblem_.c_str());
        }
      } else {
        ShowText(now);
      }
      changed = true;
      if (seekActive_) {
        seekActive_ = false;
        double ms = (now - seekRequestedAt_) / 1e6;
        if (o_.verbose)
          Note(false, "seek to %s: first picture %.1f ms after the request",
               FormatPlayerTime(f->timeNs).c_str(), ms);
      }
    } else if (window_.text) {
      std::lock_guard<std::mutex> guard(s_.console.lock);
      changed = s_.console.screen.ChangedSince(textVersion_, cursorOn_, static_cast<uint64_t>(now));
    }
    if (!f && changed && window_.text) ShowText(now);
    const OverlayState* overlay = Overlay(now);
    // The strip's clock and the notes' ends: drawn again a few times a second while anything is over the
    // picture.
    bool overlayDue = (overlay || window_.overlayShown) && now >= nextOverlayAt_;
    if (changed || redraw || overlayDue) {
      window_.overlay = overlay;
      window_.Present(changed);
      nextOverlayAt_ = now + 100 * static_cast<int64_t>(NsPerMs);
    }
  }

  // How long the event loop may sleep: until the next picture is due, as the listener's time goes.
  int WaitMs() const {
    if (window_.text || window_.overlayShown) return std::min(MaxWaitMs, 50);
    uint64_t next = FrameNextDueNs(s_.frames);
    if (seekActive_) return 2;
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

  // The windowed size and place, for the settings (not the fullscreen ones).
  void RememberWindow() {
    if (!window_.window || window_.fullscreen) return;
    SDL_GetWindowSize(window_.window, &settings_.width, &settings_.height);
    SDL_GetWindowPosition(window_.window, &settings_.x, &settings_.y);
    settings_.havePosition = true;
  }

  const SdlHostOptions& o_;
  const WindowProgram& p_;
  Shared& s_;
  SdlWindow window_;
  std::unique_ptr<SeekController> seek_;
  std::thread machine_;
  bool audio_ = false;
  std::string audioProblem_;
  bool paused_ = false;
  bool quitSent_ = false;
  bool outputFailed_ = false;
  bool graphicsShown_ = false;
  bool silentNoted_ = false;
  uint32_t underrunsShown_ = 0;
  std::string settingsPath_;
  WindowSettings settings_;
  // The controls.
  int mouseX_ = -1, mouseY_ = -1;
  bool draggingVolume_ = false;
  std::array<bool, SDL_NUM_SCANCODES> windowHeld_{};
  int64_t stripUntil_ = 0;
  bool help_ = false;
  std::string note_;
  int64_t noteUntil_ = 0;
  int64_t nextOverlayAt_ = 0;
  OverlayState overlay_;
  uint64_t textVersion_ = ~uint64_t{0};
  bool cursorOn_ = false;
  // Seeking.
  bool seekActive_ = false;
  uint64_t seekShownNs_ = 0;
  int64_t seekRequestedAt_ = 0;
  int seeks_ = 0;
};

}  // namespace

WindowKey ClassifyWindowKey(int sc, uint16_t mod, bool inDialogue) {
  bool alt = (mod & KMOD_ALT) != 0, ctrl = (mod & KMOD_CTRL) != 0, shift = (mod & KMOD_SHIFT) != 0;
  // The window's own chords and function keys, in the dialogue too.
  if (sc == SDL_SCANCODE_F11 || (alt && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)))
    return WindowKey::Fullscreen;
  if (sc == SDL_SCANCODE_F10) return WindowKey::Scaling;
  if (sc == SDL_SCANCODE_F5 && ctrl) return WindowKey::Screenshot;
  if (sc == SDL_SCANCODE_C && ctrl) return WindowKey::Quit;
  if (sc == SDL_SCANCODE_F1) return WindowKey::Help;
  if (sc == SDL_SCANCODE_PAUSE) return WindowKey::Pause;
  if (inDialogue) return WindowKey::Program;  // the answer's typing
  switch (sc) {
    case SDL_SCANCODE_SPACE:
      return WindowKey::Pause;
    case SDL_SCANCODE_LEFT:
      return WindowKey::SeekBack;
    case SDL_SCANCODE_RIGHT:
      return WindowKey::SeekForward;
    case SDL_SCANCODE_PAGEUP:
      return WindowKey::PreviousStep;
    case SDL_SCANCODE_PAGEDOWN:
      return WindowKey::NextStep;
    case SDL_SCANCODE_HOME:
      return WindowKey::Restart;
    case SDL_SCANCODE_M:
      return ctrl || alt ? WindowKey::Program : WindowKey::Mute;
    case SDL_SCANCODE_EQUALS:  // + is Shift and = on most layouts; = alone does it too
    case SDL_SCANCODE_KP_PLUS:
      return WindowKey::VolumeUp;
    case SDL_SCANCODE_MINUS:
    case SDL_SCANCODE_KP_MINUS:
      return WindowKey::VolumeDown;
    case SDL_SCANCODE_SLASH:
      return shift ? WindowKey::Help : WindowKey::Program;
    default:
      return WindowKey::Program;
  }
}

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

int RunSdlHost(const SdlHostOptions& options, const WindowProgram& program) {
  // A display before anything is said or written.
  if (!OpenDisplay()) return 1;
  std::string audioProblem;
  bool haveAudio = SdlAudioInit(audioProblem);

  auto shared = std::make_unique<Shared>();
  shared->wakeEvent = SDL_RegisterEvents(1);
  if (pipe(shared->console.wakePipe) != 0) {
    std::fprintf(stderr, "zendel: cannot make a pipe: %s\n", std::strerror(errno));
    SDL_Quit();
    return 1;
  }
  for (int fd : shared->console.wakePipe) fcntl(fd, F_SETFL, O_NONBLOCK);
  WindowRun run(options, program, *shared);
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
  }
  // The seek builds the machine on its own thread, and again for every seek back, from this one config.
  MachineShutdown();
  // From here on a termination signal leaves through the program's own shutdown, like closing the
  // window (while the dialogue waits for its answer, it ends the program at once).
  InstallShutdownSignals({SIGINT, SIGTERM, SIGHUP});
  if (ShutdownSignal()) MachineRequestQuit();

  run.StartMachineThread(config, host);
  run.OpenWindow();
  run.EventLoop();
  int code = run.Shutdown();
  LeakCheckWhileTheDriversAreLoaded();
  SDL_Quit();
  for (int fd : shared->console.wakePipe) close(fd);
  std::string late = LiveSoundSummary(shared->sound, "zendel");
  if (!late.empty()) std::fprintf(stderr, "%s\n", late.c_str());
  std::fflush(stdout);
  return code;
}
