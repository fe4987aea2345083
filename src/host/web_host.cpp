// Web host: the machine in the page's Worker, run exactly as headless (every charge runs the
// scheduler, the sound comes through OnAudio), and paced here: the foreground sleeps through
// ASYNCIFY while it is more than a bounded lead ahead of what the sound device has played. The
// worker's script (web/worker.js, the global DemoWorker) carries the messages to the page and the
// device; the page shows each picture when the sound of its machine time is heard. A SeekController
// runs the program: the page seeks by tick or time, and the run goes on from exactly there.
#include "host/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_log.h"
#include "host/local_time.h"
#include "host/seek.h"
#include "host_face.h"

// --- the worker's side ---
EM_JS(void, WorkerConsoleWrite, (const char* text, int length, double timeNs),
      { DemoWorker.consoleWrite(UTF8ToString(text, length), timeNs); });
// The answer typed at the prompt (malloc'd, the caller frees it), or null while there is none.
EM_JS(char*, WorkerTakeAnswer, (), {
  const text = DemoWorker.takeAnswer();
  if (text == null) return 0;
  const size = lengthBytesUTF8(text) + 1;
  const p = _malloc(size);
  stringToUTF8(text, p, size);
  return p;
});
EM_JS(void, WorkerWantInput, (int wanted), { DemoWorker.wantInput(!!wanted); });
EM_JS(void, WorkerVideoMode, (int mode, double timeNs), { DemoWorker.videoMode(mode, timeNs); });
// A picture as its palette indices (64,000 bytes) and the 256 colours they stand for (RGBA, 1,024
// bytes): a quarter of the picture in RGBA to copy and post, and the page paints only the pictures
// it shows.
EM_JS(void, WorkerPostFrame, (const uint8_t* indices, const uint8_t* colours, double timeNs, int ticks), {
  DemoWorker.postFrame(HEAPU8.slice(indices, indices + 320 * 200), HEAPU8.slice(colours, colours + 1024),
                       timeNs, ticks);
});
EM_JS(void, WorkerPostSound, (const int16_t* stereo, int frames, double first),
      { DemoWorker.postSound(HEAP16.slice(stereo >> 1, (stereo >> 1) + 2 * frames), first); });
EM_JS(void, WorkerEndSound, (), { DemoWorker.endSound(); });
// The stream frame the sound device plays now (fractional), on the steady clock when there is none.
EM_JS(double, WorkerPlayedFrames, (), { return DemoWorker.playedFrames(); });
// The oldest key change not yet posted: its set-1 code, or -1; *heardNs is the machine time the
// listener heard when it was pressed.
EM_JS(int, WorkerPeekKey, (double* heardNs), {
  const k = DemoWorker.takeKey();
  if (k == null) return -1;
  HEAPF64[heardNs >> 3] = k.heardNs;
  return k.code;
});
EM_JS(void, WorkerDropKey, (), { DemoWorker.dropKey(); });
EM_JS(int, WorkerWantsCoprocessor, (), { return DemoWorker.coprocessor ? 1 : 0; });
EM_JS(void, WorkerStats,
      (double longestSetUpMs, double longestSetUpAtNs, double latestWakeMs, double leastAheadMs,
       double leastAheadAtNs, double machineNs, int ticks),
      {
        DemoWorker.stats(
            {longestSetUpMs, longestSetUpAtNs, latestWakeMs, leastAheadMs, leastAheadAtNs, machineNs, ticks});
      });
// Output begins at a point of the run (the start, or where a seek landed): the page drops what it holds
// of the stretch before, the device goes on from that stream frame.
EM_JS(void, WorkerOpened, (int tick, double timeNs, double sample, int mode),
      { DemoWorker.opened(tick, timeNs, sample, mode); });
// The page's newest seek request: 1 a tick, 2 a machine time in ns (in *value), 0 none.
EM_JS(int, WorkerTakeSeek, (double* value), {
  const s = DemoWorker.takeSeek();
  if (s == null) return 0;
  HEAPF64[value >> 3] = s.value;
  return s.kind == 'tick' ? 1 : 2;  // == not ===: clang-format splits the latter
});
EM_JS(void, WorkerRunningOrder, (const char* json), { DemoWorker.runningOrder(UTF8ToString(json)); });
EM_JS(void, WorkerReplaying, (int replaying), { DemoWorker.replaying(!!replaying); });
EM_JS(void, WorkerProgramEnded, (int code, double timeNs), { DemoWorker.programEnded(code, timeNs); });
// Sleeps ms milliseconds (0: only lets the worker's pending messages run).
EM_JS(void, WorkerSleep, (int ms),
      { Asyncify.handleSleep(function(wakeUp) { DemoWorker.sleep(ms, wakeUp); }); });

