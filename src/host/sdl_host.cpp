// SDL host: window (aspect-correct 4:3, fullscreen toggle), audio-driven clock, keys to port 60h.
#include "host/sdl_host.h"

#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/png_writer.h"
#include "host/sdl_audio.h"
#include "host_face.h"

namespace {

constexpr int AudioBufferFrames = 512;  // about 11.6 ms: the music follows the picture closely

void OnInterruptSignal(int) {
  // Only an atomic store: the clock polls the flag, so this is safe in a signal handler.
  MachineRequestQuitFromSignal();
}

struct Shared {
  std::mutex frameLock;
  Frame frame;  // newest picture that differs from the one before
  uint64_t version = 0;
  std::atomic<int> wantMode{0x03};
  std::atomic<bool> programDone{false};
  std::atomic<bool> inDialogue{true};
  int exitCode = 0;
  Uint32 wakeEvent = 0;
};

class SdlMachineHost : public MachineHost {
 public:
  explicit SdlMachineHost(Shared& s) : s_(s) {}
  void OnRetrace(uint64_t, uint64_t, uint32_t) override {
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
  void OnVideoMode(uint8_t mode) override {
    if (s_.inDialogue) {
      // From here on Ctrl+C on the terminal leaves through the normal shutdown,
      // like closing the window; during the dialogue it simply ends the program.
      struct sigaction action {};
      action.sa_handler = OnInterruptSignal;
      sigemptyset(&action.sa_mask);
      sigaction(SIGINT, &action, nullptr);
    }
    s_.inDialogue = false;
    s_.wantMode = mode;
    Wake();
  }

 private:
  void Wake() {
    SDL_Event e{};
    e.type = s_.wakeEvent;
    SDL_PushEvent(&e);
  }
  Shared& s_;
  Frame scratch_;
  Frame last_;
  bool haveLast_ = false;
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

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool fullscreen = false;

  bool Open(bool startFullscreen) {
    window = SDL_CreateWindow("demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return false;
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // 320x200 shown at 4:3: every pixel 1.2 times taller than wide.
    SDL_RenderSetLogicalSize(renderer, 320, 240);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (startFullscreen) ToggleFullscreen();
    return texture != nullptr;
  }
  void Close() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
  }
  void ToggleIntegerScaling() {
    // Whole multiples of 320x240: every pixel the same size, at some cost in picture size.
    SDL_RenderSetIntegerScale(renderer, SDL_RenderGetIntegerScale(renderer) ? SDL_FALSE : SDL_TRUE);
  }
  void ToggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  void Show(const std::vector<uint8_t>& rgb) {
    if (!texture) return;
    SDL_UpdateTexture(texture, nullptr, rgb.data(), 320 * 3);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst{0, 0, 320, 240};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
  }
};

void SaveScreenshot(const std::vector<uint8_t>& rgb) {
  // Ctrl+F5, as emulators do: the next free demo-shot-NNN.png in the current directory.
  for (int n = 1; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "demo-shot-%03d.png", n);
    if (std::FILE* f = std::fopen(name, "rb")) {
      std::fclose(f);
      continue;
    }
    if (WritePngRgb(name, rgb.data(), 320, 200)) std::fprintf(stderr, "demo: screenshot %s\n", name);
    return;
  }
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
    std::fprintf(stderr, "demo: no display to open a window on; use demo-capture to run headless\n");
    return 1;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "demo: cannot open a display (%s); use demo-capture to run headless\n",
                 SDL_GetError());
    return 1;
  }
  // SDL falls back to drivers that draw nowhere; a demo nobody can see is no use.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    std::fprintf(stderr, "demo: no display to open a window on; use demo-capture to run headless\n");
    SDL_Quit();
    return 1;
  }
  std::string audioError;
  bool haveAudio = SdlAudioInit(audioError);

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

  bool audio = haveAudio && SdlAudioOpen(AudioBufferFrames, audioError);
  // Without a sound device a timer thread drives machine time at wall-clock rate.
  std::atomic<bool> stopTimer{false};
  std::thread timer;
  if (audio) {
    SdlAudioStart();
  } else {
    timer = std::thread([&stopTimer] {
      auto start = std::chrono::steady_clock::now();
      uint64_t rendered = 0;
      std::vector<int16_t> scratch;
      while (!stopTimer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto elapsed = std::chrono::steady_clock::now() - start;
        uint64_t due =
            static_cast<uint64_t>(std::chrono::duration<double>(elapsed).count() * HostAudioRateHz);
        if (due <= rendered) continue;
        size_t n = static_cast<size_t>(due - rendered);
        scratch.resize(n * 2);
        MachineRunAudio(scratch.data(), n);
        rendered = due;
      }
    });
  }

  std::thread programThread([&] {
    shared->exitCode = program();
    shared->programDone = true;
    SDL_Event e{};
    e.type = shared->wakeEvent;
    SDL_PushEvent(&e);
  });

  Window window;
  int shownMode = 0x03;
  uint64_t shownVersion = 0;
  std::vector<uint8_t> rgb(320 * 200 * 3, 0);
  Frame frame;
  bool quitSent = false;
  while (!shared->programDone) {
    SDL_Event e;
    bool got = SDL_WaitEventTimeout(&e, 100) != 0;
    bool redraw = false;
    while (got) {
      if (e.type == SDL_QUIT) {
        if (shared->inDialogue) {
          // Nothing is set up yet: leave at once, as Ctrl+C at a DOS prompt would.
          std::fprintf(stderr, "\n");
          std::_Exit(130);
        }
        if (!quitSent) MachineRequestQuit();
        quitSent = true;
      } else if (e.type == SDL_WINDOWEVENT) {
        redraw = true;
      } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const SDL_Keysym& k = e.key.keysym;
        bool down = e.type == SDL_KEYDOWN;
        bool alt = (k.mod & KMOD_ALT) != 0;
        if (down && (k.scancode == SDL_SCANCODE_F11 || (alt && k.scancode == SDL_SCANCODE_RETURN))) {
          if (window.window) window.ToggleFullscreen();
        } else if (down && k.scancode == SDL_SCANCODE_F10) {
          if (window.window) window.ToggleIntegerScaling();
          redraw = true;
        } else if (down && k.scancode == SDL_SCANCODE_F5 && (k.mod & KMOD_CTRL)) {
          SaveScreenshot(rgb);
        } else if (down && k.scancode == SDL_SCANCODE_C && (k.mod & KMOD_CTRL)) {
          if (!quitSent) MachineRequestQuit();
          quitSent = true;
        } else if (uint8_t code = SdlScancodeToSet1(k.scancode)) {
          KeyboardPostScanCode(down ? code : static_cast<uint8_t>(code | ScanBreakBit));
        }
      }
      got = SDL_PollEvent(&e) != 0;
    }
    int mode = shared->wantMode;
    if (mode != shownMode) {
      shownMode = mode;
      if (mode == 0x13) {
        if (!window.Open(options.startFullscreen)) {
          std::fprintf(stderr, "demo: cannot open the window: %s\n", SDL_GetError());
          MachineRequestQuit();
          quitSent = true;
        }
        redraw = true;
      } else {
        window.Close();
      }
    }
    {
      std::lock_guard<std::mutex> guard(shared->frameLock);
      if (shared->version != shownVersion) {
        shownVersion = shared->version;
        frame = shared->frame;
        FrameToRgb(frame, rgb.data());
        redraw = true;
      }
    }
    if (redraw && window.window) window.Show(rgb);
  }
  programThread.join();
  window.Close();
  SdlAudioClose();
  stopTimer = true;
  if (timer.joinable()) timer.join();
  MachineShutdown();
  SDL_Quit();
  return shared->exitCode;
}
