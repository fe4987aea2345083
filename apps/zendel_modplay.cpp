// zendel-modplay: plays four-channel MODs through the player on the virtual PC's GUS, DAC or Sound Blaster,
// to the speakers (with keys on the terminal) or a WAV.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "host/headless_host.h"
#include "host/shutdown_signals.h"
#include "host/machine_build.h"
#include "host/output_path.h"
#ifdef DEMO_HAVE_SDL
#include "host/speaker_host.h"
#endif
#include "host/std_streams.h"
#include "host/terminal.h"
#include "host/wav_writer.h"
#include "host_face.h"
#include "player/module.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/song_scan.h"

namespace {

// A song that never comes back to its start stops here unless told otherwise.
constexpr uint64_t NoReturnLimitNs = 10 * 60 * NsPerSecond;
// How far the length scan follows a song looking for its repeat.
constexpr uint64_t ScanHorizonNs = 60 * 60 * NsPerSecond;
constexpr double GainStepDb = 1.5;
constexpr uint64_t SeekStepNs = 5 * NsPerSecond;
// The longest charge of a render's loop: the end of a stretch of time is met exactly within it.
constexpr uint64_t RenderStepNs = 20 * NsPerMs;
constexpr double MinGainDb = -40, MaxGainDb = 20;
constexpr uint16_t PlaybackRateHz = 44100;

struct Arguments {
  std::vector<std::string> files;
  bool output = false;
  std::string wavPath;  // "-": standard output
  double seconds = 0;   // 0: not given
  int loops = 1;
  bool loopsGiven = false;
  double gainDb = 0;
  bool info = false;
  bool quiet = false;
  uint16_t device = DeviceGus;
  uint16_t port = 0;  // 0: the device's usual port
  int start = 1;      // the song position to start at, counted from 1 as the status line does
  bool portGiven = false;
  std::string portText;  // as given
  // Where the machine puts the device: the port, or 0 when the environment's port belongs to another
  // device (then no card answers there, and portTaken says why).
  uint16_t machinePort = 0;
  std::string portTaken;
};

const char* DeviceName(uint16_t device) {
  return device == DeviceGus ? "GUS" : device == DeviceSbDirect ? "Sound Blaster" : "DAC";
}

// The port the device uses when --port does not name one: the environment's for
// the cards (ULTRASND, BLASTER), the first parallel port for the DAC.
uint16_t DefaultPort(uint16_t device) {
  if (device == DeviceGus) return GusBasePortFromEnvironment();
  if (device == DeviceSbDirect) return SbBasePortFromEnvironment();
  return DacDefaultPort;
}

// A port as the DOS tools write it: hexadecimal, optionally ending in h.
bool ParsePort(const char* text, uint16_t& port) {
  std::string_view digits(text);
  if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) digits.remove_suffix(1);
  return ParseHexPort(digits, port);
}

// The machine carries only the device that plays.
void ConfigureDevices(const Arguments& a, uint16_t& gus, uint16_t& dac, uint16_t& sb) {
  gus = a.device == DeviceGus ? a.machinePort : 0;
  dac = a.device == DeviceDac ? a.machinePort : 0;
  sb = a.device == DeviceSbDirect ? a.machinePort : 0;
}

void SayNoDevice(const Arguments& a) {
  std::fprintf(stderr, "zendel-modplay: no %s answers at port %Xh%s\n", DeviceName(a.device), a.port,
               a.portTaken.empty() ? "" : (" (" + a.portTaken + ")").c_str());
}

float LinearGain(double db) {
  return static_cast<float>(std::pow(10.0, db / 20.0));
}

// --- text ---

// A module's text as a terminal may show it: up to the first NUL, other unprintable bytes as '.'.
std::string Printable(const char* text, size_t size) {
  std::string s;
  for (size_t i = 0; i < size && text[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    s += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Duration(uint64_t ns, bool hundredths) {
  uint64_t cs = (ns + 5'000'000) / 10'000'000;
  if (!hundredths) cs = (ns + 50'000'000) / 100'000'000 * 10;
  uint64_t s = cs / 100, m = s / 60, h = m / 60;
  char buf[40];
  if (h > 0) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(m % 60), static_cast<unsigned long long>(s % 60));
  } else if (hundredths) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu.%02llu", static_cast<unsigned long long>(m),
                  static_cast<unsigned long long>(s % 60), static_cast<unsigned long long>(cs % 100));
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu.%llu", static_cast<unsigned long long>(m),
                  static_cast<unsigned long long>(s % 60), static_cast<unsigned long long>(cs % 100 / 10));
  }
  return buf;
}

// What stops a file from being read as a module before the loader sees it, in the system's words.
std::string FileProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  if (st.st_size == 0) return "the file is empty";
  return "";
}

std::string LoadFailure() {
  std::string signature = Printable(Module.signature, 4);
  switch (Module.error) {
    case LoadError::UnknownSignature:
      return "unknown signature '" + signature +
             "' (the player takes M.K., M!K!, FLT4, 4CHN and 15-sample modules)";
    case LoadError::NotFourChannel:
      return "not a four-channel module (signature '" + signature + "')";
    case LoadError::OtherFormat:
      return std::string("an ") + Module.format + " module, not a MOD (the player takes four-channel MODs)";
    default:
      return LoadErrorText(Module.error);
  }
}

