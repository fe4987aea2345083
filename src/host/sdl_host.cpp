// SDL host: window (4:3, sharp or integer scaling, fullscreen, pause), audio-driven clock, keys to port 60h.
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

#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_pacing.h"
#include "host/input_log.h"
#include "host/output_file.h"
#include "host/png_writer.h"
#include "host/sdl_audio.h"
#include "host/shutdown_signals.h"
#include "host/window_scaling.h"
#include "host_face.h"

namespace {

constexpr int AudioBufferFrames = 512;           // about 11.6 ms: the music follows the picture closely
constexpr uint64_t HintAfterNs = 500 * NsPerMs;  // long enough for the program to have set up its sound

constexpr int TimerPeriodMs = 10;  // the wall-clock driver's step when there is no sound device

struct Shared {
  std::mutex frameLock;
  Frame frame;  // newest picture that differs from the one before
  uint64_t version = 0;
  std::atomic<int> wantMode{0x03};
  std::atomic<bool> programDone{false};
  std::atomic<bool> inDialogue{true};
  KeyInbox keys;  // from the window to the machine's next foreground tick
  InputLog log;   // the machine thread's: the answer and every key at the tick it was posted
  int exitCode = 0;
  Uint32 wakeEvent = 0;
};

class SdlMachineHost : public MachineHost {
 public:
  explicit SdlMachineHost(Shared& s) : s_(s) {}
  void SetHints(bool noAudioDevice, uint16_t gusBasePort, bool quiet) {
    hintDone_ = noAudioDevice || quiet;
    gusBasePort_ = gusBasePort;
  }
  void OnRetrace(uint64_t timeNs, uint64_t, uint32_t) override {
    if (!hintDone_ && graphicsSinceNs_ && timeNs >= graphicsSinceNs_ + HintAfterNs) SilentRunHint();
    CaptureFrame(scratch_);
    if (haveLast_ && scratch_.mode == last_.mode && scratch_.pixels == last_.pixels &&
        scratch_.dac == last_.dac)
      return;  // nothing changed: the window keeps showing it
    last_ = scratch_;
    haveLast_ = true;
    {
      std::lock_guard<std::mutex> guard(s_.frameLock);
      s_.frame = scratch_;
      ++s_.version;
    }
    Wake();
  }
  void OnForegroundTick(uint64_t timeNs) override { KeyInboxPostAt(s_.keys, timeNs, &s_.log); }
  void OnVideoMode(uint8_t mode) override {
    s_.inDialogue = false;
    if (mode == 0x13 && !graphicsSinceNs_) graphicsSinceNs_ = MachineNowNs();
    s_.wantMode = mode;
    Wake();
  }

 private:
  // The program goes on silently when its music file cannot be written or no card answers at the
  // port it was given, as it should; one line on stderr says why.
  void SilentRunHint() {
    hintDone_ = true;
    const std::string& file = DosFirstWriteFailure();
    bool running = Gf1Running();
    char cwd[4096];
    if (!file.empty()) {
      std::fprintf(stderr, "zendel: %s could not be written in %s; running without music\n", file.c_str(),
                   getcwd(cwd, sizeof cwd) ? cwd : "the current folder");
    } else if (!running) {
      std::fprintf(stderr,
                   "zendel: no sound card at the port answered (the card is at %Xh); running silently\n",
                   gusBasePort_);
    }
  }
  void Wake() {
    SDL_Event e{};
    e.type = s_.wakeEvent;
    SDL_PushEvent(&e);
  }
  Shared& s_;
  Frame scratch_;
  Frame last_;
  bool haveLast_ = false;
  uint64_t graphicsSinceNs_ = 0;
  bool hintDone_ = true;
  uint16_t gusBasePort_ = 0x220;
};

DosTime LocalTimeNow(DosDate& date) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count() %
            1000;
  date = DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                 static_cast<uint8_t>(tm.tm_mday)};
  return DosTime{static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min),
                 static_cast<uint8_t>(tm.tm_sec), static_cast<uint8_t>(ms / 10)};
}