namespace {

// How far the machine runs ahead of what the device plays. It must outlast the program's longest
// stretch of work that charges no machine time (the title's tables, the spiral's texture in software
// reals): in Chromium on two cores 80 ms idle, 180 ms beside two CPU hogs, 340 ms beside six, when
// the machine fell 470 ms behind at its worst. A key shows on screen about this much after it is
// pressed.
constexpr double LeadMs = 750;
// Past the lead by this much before sleeping: each sleep and wake-up of the worker costs more than the
// machine's work of a few milliseconds, and a key given meanwhile reaches the machine at most this
// much later than the lead.
constexpr double SlackMs = 20;
// A foreground that never sleeps (catching up) still lets the worker's messages in this often.
constexpr double YieldEveryMs = 8;
// While a seek replays, the messages are let in less often: the replay is what the viewer waits for.
constexpr double ReplayYieldEveryMs = 40;
// Sound goes out in chunks of about this many frames (46 ms); while the machine catches up, at every
// yield too. Ahead by the lead, the device holds plenty: smaller pieces would only cost messages.
constexpr size_t ChunkFrames = 2048;

struct WebHostState {
  Frame scratch;
  Frame shown;
  bool haveShown = false;
  std::array<uint8_t, 1024> colours{};  // the shown picture's palette as RGBA
  std::array<uint8_t, 64000> blank{};   // the picture of a text mode: black, colour 0
  std::vector<int16_t> pcm;             // sound made and not yet handed on
  uint64_t pcmFirst = 0;                // its first stream frame
  double lastYieldMs = 0;
  double lastTickMs = 0;
  uint64_t lastTickNs = 0;
  double longestSetUpMs = 0;
  uint64_t longestSetUpAtNs = 0;
  double latestWakeMs = 0;
  double leastAheadMs = 1e9;  // the closest the device came to running dry, once sound flows
  uint64_t leastAheadAtNs = 0;
  double lastStatsMs = 0;
  uint64_t lastKeyNs = 0;
  std::string logText;
  uint64_t openedNs = 0;  // where output last began: the device fills up again from there
  std::function<int32_t()> tickProbe;
  SeekController* controller = nullptr;
  bool replaying = false;  // what the page was last told
};
WebHostState Web;

double NowMs() {
  return emscripten_get_now();
}

void SendSound() {
  if (Web.pcm.empty()) return;
  WorkerPostSound(Web.pcm.data(), static_cast<int>(Web.pcm.size() / 2), static_cast<double>(Web.pcmFirst));
  Web.pcmFirst += Web.pcm.size() / 2;
  Web.pcm.clear();
}

void SleepMs(int ms) {
  double before = NowMs();
  WorkerSleep(ms);
  Web.lastYieldMs = NowMs();
  // A sleep that ends late (the worker not scheduled) eats into the lead as uncharged work does.
  double late = Web.lastYieldMs - before - ms;
  if (late > Web.latestWakeMs) Web.latestWakeMs = late;
}

// Keys reach the machine at a machine time: the time the listener heard when the key went down,
// plus the lead, so that every key is as late as the next and a tap keeps its length. Each is posted
// at the first foreground tick at or after that time (never before the one before it).
void PostDueKeys(uint64_t nowNs) {
  for (;;) {
    double heardNs = 0;
    int code = WorkerPeekKey(&heardNs);
    if (code < 0) return;
    uint64_t at = static_cast<uint64_t>(std::max(0.0, heardNs + LeadMs * NsPerMs));
    at = std::max(at, Web.lastKeyNs);
    if (at > nowNs) return;
    WorkerDropKey();
    // The controller posts it at its next foreground tick and records it there, so a seek keeps it.
    Web.controller->PostKey(static_cast<uint8_t>(code));
    Web.lastKeyNs = nowNs;
  }
}

// Hands the page's newest seek request to the controller (taken at its next foreground tick).
bool TakeSeek() {
  double value = 0;
  int kind = WorkerTakeSeek(&value);
  if (kind == 0) return false;
  if (kind == 1) {
    Web.controller->RequestSeek(SeekTarget::AtTick(static_cast<int32_t>(std::clamp(value, 0.0, 2e9))));
  } else if (kind == 2) {
    Web.controller->RequestSeek(SeekTarget::AtTime(static_cast<uint64_t>(std::clamp(value, 0.0, 1e18))));
  }
  return true;
}

// Output begins at point: what the host still holds of the stretch before is dropped, the first
// picture goes out even if it equals the last one shown, and a key is no longer held for a time
// that a seek back has left in the future.
void OnOpened(const SeekPoint& point) {
  Web.pcm.clear();
  Web.pcmFirst = point.sample;
  Web.haveShown = false;
  Web.lastKeyNs = 0;
  Web.lastTickNs = 0;
  Web.openedNs = point.timeNs;
  WorkerOpened(point.tick, static_cast<double>(point.timeNs), static_cast<double>(point.sample), VideoMode());
}

double AheadMs(uint64_t timeNs) {
  double machineFrames = static_cast<double>(timeNs) * HostAudioRateHz / NsPerSecond;
  return (machineFrames - WorkerPlayedFrames()) * 1000 / HostAudioRateHz;
}

class WebMachineHost : public MachineHost {
 public:
  void OnRetrace(uint64_t timeNs, uint64_t, uint32_t) override {
    CaptureFrame(Web.scratch);
    if (Web.haveShown && Web.scratch.mode == Web.shown.mode && Web.scratch.pixels == Web.shown.pixels &&
        Web.scratch.dac == Web.shown.dac)
      return;  // nothing changed: the page keeps showing it
    Web.shown = Web.scratch;
    Web.haveShown = true;
    const Frame& f = Web.shown;
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) Web.colours[i * 4 + c] = DacTo8Bit(f.dac[i * 3 + c] & 63);
      Web.colours[i * 4 + 3] = 255;
    }
    const uint8_t* indices = f.mode == 0x13 ? f.pixels.data() : Web.blank.data();
    WorkerPostFrame(indices, Web.colours.data(), static_cast<double>(timeNs),
                    Web.tickProbe ? Web.tickProbe() : 0);
  }

  void OnVideoMode(uint8_t mode) override { WorkerVideoMode(mode, static_cast<double>(MachineNowNs())); }

  void OnAudio(const int16_t* stereo, size_t frames) override {
    Web.pcm.insert(Web.pcm.end(), stereo, stereo + frames * 2);
    if (Web.pcm.size() >= ChunkFrames * 2) SendSound();
  }

  void OnForegroundTick(uint64_t timeNs) override {
    double now = NowMs();
    TakeSeek();
    bool replaying = Web.controller->gate().Replaying();
    if (replaying != Web.replaying) {
      Web.replaying = replaying;
      WorkerReplaying(replaying ? 1 : 0);
    }
    if (replaying) {
      // Headless as fast as it goes, to the target: no pacing, no sound; only the messages (a newer
      // seek, a pause) are let in now and then.
      if (now - Web.lastYieldMs > ReplayYieldEveryMs) SleepMs(0);
      Web.lastTickNs = timeNs;
      Web.lastTickMs = NowMs();
      return;
    }
    // Wall time between ticks beyond the machine time between them is work that charged no machine
    // time (or a slow machine): the lead must outlast it.
    double setUpMs = now - Web.lastTickMs - static_cast<double>(timeNs - Web.lastTickNs) / NsPerMs;
    if (Web.lastTickNs != 0 && setUpMs > Web.longestSetUpMs) {
      Web.longestSetUpMs = setUpMs;
      Web.longestSetUpAtNs = timeNs;
    }
    PostDueKeys(timeNs);
    double ahead = AheadMs(timeNs);
    if (timeNs > Web.openedNs + NsPerSecond && ahead < Web.leastAheadMs) {
      Web.leastAheadMs = ahead;
      Web.leastAheadAtNs = timeNs;
    }
    if (ahead > LeadMs + SlackMs) {
      MachineFlushAudio();
      for (; ahead > LeadMs; ahead = AheadMs(timeNs)) {
        SleepMs(static_cast<int>(std::min(ahead - LeadMs + 1, 50.0)));
        PostDueKeys(timeNs);
        // A seek holds the device (it fades out and waits for the new point): go and get it.
        if (TakeSeek()) break;
      }
    } else if (now - Web.lastYieldMs > YieldEveryMs) {
      MachineFlushAudio();
      SendSound();
      SleepMs(0);
      PostDueKeys(timeNs);
    }
    Web.lastTickNs = timeNs;
    Web.lastTickMs = NowMs();
    if (Web.lastTickMs - Web.lastStatsMs > 250) {
      Web.lastStatsMs = Web.lastTickMs;
      WorkerStats(Web.longestSetUpMs, static_cast<double>(Web.longestSetUpAtNs), Web.latestWakeMs,
                  Web.leastAheadMs, static_cast<double>(Web.leastAheadAtNs), static_cast<double>(timeNs),
                  Web.tickProbe ? Web.tickProbe() : 0);
    }
  }
};

