// Headless host: scripted console and keys, PNG frames, WAV, optional video, run statistics.
#include "host/headless_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "host/machine_build.h"
#include "host/output_path.h"
#include "host/png_writer.h"
#include "host/shutdown_signals.h"
#include "host/wav_writer.h"
#include "host_face.h"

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

class HeadlessHost : public MachineHost {
 public:
  HeadlessHost(const HeadlessOptions& o, const std::function<int32_t()>& probe)
      : options_(o), probe_(probe), recording_(!o.wavOnRequest) {
    for (const FrameRequest& f : o.frames) pending_.push_back({f, false, 0});
    replayLog_.keys = o.keys;
    if (!replayLog_.keys.empty()) replay_.log = &replayLog_;
    escArmed_.assign(o.esc.size(), 0);
    // Without keys, frames or a stop to look out for there is nothing to ask the program at a timer
    // interrupt (44,100 a second for the software-mixed devices).
    wantsTimerInterrupts =
        !o.esc.empty() || !o.frames.empty() || o.stopAtTick >= 0 || (o.atEnd && o.escAfterEndNs > 0);
  }

  // Opens the outputs; false (and error_) when one cannot be, before the program has run.
  bool Start() {
    CheckScript(0);
    if (!options_.wavPath.empty() && !WavOpen(wav_, options_.wavPath, HostAudioRateHz)) {
      error_ = OutputErrorText(wav_.out);
      return false;
    }
    sink_ = options_.videoSink;
    if (!sink_ && !options_.video.path.empty()) {
      if (!encoder_.Open(options_.video)) {
        error_ = encoder_.error();
        return false;
      }
      sink_ = &encoder_;
    }
    if (sink_) videoRgb_.assign(320 * 200 * 3, 0);  // frame 0, time 0: the blank screen before anything
    wallStart_ = std::chrono::steady_clock::now();
    return true;
  }

  void OnTimerInterrupt(uint64_t timeNs) override { CheckScript(timeNs); }

  void OnRetrace(uint64_t, uint64_t index, uint32_t count) override {
    frames_ += count;
    bool video = sink_ && !sink_->Failed();
    bool wanted = video || wantLast_;
    uint64_t lastNs = RetraceStartNs(index + count - 1);
    for (Pending& p : pending_)
      if (p.armed && !p.done && lastNs >= p.armedNs) wanted = true;
    if (!wanted) return;
    if (video) {
      // Frame k of the file is what the screen shows from machine time k/70 s, as sample
      // k x 44100/70 is heard then: retraces before this one repeat the picture they showed.
      while (videoFrames_ < index) PutVideoFrame();
    }
    CaptureFrame(frame_);
    haveFrame_ = true;
    for (Pending& p : pending_) {
      if (p.armed && !p.done && lastNs >= p.armedNs) {
        p.done = true;
        std::string why;
        if (!WriteFramePng(p.request.path, frame_, &why)) Fail(why);
      }
    }
    if (video) {
      FrameToRgb(frame_, videoRgb_.data());
      for (uint32_t i = 0; i < count && !sink_->Failed(); ++i) PutVideoFrame();
      CheckSink();
    }
  }

  void OnVideoMode(uint8_t mode) override {
    // The last picture of the run is the one shown when graphics mode ends; so is that of a frame
    // whose tick came after the last retrace.
    bool armed = false;
    for (const Pending& p : pending_) armed |= p.armed && !p.done;
    if (mode != 0x13 && (wantLast_ || armed) && VideoMode() == 0x13) {
      CaptureFrame(last_);
      haveLast_ = true;
    }
  }

  void OnAudio(const int16_t* stereo, size_t frames) override {
    if (recording_) WavAppend(wav_, stereo, frames);
    if (wav_.out.error && !wavFailed_) {
      wavFailed_ = true;
      Fail(OutputErrorText(wav_.out));
    }
    // A stretch's video starts at a picture, a little after the stretch's first sound frame.
    size_t skip = soundAt_ < videoSoundFrom_
                      ? static_cast<size_t>(std::min<uint64_t>(frames, videoSoundFrom_ - soundAt_))
                      : 0;
    soundAt_ += frames;
    if (sink_ && options_.video.withSound && !sink_->Failed() && skip < frames) {
      sink_->Sound(stereo + 2 * skip, frames - skip);
      CheckSink();
    }
  }