// Why the module just loaded (or refused) cannot be played as asked; "" when it can.
std::string PlayProblem(const Arguments& a) {
  if (!Module.loaded) return LoadFailure();
  if (a.start > Module.songLength)
    return "--start " + std::to_string(a.start) + " is past the song's " + std::to_string(Module.songLength) +
           " positions";
  return "";
}

void ShowModule(std::FILE* out, const std::string& file, const SongPass& pass, const Arguments* playing) {
  std::fprintf(out, "file         %s\n", file.c_str());
  if (playing) std::fprintf(out, "device       %s at %Xh\n", DeviceName(playing->device), playing->port);
  std::fprintf(out, "title        \"%s\"\n", Printable(Module.title, 20).c_str());
  if (Module.sampleCount == 31) {
    std::fprintf(out, "format       %s, 31 samples\n", Printable(Module.signature, 4).c_str());
  } else {
    std::fprintf(out, "format       no signature, 15 samples\n");
  }
  std::fprintf(out, "song length  %u positions, %u patterns\n", Module.songLength, Module.patternCount);
  if (pass.comesBack) {
    std::fprintf(out, "duration     %s (%u ticks), then again from position %d\n",
                 Duration(pass.passNs, true).c_str(), pass.ticks, pass.backTo + 1);
  } else {
    std::fprintf(out, "duration     does not come back to its start within %s\n",
                 Duration(ScanHorizonNs, false).c_str());
  }
  std::fprintf(
      out, "samples       #  name                    length  loop start  loop length  volume  finetune\n");
  for (int i = 0; i < Module.sampleCount; ++i) {
    const SampleInfo& s = Module.samples[static_cast<size_t>(i)];
    std::string name = Printable(s.name, 22);
    // Empty slots often carry the song's message in their names: those show too.
    if (s.length == 0 && name.empty()) continue;
    int finetune = s.finetune & 15;
    if (finetune > 7) finetune -= 16;
    std::fprintf(out, "             %2d  %-22s  %6u  %10u  %11u  %6u  %8d%s\n", i + 1, name.c_str(), s.length,
                 s.loopStart, s.loopLength, s.volume, finetune, s.looped ? "  looped" : "");
  }
  std::fflush(out);
}

// The keys while playing, as the h key shows them (--help shows the same list).
constexpr const char* KeyHelp =
    "  space          pause, play on\n"
    "  left/right     previous/next song position\n"
    "  , .            back/forward 5 seconds (also < >)\n"
    "  1 2 3 4        mute or unmute a channel\n"
    "  ! @ # $        solo a channel (Shift+1..4, US layout); again: all channels\n"
    "  0              all channels on\n"
    "  l              loop the song for ever, or end it after this pass\n"
    "  + -            gain up/down 1.5 dB\n"
    "  n p (up/down)  next/previous file\n"
    "  h ?            this list\n"
    "  q              quit\n";

void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: zendel-modplay [OPTION]... FILE...\n"
      "Plays four-channel MOD files (M.K., M!K!, FLT4, 4CHN and 15-sample) one after the other\n"
      "through the demo's player on a virtual Gravis UltraSound, DAC or Sound Blaster.\n"
      "\n"
      "  -o, --output FILE  render to a 44,100 Hz 16-bit stereo WAV instead of the speakers\n"
      "                     ('-' writes it to standard output); several files go one after another\n"
      "  --seconds N        play N seconds of each file, looping the song as often as needed\n"
      "  --loops N          stop when the song has come round N times (default 1; 0: for ever)\n"
      "  --start POS        start at song position POS (1 is the first, as the status line counts);\n"
      "                     the song then ends when it comes round to a position before POS\n"
      "  --gain DB          output gain in decibels, -40 to 20 (default 0)\n"
      "  --device D         gus (default): the UltraSound's synthesizer; dac: an 8-bit DAC on one\n"
      "                     port; sb: a Sound Blaster in direct mode (both mixed in software)\n"
      "  --port P           the device's port in hexadecimal, e.g. 240 or 378\n"
      "  --info             show each file's title, samples, song length and duration; play nothing\n"
      "  -q, --quiet        no module listing, no progress; only errors and warnings\n"
      "  -h, --help         show this help and exit\n"
      "  -V, --version      show the version and exit\n"
      "\n"
      "Keys while playing on the speakers (from a terminal):\n");
  std::fputs(KeyHelp, out);
  std::fprintf(
      out,
      "\n"
      "Without --seconds a song ends when it comes back to its start; one that never does stops\n"
      "after 10 minutes, with a note. Without --port: the GUS's from ULTRASND (port,dma,dma,irq,irq),\n"
      "the Sound Blaster's from BLASTER (A220 I7 D1), else 220h; the DAC at 378h.\n"
      "\n"
      "Exit status: 0 when every file played, 1 when one could not be played or written, 2 for a\n"
      "wrong command line, 130 after Ctrl+C (SIGINT), 143 after SIGTERM and 129 after SIGHUP:\n"
      "the WAV is then complete up to where it stopped.\n");
}

