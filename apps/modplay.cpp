// modplay: plays a four-channel MOD through the player on the virtual PC's GUS, DAC or Sound Blaster, to the
// speakers or a WAV.
#include <getopt.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/headless_host.h"
#ifdef DEMO_HAVE_SDL
#include "host/sdl_audio.h"
#endif
#include "host_face.h"
#include "player/module.h"
#include "player/player.h"
#include "player/player_control.h"
#include "player/tick_engine.h"

namespace {

// Filled by ParseArguments and only read afterwards. A 0 in seconds or port means "not given":
// Play replaces the first by its own limit, ParseArguments the second by the device's default.
struct Arguments {
  std::string file;
  std::string wavPath;
  double seconds = 0;  // 0: until the song has looped
  int loops = 1;
  uint16_t device = DeviceGus;
  uint16_t port = 0;  // 0: the device's usual port
};

// Whatever is neither of the first two is called a DAC, which holds because ParseArguments stores
// just the three device values.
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
  // "220h" becomes "220". The size test leaves a lone "h" whole, so ParseHexPort is not handed an
  // empty text.
  std::string_view digits(text);
  if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) digits.remove_suffix(1);
  return ParseHexPort(digits, port);
}

// The machine carries only the device that plays.
void ConfigureDevices(const Arguments& a, uint16_t& gus, uint16_t& dac, uint16_t& sb) {
  // A port of 0 leaves a device out. With --device sb at 220h the result is gus 0, dac 0, sb 220h.
  gus = a.device == DeviceGus ? a.port : 0;
  dac = a.device == DeviceDac ? a.port : 0;
  sb = a.device == DeviceSbDirect ? a.port : 0;
}

// Set by the signal handler and read by Play's loop. The handler is installed by PlayOnSpeakers
// alone, so a render to WAV keeps the system's own reaction to Ctrl+C.
std::atomic<bool> Interrupted{false};

// Just sets the flag, because printing or closing devices is not allowed inside a signal handler.
// Play sees it on its next pass and the normal shutdown follows.
void OnInterrupt(int) {
  Interrupted = true;
}

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: modplay FILE [-o OUT.wav] [--seconds N] [--loops N] [--device gus|dac|sb] [--port P]\n"
               "  -o, --output FILE  render to a 44,100 Hz stereo WAV instead of the speakers\n"
               "  --seconds N        stop after N seconds of music\n"
               "  --loops N          stop when the song has come round N times (default 1)\n"
               "  --device D         gus (default): the UltraSound's synthesizer; dac: an 8-bit DAC\n"
               "                     on one port; sb: a Sound Blaster in direct mode (both mixed\n"
               "                     in software at 44,100 samples a second)\n"
               "  --port P           the device's port in hexadecimal, e.g. 240 or 378\n"
               "Without --port: the GUS's from ULTRASND (port,dma,dma,irq,irq), the Sound Blaster's\n"
               "from BLASTER (A220 I7 D1), else 220h; the DAC at 378h.\n");
}

