// Web host: canvas frames, WebAudio driving the machine clock, keys to port 60h, the dialogue in the page.
// The page's script (web/page.js, the global DemoPage) owns the DOM and WebAudio; this side owns the
// machine. The program runs on the page's one thread: its waits sleep through ASYNCIFY, so the
// browser keeps running events, animation frames and the audio callback meanwhile.
#include "host/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host_face.h"

// --- the page's side ---
EM_JS(void, PageConsoleWrite, (const char* text, int length),
      { DemoPage.consoleWrite(UTF8ToString(text, length)); });
EM_JS(int, PageTakeInputChar, (), { return DemoPage.takeInputChar(); });
EM_JS(void, PageWantInput, (int wanted), { DemoPage.wantInput(!!wanted); });
EM_JS(void, PageVideoMode, (int mode), { DemoPage.videoMode(mode); });
// The audio clock in frames (AudioContext.currentTime x rate) while WebAudio plays, else -1.
EM_JS(double, PageAudioClockFrames, (), { return DemoPage.audioClockFrames(); });
// False when the page asks for a machine without a numeric co-processor (?no-coprocessor).
EM_JS(int, PageWantsCoprocessor, (), { return DemoPage.coprocessor ? 1 : 0; });
EM_JS(void, PageProgramEnded, (int code), { DemoPage.programEnded(code); });
// Sleeps ms milliseconds (0: only lets pending events run); the page resumes the program.
EM_JS(void, PageSleep, (int ms), { Asyncify.handleSleep(function(wakeUp) { DemoPage.sleep(ms, wakeUp); }); });