// 0: go on; otherwise the exit code.
int ParseArguments(int argc, char** argv, Arguments& a) {
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'}, {"seconds", required_argument, nullptr, 's'},
      {"loops", required_argument, nullptr, 'l'},  {"start", required_argument, nullptr, 'S'},
      {"gain", required_argument, nullptr, 'g'},   {"device", required_argument, nullptr, 'd'},
      {"port", required_argument, nullptr, 'p'},   {"info", no_argument, nullptr, 'i'},
      {"quiet", no_argument, nullptr, 'q'},        {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0}};
  opterr = 0;  // its complaints are worded by OptionError, the same on every C library
  for (int c; (c = getopt_long(argc, argv, ":o:qhV", longOptions, nullptr)) != -1;) {
    char* end = nullptr;
    switch (c) {
      case 'o':
        if (!*optarg) {
          std::fprintf(stderr, "zendel-modplay: -o wants a file name ('-' for standard output)\n");
          return 2;
        }
        a.output = true;
        a.wavPath = optarg;
        break;
      case 's':
        a.seconds = std::strtod(optarg, &end);
        if (!*optarg || *end || !(a.seconds > 0) || a.seconds > 86400) {
          std::fprintf(stderr, "zendel-modplay: --seconds wants a positive number up to 86400, not '%s'\n",
                       optarg);
          return 2;
        }
        break;
      case 'l': {
        long v = std::strtol(optarg, &end, 10);
        if (!*optarg || *end || v < 0 || v > 1000) {
          std::fprintf(stderr, "zendel-modplay: --loops wants a count from 0 (for ever) to 1000, not '%s'\n",
                       optarg);
          return 2;
        }
        a.loops = static_cast<int>(v);
        a.loopsGiven = true;
        break;
      }
      case 'S': {
        long v = std::strtol(optarg, &end, 10);
        if (!*optarg || *end || v < 1 || v > 128) {
          std::fprintf(stderr, "zendel-modplay: --start wants a song position from 1 to 128, not '%s'\n",
                       optarg);
          return 2;
        }
        a.start = static_cast<int>(v);
        break;
      }
      case 'g':
        a.gainDb = std::strtod(optarg, &end);
        if (!*optarg || *end || !(a.gainDb >= MinGainDb && a.gainDb <= MaxGainDb)) {
          std::fprintf(stderr, "zendel-modplay: --gain wants decibels from -40 to 20, not '%s'\n", optarg);
          return 2;
        }
        break;
      case 'd':
        if (!std::strcmp(optarg, "gus")) {
          a.device = DeviceGus;
        } else if (!std::strcmp(optarg, "dac")) {
          a.device = DeviceDac;
        } else if (!std::strcmp(optarg, "sb")) {
          a.device = DeviceSbDirect;
        } else {
          std::fprintf(stderr, "zendel-modplay: --device wants gus, dac or sb, not '%s'\n", optarg);
          return 2;
        }
        break;
      case 'p':
        a.portGiven = true;
        a.portText = optarg;
        if (!ParsePort(optarg, a.port)) {
          std::fprintf(stderr, "zendel-modplay: --port wants a hexadecimal port from 1 to FFFF, not '%s'\n",
                       optarg);
          return 2;
        }
        break;
      case 'i':
        a.info = true;
        break;
      case 'q':
        a.quiet = true;
        break;
      case 'h':
        Usage(stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? -1 : 1;
      case 'V':
        PrintVersion("zendel-modplay");
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? -1 : 1;
      default:
        return OptionError("zendel-modplay", c, argv, longOptions);
    }
  }
  for (int i = optind; i < argc; ++i) a.files.push_back(argv[i]);
  if (a.files.empty()) {
    std::fprintf(stderr, "zendel-modplay: no module given\n");
    return UsageError("zendel-modplay");
  }
  if (a.output && a.wavPath == "-" && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "zendel-modplay: standard output is a terminal; -o - wants a pipe or a file\n");
    return 2;
  }
  if (a.port == 0) a.port = DefaultPort(a.device);
  a.machinePort = a.port;
  return 0;
}

// The device must not sit on a built-in device's ports. Named with --port, that is a wrong command
// line; from ULTRASND or BLASTER, the machine has no card there, as a PC where none answers. 0: go on.
int CheckDevicePort(Arguments& a) {
  MachineConfig config;
  ConfigureDevices(a, config.gusBasePort, config.dacPort, config.sbBasePort);
  std::string taken = TryMachineInit(config);
  MachineShutdown();
  if (taken.empty()) return 0;
  if (a.portGiven) {
    std::fprintf(stderr, "zendel-modplay: --port %s: %s\n", a.portText.c_str(), taken.c_str());
    return 2;
  }
  a.machinePort = 0;
  a.portTaken = std::string(a.device == DeviceGus ? "ULTRASND" : "BLASTER") + " names it, but " + taken;
  return 0;
}

