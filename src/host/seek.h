// Seeking in a run: the machine runs as fast as it goes with no picture and no sound up to a point, and
// from exactly there on as if it had played all along. Because the machine is deterministic, a point is
// reached by building the machine afresh and replaying the run's input up to it.
//
//   OutputGate      between the machine and a host: pictures, sound and mode changes pass only inside
//                   a stretch [from, to); the capture's --from/--to, and the hand-over after a seek.
//   SeekController  for a live host: runs the program, records its input, and on a seek back rebuilds
//                   the machine and the program's state and replays the input to the target; a seek
//                   forward carries on with the gate closed until the target.
//   ParseSeekTarget the points as people write them: ticks, times, step names.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_face.h"
#include "running_order.h"

// A point of a run: a tick of the program's counter, or a machine time. Either is reached at the first
// timer interrupt at or after it, so a stretch always begins where a tick does.
struct SeekTarget {
  enum class Kind : uint8_t { Tick, Time, Never };
  Kind kind = Kind::Tick;
  int32_t tick = 0;
  uint64_t timeNs = 0;

  static SeekTarget Start() { return {}; }
  static SeekTarget AtTick(int32_t tick) { return {Kind::Tick, tick, 0}; }
  static SeekTarget AtTime(uint64_t ns) { return {Kind::Time, 0, ns}; }
  static SeekTarget Never() { return {Kind::Never, 0, 0}; }
  bool IsStart() const { return (kind == Kind::Tick && tick <= 0) || (kind == Kind::Time && timeNs == 0); }
};

// Where a target was reached in the run, and what of the output begins there.
struct SeekPoint {
  int32_t tick = 0;      // the program's tick counter
  uint64_t timeNs = 0;   // the machine time of the timer interrupt that reached it
  uint64_t sample = 0;   // the first sound frame (at HostAudioRateHz) rendered after that interrupt
  uint64_t retrace = 0;  // the first retrace that starts at or after it: the first picture
};
SeekPoint SeekPointAt(int32_t tick, uint64_t timeNs);
// The sound frame heard when retrace `index` starts (44,100 / 70 = 630 frames a picture).
inline uint64_t SampleOfRetrace(uint64_t index) {
  return index * HostAudioRateHz / RetracePerSecond;
}

class OutputGate : public MachineHost {
 public:
  // ticks reads the program's tick counter (the gate knows nothing else of the program).
  OutputGate(MachineHost& host, std::function<int32_t()> ticks);

  // The stretch whose output reaches the host. On the machine thread, or before the run; `from` is
  // looked for from the current point of the run on (a target already behind it is reached at once).
  void SetStretch(const SeekTarget& from, const SeekTarget& to = SeekTarget::Never());
  // Before `from`: the run goes as fast as it goes, and a host paces nothing (its OnForegroundTick
  // still runs, for its script and its stop).
  bool Replaying() const { return !opened_; }
  bool Ended() const { return ended_; }
  bool Passing() const { return opened_ && !ended_; }  // output reaches the host now
  // The machine was built again: its sound stream starts from its first frame once more.
  void Restart();
  const SeekPoint& from() const { return from_; }  // valid once output has begun
  const SeekPoint& to() const { return to_; }      // valid once Ended()
  uint64_t samplesRendered() const { return sample_; }

  // Machine thread, at the timer interrupt where output begins, and where it ends (set them before
  // SetStretch: a stretch from the start of a fresh machine begins in it).
  std::function<void(const SeekPoint&)> onOpen;
  std::function<void(const SeekPoint&)> onEnd;

  void OnRetrace(uint64_t timeNs, uint64_t index, uint32_t count) override;
  void OnVideoMode(uint8_t mode) override;
  void OnTimerInterrupt(uint64_t timeNs) override;
  void OnAudio(const int16_t* stereo, size_t frames) override;
  void OnForegroundTick(uint64_t timeNs) override;

 private:
  bool Reached(const SeekTarget& target, int32_t ticks, uint64_t timeNs) const;

  MachineHost& host_;
  std::function<int32_t()> ticks_;
  SeekTarget fromTarget_ = SeekTarget::Start();
  SeekTarget toTarget_ = SeekTarget::Never();
  bool opened_ = false;
  bool ended_ = false;
  SeekPoint from_;
  SeekPoint to_;
  uint64_t sample_ = 0;  // sound frames the machine has rendered so far
};