namespace {

constexpr size_t MaxAudioFrames = 16384;  // the largest buffer a ScriptProcessorNode asks for
constexpr size_t RingFrames = 32768;
// How far rendering runs ahead of the audio clock: a ScriptProcessorNode buffer and a margin.
constexpr uint64_t StartLeadFrames = 2048 + 512;
constexpr uint64_t MaxLeadFrames = 8192;

struct WebHostState {
  Frame scratch;
  Frame shown;  // newest published picture
  uint64_t version = 0;
  uint64_t drawnVersion = 0;
  std::vector<uint8_t> rgba = std::vector<uint8_t>(320 * 200 * 4, 255);
  // Rendered sound waiting for WebAudio: frames [consumed, rendered) of the stream.
  std::vector<int16_t> ring = std::vector<int16_t>(RingFrames * 2);
  std::vector<int16_t> out = std::vector<int16_t>(MaxAudioFrames * 2);
  std::vector<int16_t> scratchAudio = std::vector<int16_t>(MaxAudioFrames * 2);
  uint64_t rendered = 0;
  uint64_t consumed = 0;
  bool running = false;
  // Which clock paces rendering, and where it was anchored when it took over, so that the
  // machine goes on from where it stands when sound starts or stops.
  enum class Pace { None, Browser, Audio } pace = Pace::None;
  double browserBase = 0;  // stream frame = browser clock frame + this, while the browser paces
  double clockOffset = 0;  // audio clock minus browser clock, in frames, smoothed
  double audioOffset = 0;  // stream frame = audio clock frame + this (+ the lead), while audio paces
  uint64_t lead = StartLeadFrames;
  uint64_t padFrames = 0;  // silence WebAudio plays first when it takes over, while the lead fills
  std::function<int32_t()> tickProbe;
};
WebHostState Web;

void RenderUpTo(uint64_t target) {
  // One call for all that is due: the clock anchors the present at the start of what it renders,
  // which is where the present stood, so machine time goes on without a step.
  uint64_t room = RingFrames - (Web.rendered - Web.consumed);
  size_t n = static_cast<size_t>(
      std::min<uint64_t>({target > Web.rendered ? target - Web.rendered : 0, room, MaxAudioFrames}));
  if (n == 0) return;
  MachineRunAudio(Web.scratchAudio.data(), n);
  for (size_t i = 0; i < n; ++i) {
    size_t at = static_cast<size_t>((Web.rendered + i) % RingFrames) * 2;
    Web.ring[at] = Web.scratchAudio[2 * i];
    Web.ring[at + 1] = Web.scratchAudio[2 * i + 1];
  }
  Web.rendered += n;
}

// Called whenever the program yields: renders machine time up to the present. While WebAudio
// plays, its clock paces the machine (plus the lead its buffers need); before the page may play
// sound (no gesture yet, or no WebAudio) the browser's clock does, silently, as the native host's
// timer thread does. Either way the other takes over from where the machine stands.
//
// The audio clock as the page sees it moves in steps of about 10 ms at uneven times. Each render
// anchors the present the foreground sees, so following those steps would make the present jump,
// and a paced loop (the program's busy-wait delays) loses every jump. So the present follows the
// browser's steady clock, kept on the audio clock by a slow correction of their offset.
void DriveMachine() {
  if (!Web.running) return;
  double audioFrames = PageAudioClockFrames();
  double wallFrames =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() *
      HostAudioRateHz;
  uint64_t target;
  if (audioFrames >= 0) {
    double measured = audioFrames - wallFrames;
    if (Web.pace != WebHostState::Pace::Audio) {
      Web.pace = WebHostState::Pace::Audio;
      Web.clockOffset = measured;
      Web.audioOffset =
          static_cast<double>(Web.rendered) - static_cast<double>(Web.lead) - (wallFrames + measured);
      Web.padFrames = Web.lead;
    }
    // About a second to follow a change; the steps average out long before.
    Web.clockOffset += (measured - Web.clockOffset) * 0.002;
    double t = wallFrames + Web.clockOffset + Web.audioOffset + static_cast<double>(Web.lead);
    target = t > 0 ? static_cast<uint64_t>(t) : 0;
  } else {
    if (Web.pace != WebHostState::Pace::Browser) {
      Web.pace = WebHostState::Pace::Browser;
      Web.browserBase = static_cast<double>(Web.rendered) - wallFrames;
    }
    double t = wallFrames + Web.browserBase;
    target = t > 0 ? static_cast<uint64_t>(t) : 0;
  }
  RenderUpTo(target);
  if (audioFrames < 0) Web.consumed = Web.rendered;  // nobody listens: nothing is kept for later
}

void SleepMs(int ms) {
  PageSleep(ms);
  DriveMachine();
}

class WebMachineHost : public MachineHost {
 public:
  void OnRetrace(uint64_t, uint64_t, uint32_t) override {
    CaptureFrame(Web.scratch);
    if (Web.version != 0 && Web.scratch.mode == Web.shown.mode && Web.scratch.pixels == Web.shown.pixels &&
        Web.scratch.dac == Web.shown.dac)
      return;  // nothing changed: the canvas keeps showing it
    Web.shown = Web.scratch;
    ++Web.version;
  }
  void OnVideoMode(uint8_t mode) override { PageVideoMode(mode); }
  bool WaitInForeground(uint64_t ns) override {
    // The browser's timers count whole milliseconds and fire late, by a millisecond or more; a
    // wait that overshoots makes the foreground catch up, which lengthens paced loops (the
    // program's busy-wait delays). So sleep only what lies 2 ms or more ahead, and cover the
    // rest by yielding to the browser's events (the clock re-checks the time after each return).
    int ms = static_cast<int>(ns / NsPerMs) - 2;
    SleepMs(ms < 0 ? 0 : ms);
    return true;
  }
};

DosTime LocalTimeNow(DosDate& date) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  date = DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                 static_cast<uint8_t>(tm.tm_mday)};
  return DosTime{static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min),
                 static_cast<uint8_t>(tm.tm_sec), static_cast<uint8_t>(ms / 10)};
}

int ReadConsoleChar() {
  // The page hands over what was typed once Enter is pressed; until then the program waits
  // here, and the page stays responsive.
  PageWantInput(1);
  for (;;) {
    int c = PageTakeInputChar();
    if (c >= 0) {
      if (c == '\n') PageWantInput(0);
      return c;
    }
    SleepMs(10);
  }
}

}  // namespace