  // Output of a stretch begins: the video's frame numbers and its sound go on from that picture.
  void StretchBegins(const SeekPoint& from) {
    stretchBegan_ = true;
    videoFrames_ = from.retrace;
    videoSoundFrom_ = SampleOfRetrace(from.retrace);
    soundAt_ = from.sample;
  }
  // It ends: the run stops at the next foreground tick, and "end" is the stretch's last picture.
  void StretchEnds() {
    stopNow_ = true;
    stretchEnded_ = true;
  }

  void RecordSound(bool on) {
    MachineFlushAudio();  // what was rendered up to now goes by the old setting
    recording_ = on;
  }

  void OnForegroundTick(uint64_t timeNs) override {
    if (stopNow_) throw MachineStop();
    InputReplayTick(replay_, timeNs);
    if (options_.progress) ShowProgress(timeNs);
  }

  void Finish(HeadlessResult& r, bool stretch) {
    MachineFlushAudio();
    if (stretch && !stretchBegan_)
      Fail("the run ended at tick " + std::to_string(probe_()) + ", before the stretch began");
    if (!haveLast_) {
      if (stretchEnded_ && haveFrame_) {
        last_ = frame_;  // the stretch's last picture, not what the run went on to
      } else {
        CaptureFrame(last_);  // stopped while still in graphics mode
      }
    }
    std::string why;
    for (Pending& p : pending_) {
      if (p.request.tick < 0 || (p.armed && !p.done)) {
        // The end picture, or a frame whose tick came but no retrace after it: what was shown last.
        p.done = true;
        if (!WriteFramePng(p.request.path, last_, &why)) Fail(why);
      } else if (!p.done && error_.empty()) {
        // A frame the run never got to is no success.
        error_ = "cannot write " + p.request.path + ": the run ended at tick " + std::to_string(probe_()) +
                 ", before frame tick " + std::to_string(p.request.tick);
      }
    }
    // A run that failed before any sound was taken leaves no WAV, and what was there before stays.
    bool discard = (options_.discardOutputsOnFailure && r.exitCode != 0 && wav_.frames == 0) ||
                   (stretch && !stretchBegan_);
    if (WavIsOpen(wav_)) {
      if (discard) {
        OutputDiscard(wav_.out);
      } else if (!WavClose(wav_)) {
        Fail(OutputErrorText(wav_.out));
      }
    }
    if (sink_ == &encoder_) {
      if (!error_.empty()) {
        encoder_.Abandon();  // a failed run leaves no half-written video under the real name
      } else if (!encoder_.Finish()) {
        Fail(encoder_.error());
      }
    }
    if (options_.progress) std::fprintf(stderr, "\r\033[K");
    r.frames = frames_;
    r.error = error_;
  }

  const std::string& error() const { return error_; }