constexpr const char* WindowTitle = "Zendel";

// Without a GPU render node any OpenGL is rasterised on the CPU, and drawing into the window's own
// surface costs far less than that.
bool HaveGpuRenderNode() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned GlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                  std::strstr(name, "swrast") || std::strstr(name, "Software"));
}

// The picture in the window: through an accelerated renderer (a nearest-neighbour 320x200 texture,
// pre-scaled by whole numbers into a target texture that is then sampled linearly), or, where
// there is no GPU, drawn by the CPU straight into the window's surface with the same arithmetic.
// Either way the scaling work happens once per changed frame.
struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // null: the window surface
  SDL_Texture* source = nullptr;
  SDL_Texture* prescaled = nullptr;
  int prescaledX = 0, prescaledY = 0;
  ScaleMode mode = ScaleMode::Sharp;
  bool fullscreen = false;
  bool shown = false;
  ScaledView view;
  int forW = -1, forH = -1;  // the output size the view was computed for
  ScaleMode forMode = ScaleMode::Sharp;
  AxisMap columns, rows;
  std::array<uint8_t, 64000> indices{};
  uint8_t rgb[256][3]{};
  std::vector<uint32_t> argb = std::vector<uint32_t>(320 * 200);
  uint64_t presents = 0;

  bool Open(const SdlHostOptions& o) {
    const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool surface = (!chosen || !*chosen) && !HaveGpuRenderNode();
    // SDL would otherwise back a window surface (ours, or its software renderer's) with an OpenGL
    // renderer whenever one exists, software-rasterised or not.
    if (surface || (chosen && std::strcmp(chosen, "software") == 0))
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    window = SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.windowW,
                              o.windowH, flags);
    if (!window) return false;
    if (!surface) {
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
      if (renderer && (!chosen || !*chosen) && IsSoftwareOpenGl(renderer)) {
        // A GPU node but OpenGL in software (a virtual or remote display): the surface is cheaper.
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        renderer = nullptr;
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        window = SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.windowW,
                                  o.windowH, flags);
        if (!window) return false;
      } else if (!renderer) {
        return false;
      }
    }
    if (renderer) {
      source = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
      if (!source) return false;
      SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
    }
    SDL_SetWindowMinimumSize(window, 320, 240);
    fullscreen = false;
    if (o.startFullscreen) ToggleFullscreen();
    return true;
  }
  void Show() {
    if (!window || shown) return;
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    shown = true;
  }
  void Hide() {
    if (window && shown) SDL_HideWindow(window);
    shown = false;
  }
  void Close() {
    if (prescaled) SDL_DestroyTexture(prescaled);
    if (source) SDL_DestroyTexture(source);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    prescaled = source = nullptr;
    renderer = nullptr;
    window = nullptr;
    shown = false;
  }
  void ToggleIntegerScaling() { mode = mode == ScaleMode::Sharp ? ScaleMode::Integer : ScaleMode::Sharp; }
  void ToggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  void SetTitle(bool paused) {
    SDL_SetWindowTitle(window, paused ? "Zendel (paused: Pause to go on)" : WindowTitle);
  }

  void SetPicture(const Frame& f) {
    bool graphics = f.mode == 0x13;
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = graphics ? f.pixels[i] : 0;
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) rgb[i][c] = DacTo8Bit(f.dac[i * 3 + c] & 63);
  }

  void Screenshot(std::vector<uint8_t>& out) const {
    out.resize(320 * 200 * 3);
    for (size_t i = 0; i < indices.size(); ++i)
      for (int c = 0; c < 3; ++c) out[i * 3 + c] = rgb[indices[i]][c];
  }

  // Shows the picture; pictureChanged false only re-shows it (exposed, resized).
  void Present(bool pictureChanged) {
    if (!window || !shown) return;
    if (renderer) {
      PresentRendered(pictureChanged);
    } else {
      PresentSurface(pictureChanged);
    }
    ++presents;
  }

 private:
  bool Refit(int w, int h) {
    if (w == forW && h == forH && mode == forMode) return false;
    forW = w;
    forH = h;
    forMode = mode;
    view = ComputeView(w, h, mode);
    columns = MapAxis(320, view.w, view.preX, mode);
    rows = MapAxis(200, view.h, view.preY, mode);
    return true;
  }

  void PresentSurface(bool pictureChanged) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s || s->format->BytesPerPixel != 4) return;
    bool refit = Refit(s->w, s->h);
    // A view larger than the surface (a window below 320x200 in integer mode) is drawn clipped to it.
    if (view.x < 0 || view.y < 0) return;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    if (refit) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    if (refit || pictureChanged) {
      uint32_t colours[256];
      for (int i = 0; i < 256; ++i) colours[i] = SDL_MapRGB(s->format, rgb[i][0], rgb[i][1], rgb[i][2]);
      DrawScaled(indices.data(), colours, columns, rows, static_cast<uint8_t*>(s->pixels), s->pitch, view.x,
                 view.y);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (refit || !pictureChanged) {
      SDL_UpdateWindowSurface(window);
    } else {
      SDL_Rect r{view.x, view.y, view.w, view.h};
      SDL_UpdateWindowSurfaceRects(window, &r, 1);
    }
  }

  void PresentRendered(bool pictureChanged) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    bool refit = Refit(w, h);
    bool sharp = mode == ScaleMode::Sharp && SDL_RenderTargetSupported(renderer);
    if (sharp && (!prescaled || prescaledX != view.preX || prescaledY != view.preY)) {
      if (prescaled) SDL_DestroyTexture(prescaled);
      prescaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    320 * view.preX, 200 * view.preY);
      if (prescaled) SDL_SetTextureScaleMode(prescaled, SDL_ScaleModeLinear);
      prescaledX = view.preX;
      prescaledY = view.preY;
      refit = true;
    }
    if (pictureChanged) {
      for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t* c = rgb[indices[i]];
        argb[i] = 0xFF000000u | (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
      }
      SDL_UpdateTexture(source, nullptr, argb.data(), 320 * 4);
    }
    if (sharp && prescaled && (pictureChanged || refit)) {
      SDL_SetRenderTarget(renderer, prescaled);
      SDL_RenderCopy(renderer, source, nullptr, nullptr);
      SDL_SetRenderTarget(renderer, nullptr);
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst{view.x, view.y, view.w, view.h};
    if (sharp && prescaled) {
      SDL_RenderCopy(renderer, prescaled, nullptr, &dst);
    } else {
      SDL_SetTextureScaleMode(source, mode == ScaleMode::Sharp ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
      SDL_RenderCopy(renderer, source, nullptr, &dst);
    }
    SDL_RenderPresent(renderer);
  }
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
bool SaveScreenshot(const Window& window, bool quiet) {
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
  // Check for a display before anything is said or written. Without X11 or
  // Wayland there is none; asking SDL anyway only adds its own complaints.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland) && !std::getenv("SDL_VIDEODRIVER")) {
    std::fprintf(stderr, "zendel: no display to open a window on; use zendel-capture to run headless\n");
    return 1;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "zendel: cannot open a display (%s); use zendel-capture to run headless\n",
                 SDL_GetError());
    return 1;
  }
  // SDL falls back to drivers that draw nowhere; a demo nobody can see is no use.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    std::fprintf(stderr, "zendel: no display to open a window on; use zendel-capture to run headless\n");
    SDL_Quit();
    return 1;
  }
  std::string audioProblem;
  bool haveAudio = SdlAudioInit(audioProblem);

  auto shared = std::make_unique<Shared>();
  shared->wakeEvent = SDL_RegisterEvents(1);
  auto host = std::make_unique<SdlMachineHost>(*shared);
  MachineConfig config;
  config.mode = ClockMode::RealTime;
  config.startTime = LocalTimeNow(config.startDate);
  config.host = host.get();
  config.gusBasePort = options.gusBasePort;
  config.coprocessor = options.coprocessor;
  MachineInit(config);
  // From here on a termination signal leaves through the program's own shutdown, like closing the
  // window (while the dialogue waits for its answer, it ends the program at once).
  SetDosConsole(TerminalConsole(shared->log.answer));
  InstallShutdownSignals({SIGINT, SIGTERM, SIGHUP});
  if (ShutdownSignal()) MachineRequestQuit();

  bool audio = haveAudio && SdlAudioOpen(AudioBufferFrames, audioProblem);
  AudioPacing timerPacing;
  const AudioPacing& pacing = audio ? SdlAudioPacing() : timerPacing;
  // The program's silent run needs no hint when there is no audio device at all: that one says so.
  host->SetHints(!audio, options.gusBasePort, options.quiet);
  // Without a sound device a timer thread drives machine time at wall-clock rate.
  std::atomic<bool> stopTimer{false};
  std::atomic<bool> timerPaused{false};
  std::thread timer;
  if (audio) {
    SdlAudioStart();
  } else {
    // A wake-up two periods late leaves machine time behind the wall clock.
    AudioPacingStart(timerPacing, HostAudioRateHz, 2 * TimerPeriodMs * 1'000'000ll, true);
    timer = std::thread([&stopTimer, &timerPaused, &timerPacing] {
      pthread_setname_np(pthread_self(), "zendel-clock");
      auto last = std::chrono::steady_clock::now();
      double seconds = 0;  // of machine time, which stands still while paused
      uint64_t rendered = 0;
      std::vector<int16_t> scratch;
      while (!stopTimer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(TimerPeriodMs));
        auto now = std::chrono::steady_clock::now();
        if (!timerPaused) seconds += std::chrono::duration<double>(now - last).count();
        // Paused, machine time stands still on purpose: lateness is measured again from the resume.
        if (timerPaused) AudioPacingResume(timerPacing);
        last = now;
        uint64_t due = static_cast<uint64_t>(seconds * HostAudioRateHz);
        if (due <= rendered) continue;
        size_t n = static_cast<size_t>(due - rendered);
        AudioPacingCallback(timerPacing, AudioPacingNowNs(), n);
        scratch.resize(n * 2);
        MachineRunAudio(scratch.data(), n);
        rendered = due;
      }
    });
  }

  std::thread programThread([&] {
    // Named, so a profile or /proc tells the program's own time from the window's.
    pthread_setname_np(pthread_self(), "zendel-program");
    shared->exitCode = program();
    shared->programDone = true;
    SDL_Event e{};
    e.type = shared->wakeEvent;
    SDL_PushEvent(&e);
  });

  // The window is made (hidden) while the prompt waits for its answer, so the picture can appear as
  // soon as graphics mode is set; making an OpenGL context can take most of a second.
  Window window;
  bool windowFailed = !window.Open(options);
  if (windowFailed) {
    std::fprintf(stderr, "zendel: cannot open the window: %s\n", SDL_GetError());
    MachineRequestQuit();
  }
  int shownMode = 0x03;
  uint64_t shownVersion = 0;
  Frame frame;
  bool quitSent = windowFailed;
  bool outputFailed = false;
  uint32_t underrunsShown = 0;
  bool paused = false;
  auto setPaused = [&](bool on) {
    if (paused == on) return;
    paused = on;
    // Machine time follows the sound: with the device (or the timer) held, music and picture stop.
    if (audio) {
      SdlAudioHold(on);
    } else {
      timerPaused = on;
    }
    if (window.window) window.SetTitle(on);
  };
  auto quit = [&] {
    setPaused(false);  // the program's shutdown needs machine time to run
    if (!quitSent) MachineRequestQuit();
    quitSent = true;
  };
  while (!shared->programDone) {
    SDL_Event e;
    bool got = SDL_WaitEventTimeout(&e, 100) != 0;
    bool redraw = false;
    bool pictureChanged = false;
    while (got) {
      if (e.type == SDL_QUIT) {
        if (shared->inDialogue) {
          // Nothing is set up yet: leave at once, as Ctrl+C at a DOS prompt would.
          std::fprintf(stderr, "\n");
          std::_Exit(130);
        }
        quit();
      } else if (e.type == SDL_WINDOWEVENT) {
        Uint8 w = e.window.event;
        if (w == SDL_WINDOWEVENT_EXPOSED || w == SDL_WINDOWEVENT_SIZE_CHANGED || w == SDL_WINDOWEVENT_SHOWN)
          redraw = true;
      } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const SDL_Keysym& k = e.key.keysym;
        bool down = e.type == SDL_KEYDOWN;
        bool alt = (k.mod & KMOD_ALT) != 0;
        if (down && (k.scancode == SDL_SCANCODE_F11 || (alt && k.scancode == SDL_SCANCODE_RETURN))) {
          if (window.window) window.ToggleFullscreen();
        } else if (down && k.scancode == SDL_SCANCODE_F10) {
          window.ToggleIntegerScaling();
          redraw = true;
        } else if (down && k.scancode == SDL_SCANCODE_F5 && (k.mod & KMOD_CTRL)) {
          outputFailed |= !SaveScreenshot(window, options.quiet);
        } else if (down && k.scancode == SDL_SCANCODE_C && (k.mod & KMOD_CTRL)) {
          quit();
        } else if (k.scancode == SDL_SCANCODE_PAUSE) {
          if (down && !e.key.repeat && !shared->inDialogue) setPaused(!paused);
        } else {
          KeyInboxEvent(shared->keys, SdlScancodeToSet1(k.scancode), down, paused);
        }
      }
      got = SDL_PollEvent(&e) != 0;
    }
    int mode = shared->wantMode;
    if (mode != shownMode) {
      shownMode = mode;
      if (mode == 0x13) {
        window.Show();
        redraw = true;
        if (!audio) Note(options.quiet, "no audio device (%s); running silently", audioProblem.c_str());
      } else {
        window.Hide();
      }
    }
    {
      std::lock_guard<std::mutex> guard(shared->frameLock);
      if (shared->version != shownVersion) {
        shownVersion = shared->version;
        frame = shared->frame;
        pictureChanged = true;
      }
    }
    if (pictureChanged) window.SetPicture(frame);
    if (pictureChanged || redraw) window.Present(pictureChanged);
    if (options.verbose && pacing.underruns.load() != underrunsShown) {
      uint32_t n = pacing.underruns.load();
      std::fprintf(stderr, "zendel: audio underrun%s, %.1f ms late\n", n - underrunsShown > 1 ? "s" : "",
                   pacing.lastLateNs.load() / 1e6);
      underrunsShown = n;
    }
  }
  programThread.join();
  window.Close();
  SdlAudioClose();
  stopTimer = true;
  if (timer.joinable()) timer.join();
  MachineShutdown();
  LeakCheckWhileTheDriversAreLoaded();
  SDL_Quit();
  if (!options.recordInputPath.empty()) {
    std::string error;
    if (!WriteInputLog(options.recordInputPath, shared->log, error)) {
      std::fprintf(stderr, "zendel: %s\n", error.c_str());
      outputFailed = true;
    }
  }
  std::string late = AudioPacingSummary(pacing, "zendel");
  if (!late.empty()) std::fprintf(stderr, "%s\n", late.c_str());
  std::fflush(stdout);
  if (outputFailed) return 1;
  return ExitCodeAfterSignal(shared->exitCode);
}