// --- called by the page ---
extern "C" {
// A key went down or up: its set-1 make code (the page maps the browser's key codes).
EMSCRIPTEN_KEEPALIVE void WebKey(int make, int down) {
  if (!Web.running || make <= 0 || make > 0x7F) return;
  KeyboardPostScanCode(static_cast<uint8_t>(down ? make : (make | ScanBreakBit)));
}

// WebAudio asks for `frames` stereo frames: returns interleaved 16-bit samples (valid until the next
// call), from what is rendered ahead; a shortfall is rendered now and lengthens the lead.
EMSCRIPTEN_KEEPALIVE const int16_t* WebTakeAudio(int frames) {
  size_t n = frames < 0 ? 0 : static_cast<size_t>(frames);
  if (n > MaxAudioFrames) n = MaxAudioFrames;
  if (!Web.running) {
    std::fill(Web.out.begin(), Web.out.begin() + static_cast<std::ptrdiff_t>(n * 2), int16_t{0});
    return Web.out.data();
  }
  size_t pad = static_cast<size_t>(std::min<uint64_t>(Web.padFrames, n));
  std::fill(Web.out.begin(), Web.out.begin() + static_cast<std::ptrdiff_t>(pad * 2), int16_t{0});
  Web.padFrames -= pad;
  int16_t* to = Web.out.data() + pad * 2;
  n -= pad;
  if (Web.rendered < Web.consumed + n) {
    if (Web.pace == WebHostState::Pace::Audio && Web.lead < MaxLeadFrames) {
      Web.lead += 512;
      Web.audioOffset += 512;
    }
    RenderUpTo(Web.consumed + n);
  }
  for (size_t i = 0; i < n; ++i) {
    size_t at = static_cast<size_t>((Web.consumed + i) % RingFrames) * 2;
    to[2 * i] = Web.ring[at];
    to[2 * i + 1] = Web.ring[at + 1];
  }
  Web.consumed += n;
  return Web.out.data();
}

// On an animation frame: the newest published picture as 320x200 RGBA, or null when the canvas
// already shows it.
EMSCRIPTEN_KEEPALIVE const uint8_t* WebTakeFrame() {
  if (Web.version == Web.drawnVersion) return nullptr;
  Web.drawnVersion = Web.version;
  const Frame& f = Web.shown;
  uint8_t lut[256][3];
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) lut[i][c] = DacTo8Bit(f.dac[i * 3 + c] & 63);
  bool graphics = f.mode == 0x13;
  uint8_t* out = Web.rgba.data();
  for (size_t i = 0; i < f.pixels.size(); ++i, out += 4) {
    uint8_t p = graphics ? f.pixels[i] : 0;
    out[0] = lut[p][0];
    out[1] = lut[p][1];
    out[2] = lut[p][2];
  }
  return Web.rgba.data();
}

// The program's tick count (the page's tests compare pictures at given ticks); -1 when not running.
EMSCRIPTEN_KEEPALIVE int WebTicks() {
  return Web.running && Web.tickProbe ? Web.tickProbe() : -1;
}
}

int RunWebHost(const std::function<int()>& program, const std::function<int32_t()>& tickProbe) {
  Web.tickProbe = tickProbe;
  WebMachineHost host;
  MachineConfig config;
  config.mode = ClockMode::RealTime;
  config.startTime = LocalTimeNow(config.startDate);
  config.host = &host;
  config.coprocessor = PageWantsCoprocessor() != 0;
  MachineInit(config);
  SetDosConsole(
      DosConsole{[](std::string_view text) { PageConsoleWrite(text.data(), static_cast<int>(text.size())); },
                 [] {}, ReadConsoleChar});
  Web.running = true;
  DriveMachine();
  int code = program();
  Web.running = false;
  MachineShutdown();
  PageProgramEnded(code);
  return code;
}