// The input of a run in machine time: all that replaying it to any point needs.
struct RecordedKey {
  uint64_t timeNs;  // the foreground tick at which the key reached the keyboard port
  uint8_t scanCode;
};
struct RecordedInput {
  std::string answer;  // what was typed at the port prompt, its Enter included
  std::vector<RecordedKey> keys;
};

// What a controller runs, seen from a host: the program's entry, its reset and its tick counter.
struct SeekProgram {
  std::function<int()> run;
  std::function<void()> reset;
  std::function<int32_t()> ticks;
};

class SeekController : MachineHost {
 public:
  // config.host is replaced: the machine talks to the controller, which hands the host what the gate
  // lets through. config.mode is meant to be Headless, the host pacing the run itself: a replay must
  // not wait for a sound device. console is the live prompt (read only once the recorded answer runs out).
  SeekController(const MachineConfig& config, SeekProgram program, MachineHost& host,
                 DosConsole console = {});

  // Any thread. Taken at the machine's next foreground tick; the newest request wins. A target behind
  // the run's current point rebuilds the machine and replays to it; one ahead carries on to it.
  void RequestSeek(const SeekTarget& target);
  // Any thread: a key of the live user. Posted at the first foreground tick with output on (keys are
  // held while a seek replays) and recorded with that tick's time.
  void PostKey(uint8_t scanCode);

  // Machine thread: builds the machine, runs the program to its end with output from `from` on, and
  // rebuilds it for every seek back. Returns the program's exit code; MachineStop and RunTimeError
  // thrown through the program reach the caller. The machine is left built: the caller shuts it down.
  int Run(const SeekTarget& from = SeekTarget::Start());
  // Machine thread (or before Run): the input to replay; afterwards, what the run was given. A seek back
  // replays the recorded keys, those after the target too, as a recording would; a key of the user's
  // own replaces everything recorded after it.
  RecordedInput& input() { return input_; }
  const OutputGate& gate() const { return gate_; }
  int rebuilds() const { return rebuilds_; }  // machines built again for a seek back

  // Machine thread: output begins at this point (after a seek, or at the start); the host drops what
  // it still holds of the old stretch and shows the new one from here.
  std::function<void(const SeekPoint&)> onOpen;

 private:
  struct RestartRun : MachineStop {};

  void Build();
  void TakeRequests(uint64_t timeNs);

  void OnRetrace(uint64_t timeNs, uint64_t index, uint32_t count) override;
  void OnVideoMode(uint8_t mode) override;
  void OnTimerInterrupt(uint64_t timeNs) override;
  void OnAudio(const int16_t* stereo, size_t frames) override;
  void OnForegroundTick(uint64_t timeNs) override;

  MachineConfig config_;
  SeekProgram program_;
  DosConsole console_;
  OutputGate gate_;
  RecordedInput input_;
  size_t answerRead_ = 0;      // characters of the recorded answer fed to this build's prompt
  size_t keysPosted_ = 0;      // recorded keys posted in this build
  size_t consoleShown_ = 0;    // characters the live console has been given
  size_t consoleWritten_ = 0;  // characters this build has written
  SeekTarget from_;
  bool built_ = false;
  int rebuilds_ = 0;

  std::mutex lock_;  // guards what other threads hand in
  std::optional<SeekTarget> request_;
  std::vector<uint8_t> liveKeys_;
  bool livePosted_ = false;  // a live key went to the port in this build, at lastLivePostNs_
  uint64_t lastLivePostNs_ = 0;
  std::atomic<bool> pending_{false};
};

// Parses a point as people write it: a tick count ("4255"), a machine time ("83.2s", "1:23.5",
// "0:01:23.5", "500ms") or a step name of the running order ("greetings"; any case, '-' or '_' for a
// space), which stands for the tick where that step begins in a run without keys. False when it is none.
bool ParseSeekTarget(std::string_view text, const RunningOrder& order, SeekTarget& out);
// A machine time as m:ss.mmm (h:mm:ss.mmm from an hour on), which ParseSeekTarget reads back.
std::string FormatSeekTime(uint64_t ns);
