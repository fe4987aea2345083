// The program's face of the machine: all that driver/, vga/, player/ and scenes/ see of the virtual PC.
// Ports, BIOS and DOS calls, delays and retrace waits, interrupts and vectors, SharedInt32, the display
// window, the model costs and the run-time error. The program's build target has this directory as its
// only way into the machine: a device header is not on its include path.
#pragma once
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

// --- model costs of the period machine: the only way foreground time passes (kept here, in one place) ---

// One ISA/VLB port access, as period emulators charge it.
inline constexpr uint64_t PortAccessNs = 1000;
// Display memory on a fast local-bus card, about 16 MB/s: a full 64,000-byte
// page copy takes 4 ms, well inside one 1/70 s display period.
inline constexpr uint64_t DisplayByteNsTimes16 = 1000;  // 62.5 ns per byte, kept in 1/16 ns
// A video BIOS call (int 10h) beyond its own port traffic.
inline constexpr uint64_t BiosCallNs = 3000;
// One evaluation of a plasma pattern function on the co-processor: 47,700 of
// them draw the whole plasma image in about two seconds.
inline constexpr uint64_t PatternEvalNs = 42000;

inline constexpr uint64_t NsPerMs = 1'000'000;
inline constexpr uint64_t NsPerSecond = 1'000'000'000;

// Frame period of mode 13h: exactly 70 per second.
inline constexpr uint64_t RetracePerSecond = 70;
// How long bit 3 of input status 1 stays set after a retrace start.
inline constexpr uint64_t RetracePulseNs = 64'000;

// Timer input clock of the PIT.
inline constexpr uint64_t PitClockHz = 1'193'182;

// Wide intermediate for exact time conversions.
__extension__ typedef unsigned __int128 Uint128;

// --- errors that cross the program ---

// A run-time error that ends the program (heap overflow, fatal I/O, FP overflow).
struct RunTimeError : std::exception {
  explicit RunTimeError(int c) : code(c) {}
  int code;
  const char* what() const noexcept override { return "run-time error"; }
};
// Thrown once into the foreground when the user closes the window or presses
// Ctrl+C; the program catches it and runs its normal shutdown.
struct QuitRequested : std::exception {
  const char* what() const noexcept override { return "quit requested"; }
};
// The program marks where a quit may be delivered (like a DOS break handler):
// only while allowed is QuitRequested thrown into the foreground.
void MachineAllowQuit(bool allowed);

// --- ports: the standard PC registers the program knows by number ---

// Foreground accesses charge PortAccessNs each; inside an interrupt handler they are free.
inline void OutPort8(uint16_t port, uint8_t value);
void OutPort16(uint16_t port, uint16_t value);
inline uint8_t InPort8(uint16_t port);

// How the byte accesses reach a register, for their inline direct way: a handler's access (the
// software-mixed sound makes two to five per output sample, 44,100 samples a machine second) is one
// byte tested, a table lookup and the register's own routine. The machine's port bus owns and fills
// the table; the program only reaches it through OutPort8 and InPort8.
inline constexpr int PortHandlerSlots = 64;  // ports with a handler at any one time
struct PortDispatchTable {
  uint8_t slotOfPort[65536]{};  // 0: no handler (a slot whose routines float high and ignore writes)
  uint8_t (*in8Of[PortHandlerSlots + 1])(uint16_t port);
  void (*out8Of[PortHandlerSlots + 1])(uint16_t port, uint8_t value);
  constexpr PortDispatchTable();  // every slot empty (the port bus defines it)
  bool operator==(const PortDispatchTable&) const = default;
};
extern PortDispatchTable PortDispatch;
// 0 while an interrupt handler runs and nothing records the bus: the access is the routine's call
// alone. Otherwise it takes the general way, which charges the foreground and feeds the recorder.
extern uint8_t PortAccessPath;
void OutPort8General(uint16_t port, uint8_t value);
uint8_t InPort8General(uint16_t port);

inline void OutPort8(uint16_t port, uint8_t value) {
  if (PortAccessPath) return OutPort8General(port, value);
  const uint8_t slot = PortDispatch.slotOfPort[port];
  PortDispatch.out8Of[slot](port, value);
}

inline uint8_t InPort8(uint16_t port) {
  if (PortAccessPath) return InPort8General(port);
  const uint8_t slot = PortDispatch.slotOfPort[port];
  return PortDispatch.in8Of[slot](port);
}

inline constexpr uint16_t PortPicCommand = 0x20;  // interrupt controller: 20h is end of interrupt
inline constexpr uint16_t PortPitChannel0 = 0x40;
inline constexpr uint16_t PortPitControl = 0x43;
inline constexpr uint16_t PortKeyboardData = 0x60;
inline constexpr uint16_t PortDacReadIndex = 0x3C7;
inline constexpr uint16_t PortDacWriteIndex = 0x3C8;
inline constexpr uint16_t PortDacData = 0x3C9;
inline constexpr uint16_t PortInputStatus1 = 0x3DA;
inline constexpr uint8_t ScanEsc = 0x01;
inline constexpr uint8_t ScanBreakBit = 0x80;

// --- machine time: delays and retrace waits ---