 private:
  // Every fault of a capture comes here: the first is kept and reported, and the program is asked to
  // leave through its own shutdown (music stopped, module file emptied, closing line), as a closed
  // window does in the demo.
  void Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    MachineRequestQuit();
  }

  void CheckSink() {
    if (sink_->Failed() && !sinkFailed_) {
      sinkFailed_ = true;
      Fail(sink_ == &encoder_ ? encoder_.error() : "the video sink failed");
    }
  }

  void PutVideoFrame() {
    sink_->Picture(videoRgb_.data());
    ++videoFrames_;
  }

  void ShowProgress(uint64_t timeNs) {
    auto now = std::chrono::steady_clock::now();
    if (now < nextProgress_) return;
    nextProgress_ = now + std::chrono::milliseconds(500);
    int32_t ticks = probe_();
    double wall = std::chrono::duration<double>(now - wallStart_).count();
    int32_t end = options_.stopAtTick >= 0 ? options_.stopAtTick : options_.expectedEndTick;
    if (endEscTick_ >= 0) end = endEscTick_;
    std::fprintf(stderr, "\r\033[K  tick %d, %.0f s of machine time", ticks,
                 static_cast<double>(timeNs) / NsPerSecond);
    if (end > 0 && ticks > 0) {
      double done = ticks >= end ? 1.0 : static_cast<double>(ticks) / end;
      std::fprintf(stderr, ", %.0f%%, about %.0f s left", done * 100, wall / done * (1 - done));
    }
    std::fflush(stderr);
  }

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
        // Its picture would be shown before the stretch begins: it cannot be written.
        if (!HeadlessInStretch())
          Fail("--frame " + std::to_string(p.request.tick) + " lies before the stretch");
      }
    }
    if (options_.atEnd && options_.escAfterEndNs > 0) {
      if (endEscNs_ == 0 && replay_.Done() && options_.atEnd()) {
        endEscNs_ = timeNs + options_.escAfterEndNs;
        // The ticks run at 60 a second from the end scene on.
        endEscTick_ = ticks + static_cast<int32_t>(options_.escAfterEndNs * 60 / NsPerSecond);
      }
      if (endEscNs_ != 0 && !endEscSent_ && timeNs >= endEscNs_) {
        endEscSent_ = true;
        KeyboardPostScanCode(ScanEsc);
      }
    }
    if (options_.stopAtTick >= 0 && ticks >= options_.stopAtTick) stopNow_ = true;
  }

  HeadlessOptions options_;
  std::function<int32_t()> probe_;
  std::vector<Pending> pending_;
  std::vector<int> escArmed_;
  InputLog replayLog_;
  InputReplay replay_;
  WavWriter wav_;
  bool wavFailed_ = false;
  FfmpegEncoder encoder_;
  VideoSink* sink_ = nullptr;
  bool sinkFailed_ = false;
  uint64_t videoFrames_ = 0;     // frames given to the video so far (or since picture 0)
  uint64_t soundAt_ = 0;         // the sound frame OnAudio is given next
  uint64_t videoSoundFrom_ = 0;  // the first sound frame the video takes
  bool stretchBegan_ = false, stretchEnded_ = false;
  std::vector<uint8_t> videoRgb_;  // the picture on screen, as the video gets it
  uint64_t endEscNs_ = 0;
  int32_t endEscTick_ = -1;
  bool endEscSent_ = false;
  std::chrono::steady_clock::time_point wallStart_;
  std::chrono::steady_clock::time_point nextProgress_;
  Frame frame_;
  Frame last_;
  bool haveFrame_ = false;
  bool haveLast_ = false;
  bool wantLast_ = false;
  bool stopNow_ = false;
  bool recording_ = true;
  uint64_t frames_ = 0;
  std::string error_;
};

HeadlessHost* ActiveHost = nullptr;
const OutputGate* ActiveGate = nullptr;

}  // namespace

void HeadlessRecordSound(bool on) {
  if (ActiveHost) ActiveHost->RecordSound(on);
}