// The answer as the program reads it: its bytes up to the line break the page adds (anything after
// a line break inside it would never be read), taken in one piece so that its length costs no more
// than its copy.
struct Answer {
  std::string text;
  size_t at = 0;
  bool have = false;
};
Answer TypedAnswer;

int ReadConsoleChar() {
  if (!TypedAnswer.have) {
    WorkerWantInput(1);
    char* typed;
    while ((typed = WorkerTakeAnswer()) == nullptr) SleepMs(10);
    WorkerWantInput(0);
    std::string_view text(typed);
    text = text.substr(0, text.find('\n'));
    TypedAnswer.text.assign(text);
    std::free(typed);
    TypedAnswer.text += '\n';
    TypedAnswer.have = true;
  }
  if (TypedAnswer.at < TypedAnswer.text.size())
    return static_cast<unsigned char>(TypedAnswer.text[TypedAnswer.at++]);
  return EOF;
}

}  // namespace

// --- called by the worker ---
extern "C" {
// What the page was given, in the input log's format (`zendel-capture --replay` reads it).
// It is what the controller recorded: the answer, and the keys of the run as it stands (a key given
// after a seek back replaces what had been recorded after it).
EMSCRIPTEN_KEEPALIVE const char* WebInputLog() {
  InputLog log;
  if (Web.controller) {
    const RecordedInput& in = Web.controller->input();
    log.answer = in.answer.substr(0, in.answer.find('\n'));
    for (const RecordedKey& k : in.keys) log.keys.push_back({k.timeNs, k.scanCode});
  }
  Web.logText = FormatInputLog(log);
  return Web.logText.c_str();
}
}