uint64_t MachineNowNs();              // t_cpu, or the interrupt's own time inside a handler
void ChargeNs(uint64_t ns);           // the foreground spends ns
void ChargeDisplayBytes(uint64_t n);  // n bytes written to display memory
void DelayMs(uint32_t ms);            // calibrated busy-wait delay
void WaitNextRetraceStart();          // t_cpu to the start of the next retrace (strictly later)
void IdleUntilNextEvent();            // a poll found nothing new: skip to the next machine event

// --- the display window (segment A000h) ---

inline constexpr uint32_t DisplayWindowBytes = 65536;  // the first 64,000 bytes are shown in mode 13h
uint8_t* DisplayWindow();

// --- interrupts and vectors ---

using InterruptHandler = void (*)();
// DOS get/set interrupt vector (functions 35h and 25h).
InterruptHandler DosGetVector(uint8_t vector);
void DosSetVector(uint8_t vector, InterruptHandler handler);
// CLI / STI. DisableInterrupts returns the previous interrupt-enable state.
bool DisableInterrupts();
void RestoreInterrupts(bool wasEnabled);
bool InterruptsEnabled();

// A 32-bit value written by an interrupt handler and read by the foreground. The handler runs at its
// interrupt's exact machine time on the foreground's own thread, so every stored value is in the past.
class SharedInt32 {
 public:
  void Store(int32_t value);  // interrupt side (or before the handler exists)
  int32_t Load() const;       // foreground
  int32_t Peek() const;       // the same, for the handler itself and tests
  void Reset(int32_t value = 0);

 private:
  int32_t value_ = 0;
};

// --- video BIOS (int 10h) and the real-time clock (int 1Ah) ---

void BiosSetVideoMode(uint8_t mode);                                               // AH=00h
void BiosSetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);  // AX=1010h
// The 8x8 character bitmaps of characters 0..127 (F000:FA6E).
const uint8_t* BiosFont8x8();

// Equipment list (int 11h); bit 1 is set when a math co-processor is fitted.
uint16_t BiosEquipmentList();
inline constexpr uint16_t EquipmentCoprocessor = 0x0002;

// --- the numeric co-processor: the no-wait instructions a probe uses ---

// FNINIT: status word 0, control word 037Fh. Without a co-processor none of these does anything,
// so the words in memory keep what the program stored there before.
void FpuInit();
void FpuStoreStatus(uint16_t* word);   // FNSTSW m16
void FpuStoreControl(uint16_t* word);  // FNSTCW m16

// Real-time clock (int 1Ah 02h/04h), BCD, running with machine time.
struct RtcReading {
  uint8_t hoursBcd, minutesBcd, secondsBcd;
  uint8_t centuryBcd, yearBcd, monthBcd, dayBcd;
};
RtcReading BiosReadRtc();

// --- DOS (int 21h): files with the single pending I/O error, console, time of day and date ---

// I/O error codes as the run-time reports them.
inline constexpr int IoFileNotFound = 2;
inline constexpr int IoAccessDenied = 5;
inline constexpr int IoFileNotOpen = 103;
inline constexpr int IoInvalidNumber = 106;
inline constexpr int IoDiskReadError = 100;
inline constexpr int IoDiskWriteError = 101;

// A file variable: bound to a name once, opened and closed many times. Names
// resolve against the machine's DOS root folder, which the host configures.
// DOS closes whatever is still open when the program ends; so does the
// machine at shutdown, and a file variable that goes away closes itself.
struct DosFile {
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();
  std::string name;
  std::FILE* handle = nullptr;
  uint16_t recordSize = 128;
};

// Every operation below is skipped while an I/O error is pending, and a
// failure makes its code the pending error (the most recent one wins).
void DosAssign(DosFile& file, std::string_view name);  // binds, never fails
void DosRewrite(DosFile& file, uint16_t recordSize);   // create or truncate, open for writing
void DosReset(DosFile& file, uint16_t recordSize);     // open an existing file for reading
void DosBlockWrite(DosFile& file, const void* data, uint32_t records);
// Reads up to `records`; *done gets the count (a short read is then not an error).
void DosBlockRead(DosFile& file, void* data, uint32_t records, uint32_t* done = nullptr);
void DosSeek(DosFile& file, uint32_t record);
// The open file's length in records (FFFFFFFFh for anything longer).
uint32_t DosFileSize(DosFile& file);
void DosClose(DosFile& file);
// Reads and clears the pending I/O error (0: none).
int DosIoResult();
bool DosErrorPending();

// Console. Output goes to the host's sink; input comes from the host's source.
void DosWrite(std::string_view text);
void DosWriteLine(std::string_view text);
void DosFlush();
// Reads one whole number (blanks and line breaks skipped, optional sign,
// decimal or $hex, low 16 bits kept), then discards the rest of the line.
// Not a number: 0 and IoInvalidNumber pending.
int16_t DosReadInteger();

// Time of day (int 21h 2Ch) from the BIOS tick count, which only advances
// while the BIOS handler owns vector 8. Date and time set on the virtual clock only.
struct DosTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  bool operator==(const DosTime&) const = default;
};
struct DosDate {
  uint16_t year = 1994;
  uint8_t month = 1, day = 1;
  bool operator==(const DosDate&) const = default;
};
DosTime DosGetTime();
void DosSetTime(DosTime time);
DosDate DosGetDate();
void DosSetDate(DosDate date);