bool HeadlessInStretch() {
  return !ActiveGate || ActiveGate->Passing();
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

std::string CheckHeadlessOutputs(const HeadlessOptions& options) {
  std::vector<std::string> paths;
  if (!options.wavPath.empty()) paths.push_back(options.wavPath);
  if (!options.video.path.empty() && !options.videoSink) {
    if (!VideoFormatKnown(options.video.path))
      return "cannot write " + options.video.path + ": a video is a .mp4 or a .mkv file";
    paths.push_back(options.video.path);
  }
  for (const FrameRequest& f : options.frames) paths.push_back(f.path);
  for (const std::string& p : paths)
    if (std::string problem = CheckOutputPath(p); !problem.empty()) return problem;
  return "";
}

HeadlessResult RunHeadless(const HeadlessOptions& options, const std::function<int()>& program,
                           const std::function<int32_t()>& tickProbe) {
  HeadlessResult r;
  r.error = CheckHeadlessOutputs(options);
  if (!r.error.empty()) return r;
  auto host = std::make_unique<HeadlessHost>(options, tickProbe);
  // Only a stretch puts the gate in between: a whole run's timer interrupts stay as short as they were.
  std::unique_ptr<OutputGate> gate;
  if (!options.from.IsStart() || options.to.kind != SeekTarget::Kind::Never) {
    gate = std::make_unique<OutputGate>(*host, tickProbe);
    gate->onOpen = [&host = *host](const SeekPoint& from) { host.StretchBegins(from); };
    gate->onEnd = [&host = *host](const SeekPoint&) { host.StretchEnds(); };
  }
  MachineConfig config;
  config.startTime = options.time;
  config.host = gate ? static_cast<MachineHost*>(gate.get()) : host.get();
  config.gusBasePort =
      options.gusBasePort < 0 ? GusBasePortFromEnvironment() : static_cast<uint16_t>(options.gusBasePort);
  config.dacPort = options.dacPort;
  config.sbBasePort = options.sbBasePort;
  config.dosRoot = options.dosRoot;
  config.coprocessor = options.coprocessor;
  if (std::string taken = TryMachineInit(config); !taken.empty()) {
    if (options.gusBasePort >= 0 || config.gusBasePort == 0) {
      r.error = taken;
      r.portTaken = true;
      return r;
    }
    // ULTRASND's port: the machine has no card there, and the program runs as it does when none answers.
    char port[8];
    std::snprintf(port, sizeof port, "%Xh", config.gusBasePort);
    r.note =
        std::string("ULTRASND puts the card at ") + port + ", where " + taken + "; running without a card";
    config.gusBasePort = 0;
    MachineInit(config);
  }
  // A termination signal that came before the machine existed still ends the run.
  if (ShutdownSignal()) MachineRequestQuit();
  // The typed answer, then the Enter key.
  auto input = std::make_shared<std::string>(options.answer + "\n");
  auto pos = std::make_shared<size_t>(0);
  DosConsole console;
  // Whether the console's text stops inside a line (the closing line has no line break), so that
  // what the caller writes after the run can start on a line of its own.
  auto midLine = std::make_shared<bool>(false);
  console.write = [midLine](std::string_view s) {
    std::cout.write(s.data(), static_cast<std::streamsize>(s.size()));
    if (!s.empty()) *midLine = s.back() != '\n';
  };
  console.flush = [] { std::cout.flush(); };
  console.readChar = [input, pos]() -> int {
    return *pos < input->size() ? static_cast<unsigned char>((*input)[(*pos)++]) : EOF;
  };
  SetDosConsole(console);
  // Before the host starts: a frame it arms at once must already know whether the stretch has begun.
  ActiveGate = gate.get();
  if (gate) gate->SetStretch(options.from, options.to);
  if (!host->Start()) {
    r.error = host->error();
    ActiveGate = nullptr;
    SetDosConsole(DosConsole{});
    MachineShutdown();
    return r;
  }
  r.started = true;
  ActiveHost = host.get();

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
  host->Finish(r, gate != nullptr);
  ActiveHost = nullptr;
  r.consoleMidLine = *midLine;
  ActiveGate = nullptr;
  r.ticks = tickProbe();
  r.machineSeconds = static_cast<double>(MachineNowNs()) / NsPerSecond;
  if (gate) {
    r.began = !gate->Replaying();
    r.ended = gate->Ended();
    r.from = gate->from();
    r.to = gate->to();
    if (r.ended) {
      // The run went on to the next foreground tick; what it wrote ends at the stretch's end.
      r.ticks = r.to.tick;
      r.machineSeconds = static_cast<double>(r.to.timeNs) / NsPerSecond;
    }
  }
  r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  SetDosConsole(DosConsole{});
  MachineShutdown();
  return r;
}
