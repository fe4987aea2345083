// Seeking in a live run. The machine is deterministic, so any point of a run is reached by building the
// machine afresh (MachineInit and the program's state reset) and replaying the run's input up to it as
// fast as it goes, with no picture and no sound; from the point on the run carries on paced, byte for
// byte as if it had played there. A point ahead of the run is reached by running on, unseen.
//
// Sits between the machine and a live host: the host sees output only outside a seek, and keys reach the
// machine through here, so the input log is the input of the run as it now stands (the answer at the port
// prompt included: a rebuilt machine reads it again from the log, never from the user).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "host/input_log.h"
#include "host_face.h"

// What a host runs, from the program's side: its entry, its state reset and its tick counter.
struct LiveProgram {
  std::function<int()> run;
  std::function<void()> reset;
  std::function<int32_t()> ticks;
};

// A point of a run: a tick of the program's counter or a machine time, reached at the first timer
// interrupt at or after it (time 0: the very start of a fresh machine).
struct LiveSeekTarget {
  bool byTick = false;
  int32_t tick = 0;
  uint64_t timeNs = 0;
};

// Where output began again.
struct LiveSeekPoint {
  int32_t tick = 0;
  uint64_t timeNs = 0;   // the machine time of the interrupt that reached the target
  uint64_t frame = 0;    // the machine's first sound frame from there on
  uint64_t retrace = 0;  // the first retrace starting at or after it: the first picture
};

class LiveSeek : public MachineHost {
 public:
  // log and keys are the host's: the log receives the answer and every key, keys come from its events.
  LiveSeek(const MachineConfig& config, LiveProgram program, MachineHost& host, InputLog& log,
           KeyInbox& keys);

  // The console the first build talks to (the live prompt); rebuilt machines read the answer from the
  // log and show only what the console has not shown yet.
  void SetLiveConsole(DosConsole console) { live_ = std::move(console); }

  // Any thread; taken at the machine's next foreground tick, the newest request winning.
  void RequestSeek(const LiveSeekTarget& target);
  // Machine thread: builds the machine and runs the program to its end, rebuilding it for every seek
  // back. Returns the program's exit code. The machine is left built: the caller shuts it down.
  int Run();

  bool Seeking() const { return seeking_.load(); }  // a request is pending or being replayed
  int rebuilds() const { return rebuilds_.load(); }
  // Machine thread, where output begins again after a seek (before any of it reaches the host).
  std::function<void(const LiveSeekPoint&)> onOpen;

  void OnRetrace(uint64_t timeNs, uint64_t index, uint32_t count) override;
  void OnVideoMode(uint8_t mode) override;
  void OnTimerInterrupt(uint64_t timeNs) override;
  void OnAudio(const int16_t* stereo, size_t frames) override;
  void OnForegroundTick(uint64_t timeNs) override;

 private:
  struct Restart : MachineStop {};
  void Build();
  void TakeRequest(uint64_t timeNs);
  void Open(int32_t tick, uint64_t timeNs);

  MachineConfig config_;
  LiveProgram program_;
  MachineHost& host_;
  InputLog& log_;
  KeyInbox& keys_;
  DosConsole live_;
  bool built_ = false;
  std::atomic<int> rebuilds_{0};

  // The gate: output passes once the target is reached.
  bool passing_ = true;
  LiveSeekTarget target_;
  LiveSeekPoint from_;
  uint64_t frames_ = 0;         // sound frames this build has rendered
  size_t keysPosted_ = 0;       // of the log's keys, in this build
  size_t answerRead_ = 0;       // of the log's answer (and its Enter), in this build
  bool answerFromLog_ = false;  // a rebuilt machine: the answer comes from the log
  size_t consoleShown_ = 0;     // characters the live console has been given
  size_t consoleWritten_ = 0;   // characters this build has written

  std::mutex lock_;
  std::optional<LiveSeekTarget> request_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> seeking_{false};
};
