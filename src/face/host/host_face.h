// The hosts' face of the machine: what a host (SDL window, headless capture, a front end) plugs in and
// drives. The host interface and its frames, the machine's configuration and its build, the sound, keys,
// quit, and the settings parsers of DOS tools.
//
// The machine and the program run on one thread, the host's machine thread, and know one way to run:
// up to the time the foreground has reached. A live host paces that run from its foreground tick (it
// sleeps there while its sound is far enough ahead of what the listener hears) and hands the sound it
// gets in OnAudio to its device; a capture does neither. Both are the host's switches, not the machine's.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "program_face.h"

// Output rate of the machine's sound stream.
inline constexpr uint32_t HostAudioRateHz = 44100;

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
  // Interrupt side, right after each timer interrupt has been handled, at its machine time; only while
  // wantsTimerInterrupts is set. A host with nothing to look at there clears it: the software-mixed
  // sound interrupts 44,100 times a machine second.
  virtual void OnTimerInterrupt(uint64_t /*timeNs*/) {}
  bool wantsTimerInterrupts = true;
  // Interleaved stereo samples at HostAudioRateHz, in time order, from machine time 0 on. The machine
  // hands them over in stretches; MachineFlushAudio hands over everything up to the foreground's time.
  virtual void OnAudio(const int16_t* /*stereo*/, size_t /*frames*/) {}
  // Foreground, once per millisecond of machine time or more (a single long charge ends in one):
  // the place where a host posts keys (at this machine time), paces the run, or throws MachineStop.
  virtual void OnForegroundTick(uint64_t /*timeNs*/) {}
};

// Thrown through the program when the host ends the machine (--stop-at).
struct MachineStop : std::exception {
  const char* what() const noexcept override { return "machine stopped"; }
};

// The console a host gives the DOS services (any member may be empty: the terminal).
struct DosConsole {
  std::function<void(std::string_view)> write;  // default: stdout
  std::function<void()> flush;
  std::function<int()> readChar;  // next input character, or EOF (-1); default: stdin
};

inline constexpr uint16_t Gf1DefaultBasePort = 0x220;
inline constexpr uint16_t SbDefaultBasePort = 0x220;
inline constexpr uint16_t DacDefaultPort = 0x378;

// Everything a machine is built from. Building it again from the same
// configuration is its reset: every device and the clock back at power-on.
struct MachineConfig {
  DosTime startTime{};  // default 00:00:00.00; a live host gives its local time
  DosDate startDate{};
  MachineHost* host = nullptr;
  // The sound devices the host installs (0: none). The GUS and the Sound Blaster
  // both live at 220h by default: a host picks one of them.
  uint16_t gusBasePort = Gf1DefaultBasePort;  // the GF1 synthesizer's base port
  uint16_t dacPort = 0;                       // an 8-bit DAC on one port (378h on a parallel port)
  uint16_t sbBasePort = 0;                    // a Sound Blaster DSP's base port
  bool coprocessor = true;                    // false: the socket is empty
  // The folder DOS file names resolve against ("": the process's working directory).
  std::string dosRoot;
};

// Builds the whole machine from its configuration (the one place that does); a reset is building it again.
void MachineInit(const MachineConfig& config);
// Detaches the host and closes the DOS files.
void MachineShutdown();

void SetMachineHost(MachineHost* host);
MachineHost* GetMachineHost();

// Fills a Frame with what the display shows now (foreground thread only).
void CaptureFrame(Frame& frame);
// The video mode the BIOS last set.
uint8_t VideoMode();
// Retrace number index starts at this machine time.
uint64_t RetraceStartNs(uint64_t index);
// A 6-bit DAC component as 8 bits for display.
inline uint8_t DacTo8Bit(uint8_t c) {
  return static_cast<uint8_t>((c * 255 + 31) / 63);
}

// Renders the sound up to the foreground's time and hands it to the host (OnAudio). Any moment gives the
// same stream: a live host calls it at every foreground tick, a capture at the end of its run.
void MachineFlushAudio();
// The amplifier between the sound devices and the host's stream: 1 passes them unchanged; what goes
// past full scale clips. From the machine thread; a machine build sets 1.
void SoundSetOutputGain(float linear);
float SoundOutputGain();

// Asks the foreground to leave (throws QuitRequested into it once, where the program allows). Any thread.
void MachineRequestQuit();
bool MachineQuitRequested();
// The same, safe to call from a signal handler (no wake-up; the clock polls).
void MachineRequestQuitFromSignal();

// Keys: hosts feed set-1 scan codes in from the machine thread, at a foreground tick, so that a key
// reaches the program at a machine time (and an input log can give it again at the same one).
void KeyboardPostScanCode(uint8_t code);
uint8_t KeyboardLastScanCode();

// The console of the DOS services; it stays across machine builds.
void SetDosConsole(DosConsole console);
// Parses HH:MM:SS.hh (also HH:MM:SS, HH:MM); false when malformed.
bool ParseDosTime(std::string_view text, DosTime& out);

// A port number as DOS settings and tools write it: one to four hexadecimal
// digits, not zero. False for anything else.
bool ParseHexPort(std::string_view text, uint16_t& port);
// The GUS base port named by an ULTRASND value "port,dma,dma,irq,irq" (port in
// hex, e.g. "240,1,1,7,11"); false when the value is malformed.
bool ParseUltrasndPort(const char* value, uint16_t& basePort);
// ULTRASND from the environment, or 220h when it is absent or malformed.
uint16_t GusBasePortFromEnvironment();

// Why a program may be running silently, for a host's hint: the first file it could not create or
// write since the machine was built ("" if none), and whether a driver has taken the GUS out of
// reset (false: no driver found a card at the port it was given).
const std::string& DosFirstWriteFailure();
bool Gf1Running();
// The base port named by a BLASTER value such as "A220 I7 D1 T3" (the A field,
// hexadecimal); false when there is no well-formed A field.
bool ParseBlasterPort(const char* value, uint16_t& basePort);
// BLASTER from the environment, or 220h when it is absent or names no port.
uint16_t SbBasePortFromEnvironment();