// Returns false once the mistake has been printed, and main turns that into exit status 2. Options
// may come in any order, so checks that depend on several of them wait until the loop is done.
bool ParseArguments(int argc, char** argv, Arguments& a) {
  static const option longOptions[] = {{"output", required_argument, nullptr, 'o'},
                                       {"seconds", required_argument, nullptr, 's'},
                                       {"loops", required_argument, nullptr, 'l'},
                                       {"device", required_argument, nullptr, 'd'},
                                       {"port", required_argument, nullptr, 'p'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "o:h", longOptions, nullptr)) != -1;) {
    char* end = nullptr;
    switch (c) {
      case 'o':
        a.wavPath = optarg;
        break;
      case 's':
        a.seconds = std::strtod(optarg, &end);
        // Written as !(x > 0) so that "nan", which strtod accepts, is refused as well. The upper
        // bound of one day also stops "inf" and keeps Play's conversion to nanoseconds well inside
        // 64 bits.
        if (!*optarg || *end || !(a.seconds > 0) || a.seconds > 86400) {
          std::fprintf(stderr, "modplay: --seconds wants a positive number, not '%s'\n", optarg);
          return false;
        }
        break;
      case 'l': {
        long v = std::strtol(optarg, &end, 10);
        // Play reads the loop count from the upper 16 bits of a signed 32-bit position, which
        // reach 32767, so a limit of 1000 can be met.
        if (!*optarg || *end || v < 1 || v > 1000) {
          std::fprintf(stderr, "modplay: --loops wants a count from 1 to 1000, not '%s'\n", optarg);
          return false;
        }
        a.loops = static_cast<int>(v);
        break;
      }
      case 'd':
        if (!std::strcmp(optarg, "gus")) {
          a.device = DeviceGus;
        } else if (!std::strcmp(optarg, "dac")) {
          a.device = DeviceDac;
        } else if (!std::strcmp(optarg, "sb")) {
          a.device = DeviceSbDirect;
        } else {
          std::fprintf(stderr, "modplay: --device wants gus, dac or sb, not '%s'\n", optarg);
          return false;
        }
        break;
      case 'p':
        if (!ParsePort(optarg, a.port)) {
          std::fprintf(stderr, "modplay: --port wants a hexadecimal port from 1 to FFFF, not '%s'\n", optarg);
          return false;
        }
        break;
      case 'h':
        Usage(stdout);
        // Leaves at once: returning false would give status 2, and returning true would go on to
        // play.
        std::exit(0);
      default:
        Usage(stderr);
        return false;
    }
  }
  // Exactly one word must remain, the module's file name. None or two both end in the usage text.
  if (optind + 1 != argc) {
    Usage(stderr);
    return false;
  }
  a.file = argv[optind];
  // Has to follow the loop: --device may come after --port or be absent, and the default depends
  // on the final device.
  if (a.port == 0) a.port = DefaultPort(a.device);
  return true;
}

// Reads the global Module, so it may be called only after LoadModule has succeeded, as Play does.
void ShowModule(const Arguments& a) {
  std::printf("device       %s at %Xh\n", DeviceName(a.device), a.port);
  std::printf("title        \"%s\"\n", Module.title);
  std::printf("song length  %u positions, %u patterns, %u sample slots\n", Module.songLength,
              Module.patternCount, Module.sampleCount);
  std::printf("samples      #   length  loop start  loop length  volume  finetune\n");
  for (int i = 0; i < Module.sampleCount; ++i) {
    const SampleInfo& s = Module.samples[static_cast<size_t>(i)];
    // Empty slots are left out but the numbers keep their gaps: if slot 2 is empty, the list goes
    // from 1 to 3.
    if (s.length == 0) continue;
    // Finetune is shown as the four-bit value a MOD file holds, so -1 appears as 15.
    std::printf("            %2d  %7u  %10u  %11u  %6u  %8d%s\n", i + 1, s.length, s.loopStart, s.loopLength,
                s.volume, s.finetune & 15, s.looped ? "  looped" : "");
  }
  // The table goes to stdout and the progress line to stderr. Flushing here keeps the table ahead
  // of the progress when both reach the same place.
  std::fflush(stdout);
}

