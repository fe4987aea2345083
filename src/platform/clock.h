// The machine clock: foreground time, interrupt delivery, frames, and the two run modes.
#pragma once
#include <array>
#include <cstdint>
#include <exception>

enum class ClockMode : uint8_t { Headless, RealTime };

// A snapshot of what the display showed, taken when the foreground passed a
// retrace start. retraceCount > 1 when one charge covered several periods
// (nothing was drawn in between, so they all looked alike).
struct Frame {
  uint64_t timeNs = 0;        // start of the first retrace it stands for
  uint64_t retraceIndex = 0;  // that retrace's number since machine start
  uint32_t retraceCount = 1;
  uint8_t mode = 0x03;
  std::array<uint8_t, 64000> pixels{};
  std::array<uint8_t, 768> dac{};  // 6-bit components
};

// What a host plugs into the machine. Every callback is optional.
struct MachineHost {
  virtual ~MachineHost() = default;
  // Foreground thread, when the foreground passes a retrace start: `count`
  // retraces from number `index` (at timeNs) went by with this picture on
  // screen. Call CaptureFrame to take the picture.
  virtual void OnRetrace(uint64_t /*timeNs*/, uint64_t /*index*/, uint32_t /*count*/) {}
  // Foreground thread: the video BIOS is switching mode (13h opens the picture,
  // 03h closes it); called before display memory is cleared.
  virtual void OnVideoMode(uint8_t /*mode*/) {}
  // Interrupt side, right after each timer interrupt has been handled, at its machine time.
  virtual void OnTimerInterrupt(uint64_t /*timeNs*/) {}
  // Headless only: interleaved stereo samples at HostAudioRateHz, in time order.
  virtual void OnAudio(const int16_t* /*stereo*/, size_t /*frames*/) {}
  // Foreground thread, called often (at least every few ms of machine time):
  // a host may throw MachineStop from here to end the run.
  virtual void OnForegroundTick(uint64_t /*timeNs*/) {}
};

// Thrown through the program when the host ends the machine (--stop-at).
struct MachineStop : std::exception {
  const char* what() const noexcept override { return "machine stopped"; }
};
// Thrown once into the foreground when the user closes the window or presses
// Ctrl+C; the program catches it and runs its normal shutdown.
struct QuitRequested : std::exception {
  const char* what() const noexcept override { return "quit requested"; }
};
// A run-time error that ends the program (heap overflow, fatal I/O, FP overflow).
struct RunTimeError : std::exception {
  explicit RunTimeError(int c) : code(c) {}
  int code;
  const char* what() const noexcept override { return "run-time error"; }
};

// Fills a Frame with what the display shows now (foreground thread only).
void CaptureFrame(Frame& frame);

// --- foreground time ---
uint64_t MachineNowNs();              // t_cpu, or the interrupt's own time inside a handler
void ChargeNs(uint64_t ns);           // the foreground spends ns
void ChargeDisplayBytes(uint64_t n);  // n bytes written to display memory
void DelayMs(uint32_t ms);            // calibrated busy-wait delay
void WaitNextRetraceStart();          // t_cpu to the start of the next retrace (strictly later)
void IdleUntilNextEvent();            // a poll found nothing new: skip to the next tick or key event
bool InRetrace(uint64_t timeNs);      // input status 1 bit 3 at that time
uint64_t RetraceStartNs(uint64_t index);

// --- modes and hosts ---
ClockMode MachineClockMode();
void SetMachineHost(MachineHost* host);
MachineHost* GetMachineHost();

// Real-time mode: the audio callback (or a timer thread) drives machine time.
// Renders `frames` stereo samples at HostAudioRateHz into out, delivering every
// timer interrupt that falls inside at its exact sample position.
void MachineRunAudio(int16_t* stereoOut, size_t frames);
// Real-time mode: ask the foreground to leave (throws QuitRequested into it once).
void MachineRequestQuit();
bool MachineQuitRequested();
// The same, safe to call from a signal handler (no wake-up; the clock polls).
void MachineRequestQuitFromSignal();
// The program marks where a quit may be delivered (like a DOS break handler):
// only while allowed is QuitRequested thrown into the foreground.
void MachineAllowQuit(bool allowed);
// Headless mode: render the sound up to the current foreground time (end of a run).
void MachineFlushAudio();

// True while the current thread runs a timer interrupt handler.
bool InInterruptContext();