// What the outputs would overwrite, and a WAV longer than its header can say: refused before the run.
int CheckOutput(const Arguments& a, const std::vector<std::string>& files) {
  std::vector<NamedFile> inputs;
  for (const std::string& f : files) inputs.push_back({"a module to be played", f});
  std::string problem = CheckSeparateFiles({{"-o", a.wavPath}}, inputs);
  if (!problem.empty()) {
    std::fprintf(stderr, "zendel-modplay: %s\n", problem.c_str());
    return 1;
  }
  // On a pipe the header says "as long as the stream goes", and any length is fine.
  struct stat st {};
  bool pipe = a.wavPath == "-" ? fstat(STDOUT_FILENO, &st) == 0 && !S_ISREG(st.st_mode)
                               : stat(a.wavPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  double total = a.seconds * static_cast<double>(files.size());
  if (!pipe && total * PlaybackRateHz > static_cast<double>(WavMaxFrames)) {
    std::fprintf(stderr, "zendel-modplay: --seconds %g for %zu file%s is too long for one WAV: %s\n",
                 a.seconds, files.size(), files.size() == 1 ? "" : "s", WavLimitText(PlaybackRateHz).c_str());
    return 2;
  }
  return 0;
}

// --- playing ---

enum class SongEnd { Finished, Failed, NoDevice, Quit, Next, Previous, Signal };

// What lasts from one file to the next: where text goes, the keys, the listener's settings.
struct Session {
  const Arguments* args = nullptr;
  bool realTime = false;
  bool keys = false;    // keys come from the terminal
  bool status = false;  // a status line on the terminal
  std::FILE* listing = stdout;
  bool paused = false;
  uint8_t muted = 0;
  double gainDb = 0;
  KeyDecoder decoder;
  size_t statusWidth = 0;  // characters of the status line on screen
  double renderedSeconds = 0;
};

// Pause: the device plays silence and the machine stands, so the song stops where it is.
void HoldAudio(bool held) {
#ifdef DEMO_HAVE_SDL
  SpeakerHold(held);
#else
  (void)held;
#endif
}

// Seek: the machine runs ahead as fast as it goes and what it plays meanwhile is not heard.
void SkipAudio(bool skipping) {
#ifdef DEMO_HAVE_SDL
  SpeakerSkip(skipping);
#else
  (void)skipping;
#endif
}

void ShowStatus(Session& s, const std::string& line) {
  if (!s.status) return;
  size_t columns = static_cast<size_t>(TerminalColumns(STDERR_FILENO));
  std::string shown = line.substr(0, columns > 1 ? columns - 1 : 1);
  size_t width = shown.size();
  if (shown.size() < s.statusWidth) shown.append(s.statusWidth - shown.size(), ' ');
  std::fprintf(stderr, "\r%s", shown.c_str());
  std::fflush(stderr);
  s.statusWidth = width;
}

// Takes the status line off the screen so that other text starts on a clean line; the next
// ShowStatus draws it again below.
void ClearStatus(Session& s) {
  if (!s.status || s.statusWidth == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(s.statusWidth, ' ').c_str());
  s.statusWidth = 0;
}

// On the terminal the keys come from: where the status line is, else where the listing goes.
void ShowKeys(Session& s) {
  ClearStatus(s);
  std::FILE* out = isatty(STDERR_FILENO) ? stderr : s.listing;
  std::fprintf(out, "keys:\n%s", KeyHelp);
  std::fflush(out);
}

void EndStatus(Session& s) {
  if (!s.status || s.statusWidth == 0) return;
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  s.statusWidth = 0;
}

// How the song ends, for the status line: it loops for ever, this is its last pass, or pass n of N.
std::string LoopState(int loopLimit, int passes) {
  if (loopLimit == 0) return "loop on";
  if (passes + 1 >= loopLimit) return "loop off";
  return "pass " + std::to_string(passes + 1) + "/" + std::to_string(loopLimit);
}

// The status line, as wide as the terminal allows: on a narrow one the details go first (speed and
// tempo, then the pattern, the row, the gain), so that where the song is and how it plays stay.
std::string StatusLine(const Session& s, const PlayerStatus& st, uint64_t songNs, const std::string& length,
                       const std::string& loop) {
  char channels[5];
  for (int c = 0; c < 4; ++c) channels[c] = (s.muted >> c) & 1 ? '-' : static_cast<char>('1' + c);
  channels[4] = 0;
  struct Field {
    char text[48];
    int rank;  // the higher, the sooner left out
  } fields[10];
  int n = 0;
  auto add = [&](int rank, const char* format, auto... values) {
    std::snprintf(fields[n].text, sizeof fields[n].text, format, values...);
    fields[n++].rank = rank;
  };
  add(0, "pos %2d/%d", st.position + 1, Module.songLength);
  add(5, "pat %2d", st.pattern);
  add(4, "row %2d", st.row);
  add(6, "speed %d", st.speed);
  add(6, "tempo %d", st.tempo);
  add(0, "%s / %s", Duration(songNs, false).c_str(), length.c_str());
  add(1, "ch %s", channels);
  add(3, "%+.1f dB", s.gainDb);
  add(2, "%s", loop.c_str());
  if (s.paused) add(0, "PAUSED");
  size_t columns = s.status ? static_cast<size_t>(TerminalColumns(STDERR_FILENO)) : 200;
  for (int dropAbove = 6;; --dropAbove) {
    std::string line;
    for (int i = 0; i < n; ++i) {
      if (fields[i].rank > dropAbove) continue;
      if (!line.empty()) line += "  ";
      line += fields[i].text;
    }
    if (line.size() < columns || dropAbove == 0) return line;
  }
}

void ApplyMutes(const Session& s) {
  for (int c = 0; c < 4; ++c) SetChannelMuted(c, (s.muted >> c) & 1);
}

// Back to an earlier moment of the song. The machine is deterministic, so the song starts again from
// its beginning and runs, unheard and as fast as the machine goes, up to targetNs of song time: what
// plays from there is what a listener would have heard there. False (said on stderr) when the file
// no longer loads.
bool ReplayTo(Session& s, const std::string& file, uint64_t targetNs) {
  const Arguments& a = *s.args;
  SkipAudio(true);
  StopPlayback();
  PlayerReset();
  bool ok = SelectDevice(a.device, a.port);
  if (!ok) {
    ClearStatus(s);
    std::fprintf(stderr, "zendel-modplay: no %s answers at port %Xh\n", DeviceName(a.device), a.port);
  } else if (!(ok = LoadModule(file.c_str()))) {
    ClearStatus(s);
    std::fprintf(stderr, "zendel-modplay: %s: cannot go back: %s\n", file.c_str(), LoadFailure().c_str());
  } else {
    ApplyMutes(s);
    StartPlayback(PlaybackRateHz);
    IdleUntilNextEvent();  // the first tick, where the song's clock starts
    // The timer counts in steps of 838 ns, so its ticks may fall a fraction of a microsecond off
    // those of the first run: a tick due at the target itself is taken, as the first run took it.
    uint64_t until = MachineNowNs() + targetNs + 1000;
    for (uint64_t now; !ShutdownSignal() && (now = MachineNowNs()) < until;)
      ChargeNs(std::min<uint64_t>(until - now, 10 * NsPerMs));
  }
  SkipAudio(false);
  return ok;
}

// One module on the machine that runs now: select, load, start, follow the song until done.
SongEnd PlaySong(Session& s, const std::string& file) {
  const Arguments& a = *s.args;
  PlayerReset();
  if (!SelectDevice(a.device, a.port)) {
    SayNoDevice(a);
    return SongEnd::NoDevice;
  }
  LoadModule(file.c_str());
  if (std::string problem = PlayProblem(a); !problem.empty()) {
    std::fprintf(stderr, "zendel-modplay: %s: %s\n", file.c_str(), problem.c_str());
    return SongEnd::Failed;
  }
  SongPass pass = MeasureSongPass(a.device, PlaybackRateHz, ScanHorizonNs);
  if (!a.quiet) ShowModule(s.listing, file, pass, &a);
  ApplyMutes(s);

  // Ends: N passes of the song (0: none; the l key switches between none and this pass), a length of
  // time (0: none). A song that never comes back and is not looped for ever stops after a while.
  int loopLimit = a.loopsGiven ? a.loops : a.seconds > 0 ? 0 : 1;
  const uint64_t secondsNs = a.seconds > 0 ? static_cast<uint64_t>(a.seconds * 1e9) : 0;
  auto capped = [&] { return secondsNs == 0 && loopLimit != 0 && !pass.comesBack; };
  auto lengthText = [&] {
    return pass.comesBack ? Duration(pass.passNs, false)
           : capped()     ? Duration(NoReturnLimitNs, false) + " max"
                          : std::string("?");
  };
  std::string length = lengthText();

  // The Sound Blaster's direct mode says 44,100 is above its rate; it plays all the same.
  StartPlayback(PlaybackRateHz);
  const size_t first = static_cast<size_t>(a.start - 1);
  if (first > 0) StartAtPosition(a.start - 1, pass.positionSpeed[first], pass.positionTempo[first]);
  IdleUntilNextEvent();  // up to the first tick: the music starts here
  if (!s.realTime) HeadlessRecordSound(true);
  const uint64_t startNs = MachineNowNs();
  // The song's own clock for the status line: restarted where a jump or the song's repeat lands.
  uint64_t songBaseNs =
      pass.positionStartNs[first] > 0 ? static_cast<uint64_t>(pass.positionStartNs[first]) : 0;
  uint64_t songBaseAt = startNs;
  // How far the song has played, for the time limit: a seek forward counts, a seek back takes off
  // what it went back, the replay behind it does not count.
  uint64_t playedBaseNs = 0, playedAt = startNs;
  int passesBefore = 0;    // passes the engine no longer counts since a seek back started it again
  uint64_t seekUntil = 0;  // a seek forward runs the machine unheard up to this machine time (0: none)
  int rebaseTo = -1;
  int lastLoops = 0, shownPosition = -1, shownRow = -1;
  bool redraw = true;
  SongEnd end = SongEnd::Finished;

  for (;;) {
    if (ShutdownSignal()) {
      end = SongEnd::Signal;
      break;
    }
    PlayerStatus st = ReadPlayerStatus();
    uint64_t now = MachineNowNs();
    if (seekUntil != 0 && now >= seekUntil) {
      SkipAudio(false);
      seekUntil = 0;
      redraw = true;
    }
    bool seeking = seekUntil != 0;
    bool leave = false;
    int64_t seekBy = 0;
    int keys[64];
    // While paused the machine stands, so the wait is for the listener, not for machine time. A seek
    // takes the keys that came meanwhile when it is done.
    size_t keyCount = s.keys && !seeking ? TerminalReadKeys(s.decoder, s.paused ? 20 : 0, keys, 64) : 0;
    for (size_t k = 0; k < keyCount && !leave; ++k) {
      switch (keys[k]) {
        case ' ':
          s.paused = !s.paused;
          HoldAudio(s.paused);
          redraw = true;
          break;
        case KeyLeft:
        case KeyRight: {
          int target = st.position + (keys[k] == KeyRight ? 1 : -1);
          if (target < 0) target = 0;
          JumpToPosition(target);
          rebaseTo = target >= Module.songLength ? 0 : target;
          break;
        }
        case '1':
        case '2':
        case '3':
        case '4': {
          int c = keys[k] - '1';
          s.muted = static_cast<uint8_t>(s.muted ^ (1u << c));
          SetChannelMuted(c, (s.muted >> c) & 1);
          redraw = true;
          break;
        }
        // Shift with 1..4 on a US keyboard: that channel alone; the same key again gives every channel.
        case '!':
        case '@':
        case '#':
        case '$': {
          int c = keys[k] == '!' ? 0 : keys[k] == '@' ? 1 : keys[k] == '#' ? 2 : 3;
          uint8_t others = static_cast<uint8_t>(0x0F & ~(1u << c));
          s.muted = s.muted == others ? 0 : others;
          ApplyMutes(s);
          redraw = true;
          break;
        }
        case '0':
          s.muted = 0;
          ApplyMutes(s);
          redraw = true;
          break;
        case ',':
        case '<':
          seekBy -= static_cast<int64_t>(SeekStepNs);
          break;
        case '.':
        case '>':
          seekBy += static_cast<int64_t>(SeekStepNs);
          break;
        case 'l':
        case 'L':
          loopLimit = loopLimit == 0 ? passesBefore + st.loops + 1 : 0;
          length = lengthText();
          redraw = true;
          break;
        case 'h':
        case 'H':
        case '?':
          ShowKeys(s);
          redraw = true;
          break;
        case '+':
        case '=':
        case '-':
        case '_':
          s.gainDb += keys[k] == '+' || keys[k] == '=' ? GainStepDb : -GainStepDb;
          s.gainDb = s.gainDb < MinGainDb ? MinGainDb : s.gainDb > MaxGainDb ? MaxGainDb : s.gainDb;
          SoundSetOutputGain(LinearGain(s.gainDb));
          redraw = true;
          break;
        case 'q':
        case 'Q':
          end = SongEnd::Quit;
          leave = true;
          break;
        case 'n':
        case KeyUp:
          end = SongEnd::Next;
          leave = true;
          break;
        case 'p':
        case KeyDown:
          end = SongEnd::Previous;
          leave = true;
          break;
        default:
          break;
      }
    }
    if (leave) break;
    uint64_t songNs = songBaseNs + (now - songBaseAt);
    if (seekBy > 0) {
      seekUntil = now + static_cast<uint64_t>(seekBy);
      seeking = true;
      SkipAudio(true);
    } else if (seekBy < 0) {
      uint64_t back = std::min(songNs, static_cast<uint64_t>(-seekBy));
      uint64_t playedNs = playedBaseNs + (now - playedAt);
      int passes = passesBefore + st.loops;
      if (!ReplayTo(s, file, songNs - back)) {
        end = SongEnd::Failed;
        break;
      }
      now = MachineNowNs();
      st = ReadPlayerStatus();
      songNs = songBaseNs = songNs - back;
      songBaseAt = now;
      playedBaseNs = playedNs - std::min(playedNs, back);
      playedAt = now;
      passesBefore = passes - st.loops;
      lastLoops = st.loops;
      rebaseTo = -1;
      redraw = true;
    }
    if (s.paused && !seeking) {
      if (redraw)
        ShowStatus(s, StatusLine(s, st, songNs, length, LoopState(loopLimit, passesBefore + st.loops)));
      redraw = false;
      continue;
    }

    // A repeat of the song, or a jump the listener asked for, restarts the song's clock there.
    bool landed = rebaseTo >= 0 && st.position == rebaseTo && st.row == 0;
    if (st.loops != lastLoops || landed) {
      int64_t at = pass.positionStartNs[static_cast<size_t>(st.position) & 127];
      if (at >= 0) {
        songBaseNs = static_cast<uint64_t>(at);
        songBaseAt = now;
        songNs = songBaseNs;
      }
      lastLoops = st.loops;
      rebaseTo = -1;
    }
    if (loopLimit != 0 && passesBefore + st.loops >= loopLimit) break;
    uint64_t playedNs = playedBaseNs + (now - playedAt);
    uint64_t limitNs = secondsNs != 0 ? secondsNs : capped() ? NoReturnLimitNs : 0;
    if (limitNs != 0 && playedNs >= limitNs) {
      if (secondsNs == 0) {
        EndStatus(s);
        std::fprintf(stderr,
                     "zendel-modplay: %s does not come back to its start: stopped after %s "
                     "(--seconds sets the length, --loops 0 plays for ever)\n",
                     file.c_str(), Duration(NoReturnLimitNs, false).c_str());
      }
      break;
    }
    // Speakers: every row; a render: every position (it runs far faster than anyone reads).
    bool changed = st.position != shownPosition || (s.realTime && st.row != shownRow);
    if (!seeking && (changed || redraw)) {
      shownPosition = st.position;
      shownRow = st.row;
      redraw = false;
      ShowStatus(s, StatusLine(s, st, songNs, length, LoopState(loopLimit, passesBefore + st.loops)));
    }
    // Ends (and seeks) exactly on time; otherwise on to the next tick. The software devices interrupt
    // at every sample, so their progress is looked at once a millisecond; a render with no song end
    // to watch for (a length of time, or looping for ever) has nothing to look at in between.
    uint64_t stepNs = limitNs != 0 ? limitNs - playedNs : UINT64_MAX;
    if (seeking) stepNs = std::min(stepNs, seekUntil - now);
    if (stepNs <= RenderStepNs) {
      ChargeNs(stepNs);
    } else if (a.device == DeviceGus) {
      IdleUntilNextEvent();
    } else if (!s.realTime && loopLimit == 0) {
      ChargeNs(RenderStepNs);
    } else {
      DelayMs(1);
    }
  }
  if (seekUntil != 0) SkipAudio(false);
  if (!s.realTime) HeadlessRecordSound(false);
  s.renderedSeconds += static_cast<double>(MachineNowNs() - startNs) / 1e9;
  if (s.paused) {
    s.paused = false;
    HoldAudio(false);
  }
  StopPlayback();
  EndStatus(s);
  return end;
}

// Every file in turn; the exit code.
int PlayAll(Session& s, const std::vector<std::string>& files) {
  bool failed = false;
  size_t i = 0;
  while (i < files.size()) {
    SongEnd end = PlaySong(s, files[i]);
    switch (end) {
      case SongEnd::Signal:
        return ExitCodeAfterSignal(0);
      case SongEnd::NoDevice:
        return 1;
      case SongEnd::Quit:
        return failed ? 1 : 0;
      case SongEnd::Previous:
        i = i > 0 ? i - 1 : 0;
        break;
      case SongEnd::Failed:
        failed = true;
        ++i;
        break;
      default:
        ++i;
        break;
    }
    if (ShutdownSignal()) return ExitCodeAfterSignal(0);
  }
  return failed ? 1 : 0;
}

int RenderToWav(const Arguments& a, const std::vector<std::string>& files) {
  Session s;
  s.args = &a;
  s.status = !a.quiet && isatty(STDERR_FILENO);
  s.listing = a.wavPath == "-" ? stderr : stdout;
  s.gainDb = a.gainDb;
  HeadlessOptions options;
  options.wavPath = a.wavPath;
  options.wavOnRequest = true;
  // When no module loads, an existing WAV of that name stays as it was.
  options.discardOutputsOnFailure = true;
  uint16_t gus = 0;
  ConfigureDevices(a, gus, options.dacPort, options.sbBasePort);
  options.gusBasePort = gus;
  int code = 0;
  HeadlessResult r = RunHeadless(
      options,
      [&] {
        SoundSetOutputGain(LinearGain(a.gainDb));
        return code = PlayAll(s, files);
      },
      [] { return SyncTicks.Peek(); });
  std::string target = a.wavPath == "-" ? "standard output" : a.wavPath;
  if (!r.error.empty()) {
    std::fprintf(stderr, "zendel-modplay: %s\n",
                 a.wavPath == "-" ? "cannot write standard output" : r.error.c_str());
    return ShutdownSignal() ? ExitCodeAfterSignal(0) : 1;
  }
  if (!a.quiet && code != 1)
    std::fprintf(stderr, "rendered %.1f s to %s in %.2f s (%.0f times real time)\n", s.renderedSeconds,
                 target.c_str(), r.wallSeconds, r.wallSeconds > 0 ? s.renderedSeconds / r.wallSeconds : 0.0);
  return r.exitCode;
}

int PlayOnSpeakers(const Arguments& a, const std::vector<std::string>& files) {
#ifdef DEMO_HAVE_SDL
  SpeakerHostOptions options;
  ConfigureDevices(a, options.gusBasePort, options.dacPort, options.sbBasePort);
  std::string error;
  int code = RunSpeakerHost(
      options,
      [&] {
        Session s;
        s.args = &a;
        s.realTime = true;
        s.gainDb = a.gainDb;
        SoundSetOutputGain(LinearGain(a.gainDb));
        s.keys = TerminalEnterRaw(STDIN_FILENO);
        s.status = !a.quiet && isatty(STDERR_FILENO);
        if (s.keys && !a.quiet)
          std::fprintf(stderr,
                       "keys: space pause  ,/. seek  1-4 mute  !@#$ solo  l loop  q quit  h all keys\n");
        int played = PlayAll(s, files);
        TerminalRestore();
        return played;
      },
      error);
  if (code < 0) {
    std::fprintf(stderr, "zendel-modplay: %s; use -o FILE.wav to render instead\n", error.c_str());
    return 1;
  }
  return code;
#else
  (void)a;
  (void)files;
  std::fprintf(stderr,
               "zendel-modplay: built without SDL, so no speakers; use -o FILE.wav to render instead\n");
  return 1;
#endif
}

// For the speakers: every file read and checked on a machine of its own before the sound device opens,
// so a file the player cannot take is named for what it is, and a run with none opens no device.
std::vector<std::string> PlayableFiles(const Arguments& a, const std::vector<std::string>& files,
                                       bool& failed) {
  std::vector<std::string> playable;
  HeadlessOptions options;
  uint16_t gus = 0;
  ConfigureDevices(a, gus, options.dacPort, options.sbBasePort);
  options.gusBasePort = gus;
  RunHeadless(
      options,
      [&] {
        for (const std::string& file : files) {
          PlayerReset();
          // No card at the port is the device's problem, not the file's: the player says so itself.
          if (!SelectDevice(a.device, a.port)) {
            playable.push_back(file);
            continue;
          }
          LoadModule(file.c_str());
          if (std::string problem = PlayProblem(a); !problem.empty()) {
            std::fprintf(stderr, "zendel-modplay: %s: %s\n", file.c_str(), problem.c_str());
            failed = true;
          } else {
            playable.push_back(file);
          }
        }
        PlayerReset();
        return 0;
      },
      [] { return SyncTicks.Peek(); });
  return playable;
}

int ShowInfo(const Arguments& a, const std::vector<std::string>& files) {
  HeadlessOptions options;
  uint16_t gus = 0;
  ConfigureDevices(a, gus, options.dacPort, options.sbBasePort);
  options.gusBasePort = gus;
  HeadlessResult r = RunHeadless(
      options,
      [&] {
        int code = 0;
        for (size_t i = 0; i < files.size(); ++i) {
          PlayerReset();
          if (!SelectDevice(a.device, a.port)) {
            SayNoDevice(a);
            return 1;
          }
          if (!LoadModule(files[i].c_str())) {
            std::fprintf(stderr, "zendel-modplay: %s: %s\n", files[i].c_str(), LoadFailure().c_str());
            code = 1;
            continue;
          }
          if (i > 0) std::printf("\n");
          ShowModule(stdout, files[i], MeasureSongPass(a.device, PlaybackRateHz, ScanHorizonNs), nullptr);
        }
        return code;
      },
      [] { return SyncTicks.Peek(); });
  return r.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a closed stdout must not become the first output file.
  HoldStandardStreams("zendel-modplay");
  // getopt names the program in its messages as it was called: by its short name.
  if (const char* slash = std::strrchr(argv[0], '/')) argv[0] = const_cast<char*>(slash + 1);
  Arguments a;
  // A module player takes what trackers wrote: M!K! and 4CHN too, and names XM, S3M and IT files.
  LoaderRules.player = true;
  int parsed = ParseArguments(argc, argv, a);
  if (parsed) return parsed < 0 ? 0 : parsed;
  // Ctrl+C, SIGTERM and SIGHUP end the run through the normal shutdown: a WAV is complete up to there.
  InstallShutdownSignals({SIGINT, SIGTERM, SIGHUP});
  std::atexit(TerminalRestore);

  // Files the loader could not even open are named now, in the system's words, and left out.
  std::vector<std::string> files;
  bool missing = false;
  for (const std::string& f : a.files) {
    std::string problem = FileProblem(f);
    if (problem.empty()) {
      files.push_back(f);
    } else {
      std::fprintf(stderr, "zendel-modplay: %s: %s\n", f.c_str(), problem.c_str());
      missing = true;
    }
  }
  if (files.empty()) return 1;
  // The port first: the files are checked on a machine built with the device where it will be.
  if (int code = CheckDevicePort(a)) return code;
  if (!a.info && !a.output) files = PlayableFiles(a, files, missing);
  if (files.empty()) return 1;
  if (a.output)
    if (int code = CheckOutput(a, files)) return code;
  int code = a.info ? ShowInfo(a, files) : a.output ? RenderToWav(a, files) : PlayOnSpeakers(a, files);
  if (std::fflush(stdout) != 0 && code == 0) code = 1;
  if (ShutdownSignal()) return ExitCodeAfterSignal(code);
  return code == 0 && missing ? 1 : code;
}