// The player on the current machine: select, load, start, follow the song until done.
int Play(const Arguments& a, bool everyRow) {
  PlayerReset();
  // A failure here or in loading returns before StartPlayback, so StopPlayback is reached only
  // with a started player.
  if (!SelectDevice(a.device, a.port)) {
    std::fprintf(stderr, "modplay: no %s answers at port %Xh\n", DeviceName(a.device), a.port);
    return 1;
  }
  if (!LoadModule(a.file.c_str())) {
    std::fprintf(stderr, "modplay: %s: %s\n", a.file.c_str(), LoadErrorText(Module.error));
    return 1;
  }
  ShowModule(a);
  // The Sound Blaster's direct mode says 44,100 is above its rate; it plays all the same.
  StartPlayback(44100);
  // Taken after loading and starting, so --seconds counts music and not the time spent reading the
  // file.
  uint64_t startNs = MachineNowNs();
  // Without --seconds a song that never comes round still ends, after an hour.
  double limit = a.seconds > 0 ? a.seconds : 3600.0;
  // Seconds become machine nanoseconds: 2.5 s adds 2,500,000,000.
  uint64_t endNs = startNs + static_cast<uint64_t>(limit * 1e9);
  // No real position is -1, so the first pass through the loop prints its line even at position 0,
  // row 0.
  int32_t shown = -1;
  for (;;) {
    // The GUS ticks a few dozen times a second; the software devices interrupt
    // at every sample, so their progress is looked at once a millisecond.
    if (a.device == DeviceGus) {
      IdleUntilNextEvent();
    } else {
      DelayMs(1);
    }
    // Loaded once per pass, so that loop count, position and row belong to the same moment. They
    // are packed in one number: 0x00010305 is loop 1, position 3, row 5.
    int32_t at = PlayerPosition.Load();
    int loops = at >> 16, position = (at >> 8) & 0xFF, row = at & 0xFF;
    // Tested before printing. With the default of one loop, playing stops as soon as the song has
    // come round for the first time.
    if (loops >= a.loops || MachineNowNs() >= endNs || Interrupted) break;
    // Shifting by 8 drops the row. Going from 0x0305 to 0x0306 prints a line only with everyRow;
    // going to 0x0400 prints one in either case.
    if (at != shown && (everyRow || (at >> 8) != (shown >> 8))) {
      shown = at;
      // The carriage return writes over the previous line. Positions are shown from 1, and the
      // mask keeps the index within the 128 entries of a MOD's order table.
      std::fprintf(stderr, "\rposition %3d/%d  pattern %2d  row %2d  %6.1f s ", position + 1,
                   Module.songLength, Module.orderTable[static_cast<size_t>(position & 127)], row,
                   static_cast<double>(MachineNowNs() - startNs) / 1e9);
      std::fflush(stderr);
    }
  }
  // Leaves the line that was being overwritten, so later messages start on their own.
  std::fprintf(stderr, "\n");
  StopPlayback();
  return 0;
}

// Runs the same Play as the speakers do, but on the headless host's clock, so its waits cost
// machine time and not real time.
int RenderToWav(const Arguments& a) {
  HeadlessOptions options;
  options.wavPath = a.wavPath;
  // Goes through a local because options.gusBasePort also has room for a negative "not given". A 0
  // stored there means no card, which is different.
  uint16_t gus = 0;
  ConfigureDevices(a, gus, options.dacPort, options.sbBasePort);
  options.gusBasePort = gus;
  int code = 0;
  // Play's result is kept in code as well, so that the closing line below appears only after a
  // successful render. When Play fails it has already printed why.
  HeadlessResult r = RunHeadless(
      options, [&] { return code = Play(a, false); }, [] { return SyncTicks.Peek(); });
  if (!r.error.empty()) {
    std::fprintf(stderr, "modplay: %s\n", r.error.c_str());
    return 1;
  }
  if (code == 0)
    std::fprintf(stderr, "rendered %.1f s to %s in %.2f s (%.0f times real time)\n", r.machineSeconds,
                 a.wavPath.c_str(), r.wallSeconds,
                 r.wallSeconds > 0 ? r.machineSeconds / r.wallSeconds : 0.0);
  return r.exitCode;
}

// The machine exists before the audio device is opened, and sound starts only once both are ready.
// If opening fails, the machine is shut down again before returning.
int PlayOnSpeakers(const Arguments& a) {
#ifdef DEMO_HAVE_SDL
  std::string error;
  if (!SdlAudioInit(error)) {
    std::fprintf(stderr, "modplay: no sound device (%s); use -o FILE.wav to render instead\n", error.c_str());
    return 1;
  }
  MachineConfig config;
  config.mode = ClockMode::RealTime;
  ConfigureDevices(a, config.gusBasePort, config.dacPort, config.sbBasePort);
  MachineInit(config);
  if (!SdlAudioOpen(512, error)) {  // about 12 ms
    std::fprintf(stderr, "modplay: cannot open the sound device (%s); use -o FILE.wav to render instead\n",
                 error.c_str());
    MachineShutdown();
    SdlAudioClose();
    return 1;
  }
  // Installed once everything is open. Until then Ctrl+C ends the process at once, and from here
  // on it ends Play's loop so that the two closing calls are reached.
  signal(SIGINT, OnInterrupt);
  SdlAudioStart();
  int code = Play(a, true);
  SdlAudioClose();
  MachineShutdown();
  return code;
#else
  (void)a;
  std::fprintf(stderr, "modplay: built without SDL, so no speakers; use -o FILE.wav to render instead\n");
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  if (!ParseArguments(argc, argv, a)) return 2;
  // Without -o there is no WAV path, which is what selects the speakers.
  return a.wavPath.empty() ? PlayOnSpeakers(a) : RenderToWav(a);
}