namespace {
std::string OrderJson(const RunningOrder& order) {
  std::string json = "{\"steps\":[";
  for (size_t i = 0; i < order.count; ++i) {
    const RunningOrderStep& st = order.steps[i];
    char line[200];
    std::snprintf(line, sizeof line, "%s{\"name\":\"%s\",\"tick\":%d,\"timeNs\":%llu,\"brief\":%s}",
                  i ? "," : "", st.name, st.tick, static_cast<unsigned long long>(st.timeNs),
                  st.brief ? "true" : "false");
    json += line;
  }
  json += "],\"endStep\":" + std::to_string(order.endStep) + ",\"endMark\":" + std::to_string(order.endMark) +
          "}";
  return json;
}
}  // namespace

int RunWebHost(const SeekProgram& program, const RunningOrder& order) {
  Web.tickProbe = program.ticks;
  // The page's seek bar marks the steps: JSON {steps: [{name, tick, timeNs, brief}], endStep, endMark}.
  WorkerRunningOrder(OrderJson(order).c_str());
  WebMachineHost host;
  MachineConfig config;  // the headless clock: this host paces the run itself
  config.startTime = LocalTimeNow(config.startDate);
  config.coprocessor = WorkerWantsCoprocessor() != 0;
  SeekController controller(config, program, host,
                            DosConsole{[](std::string_view text) {
                                         WorkerConsoleWrite(text.data(), static_cast<int>(text.size()),
                                                            static_cast<double>(MachineNowNs()));
                                       },
                                       [] {}, ReadConsoleChar});
  Web.controller = &controller;
  controller.onOpen = OnOpened;
  Web.lastYieldMs = NowMs();
  int code = 0;
  SeekTarget from = SeekTarget::Start();
  for (;;) {
    try {
      code = controller.Run(from);
    } catch (const RunTimeError& e) {
      std::fprintf(stderr, "Runtime error %d\n", e.code);
      code = e.code;
    }
    MachineFlushAudio();
    SendSound();
    WorkerEndSound();
    WorkerProgramEnded(code, static_cast<double>(MachineNowNs()));
    // Ended: the page may still seek back into the run, which then plays again from there with the
    // same input (and ends again where that input ends it).
    double value = 0;
    int kind = 0;
    while ((kind = WorkerTakeSeek(&value)) == 0) SleepMs(20);
    from = kind == 1 ? SeekTarget::AtTick(static_cast<int32_t>(std::clamp(value, 0.0, 2e9)))
                     : SeekTarget::AtTime(static_cast<uint64_t>(std::clamp(value, 0.0, 1e18)));
  }
}
