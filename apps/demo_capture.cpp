// demo-capture: the demo on the deterministic headless clock, with scripted input and capture.
#include <getopt.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "host/headless_host.h"
#include "player/player.h"

namespace {
// The answer is the default for the progress display. --progress can turn the display on, and no
// option of this program turns it off.
bool StderrIsTerminal() {
#ifdef __EMSCRIPTEN__
  // Under node the C library cannot tell a terminal from a pipe; node can.
  return EM_ASM_INT({ return process.stderr.isTTY ? 1 : 0; }) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}
// Null unless --trace was given. main opens it before it sets TimelineStepHook and closes it after
// RunHeadless has returned.
std::FILE* TraceFile = nullptr;

// Called through TimelineStepHook as a step starts. The time is the machine's, in nanoseconds,
// divided by 1e6 for milliseconds: 2,500,000 ns is written as 2.500.
void TraceStep(int step) {
  if (TraceFile)
    std::fprintf(TraceFile, "step %d tick %d ms %.3f\n", step, SyncTicks.Peek(), MachineNowNs() / 1e6);
}

void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: demo-capture [options]\n"
      "  --answer TEXT         what is typed at the port prompt (default 2)\n"
      "  --esc TICK[-TICK]     Esc down at the first tick, up at the second; repeatable\n"
      "  --frame TICK:FILE.png the picture shown once SyncTicks reaches TICK ('end': the last); repeatable\n"
      "  --stop-at TICK        end the run there\n"
      "  --time HH:MM:SS.hh    the time of day the program reads (default 00:00:00.00)\n"
      "  --wav FILE            the sound, 44,100 Hz stereo\n"
      "  --video FILE          the picture at 70 frames per second, through ffmpeg\n"
      "  --trace FILE          the start tick of every timeline step\n"
      "  --progress            show progress on stderr (the default on a terminal)\n"
      "  --no-coprocessor      a machine without a numeric co-processor\n");
}
}  // namespace

// Options are gathered first, then the trace is opened, then the run starts. A wrong command line
// or a trace file that cannot be opened gives 2 before the machine runs.
int main(int argc, char** argv) {
  HeadlessOptions options;
  // Long runs show where they are when someone is watching.
  options.progress = StderrIsTerminal();
  // Kept apart from options because the trace is written here, through the hook, and not by the
  // host.
  std::string tracePath;
  // The letters are just codes for the switch below. The option string given to getopt_long is
  // empty, so -a or -h on the command line is refused.
  static const option longOptions[] = {
      {"answer", required_argument, nullptr, 'a'}, {"esc", required_argument, nullptr, 'e'},
      {"frame", required_argument, nullptr, 'f'},  {"stop-at", required_argument, nullptr, 's'},
      {"time", required_argument, nullptr, 't'},   {"wav", required_argument, nullptr, 'w'},
      {"video", required_argument, nullptr, 'v'},  {"trace", required_argument, nullptr, 'r'},
      {"progress", no_argument, nullptr, 'p'},     {"no-coprocessor", no_argument, nullptr, 'n'},
      {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 'a':
        options.answer = optarg;
        break;
      case 'e': {
        EscSpan span;
        if (!ParseEscSpan(optarg, span)) {
          std::fprintf(stderr, "demo-capture: --esc wants TICK or TICK-TICK, not '%s'\n", optarg);
          return 2;
        }
        options.esc.push_back(span);
        break;
      }
      case 'f': {
        FrameRequest request;
        if (!ParseFrameRequest(optarg, request)) {
          std::fprintf(stderr, "demo-capture: --frame wants TICK:FILE.png, not '%s'\n", optarg);
          return 2;
        }
        options.frames.push_back(request);
        break;
      }
      case 's': {
        // Refuses an empty text, trailing characters ("12x" leaves end at the x) and negative
        // numbers. 0x7FFFFFFF is the largest int32_t, so the cast below keeps the value.
        char* end = nullptr;
        long v = std::strtol(optarg, &end, 10);
        if (!*optarg || *end || v < 0 || v > 0x7FFFFFFF) {
          std::fprintf(stderr, "demo-capture: --stop-at wants a tick count, not '%s'\n", optarg);
          return 2;
        }
        options.stopAtTick = static_cast<int32_t>(v);
        break;
      }
      case 't':
        if (!ParseDosTime(optarg, options.time)) {
          std::fprintf(stderr, "demo-capture: --time wants HH:MM:SS.hh, not '%s'\n", optarg);
          return 2;
        }
        break;
      case 'w':
        options.wavPath = optarg;
        break;
      case 'v':
        options.videoPath = optarg;
        break;
      case 'r':
        tracePath = optarg;
        break;
      case 'p':
        options.progress = true;
        break;
      case 'n':
        options.coprocessor = false;
        break;
      case 'h':
        Usage(stdout);
        return 0;
      default:
        Usage(stderr);
        return 2;
    }
  }
  // The program takes no file names, so a word left after the options is a mistake.
  if (optind < argc) {
    Usage(stderr);
    return 2;
  }
  // Opening with "w" empties an existing file, so it waits until the whole command line has been
  // accepted. Without --trace the hook is left as it was.
  if (!tracePath.empty()) {
    TraceFile = std::fopen(tracePath.c_str(), "w");
    if (!TraceFile) {
      std::fprintf(stderr, "demo-capture: cannot write %s\n", tracePath.c_str());
      return 2;
    }
    TimelineStepHook = TraceStep;
  }
  // Returns when the run is over. The lambda gives the host the program's tick counter, the one
  // TraceStep also reports.
  HeadlessResult r = RunHeadless(options, RunDemo, [] { return SyncTicks.Peek(); });
  // Closes the list of steps with the end of the run, in the same units: seconds times 1e3 are
  // milliseconds.
  if (TraceFile) {
    std::fprintf(TraceFile, "end tick %d ms %.3f%s\n", r.ticks, r.machineSeconds * 1e3,
                 r.stopped ? " stopped" : "");
    std::fclose(TraceFile);
  }
  // Printed for a failed run too. The real-time factor is machine time over wall time: 120 s run
  // in 4 s gives 30.0, and a wall time of 0 gives 0.0 instead of a division by zero.
  std::fprintf(stderr, "ticks %d, frames %llu, machine %.2f s, wall %.2f s, real-time factor %.1f\n", r.ticks,
               static_cast<unsigned long long>(r.frames), r.machineSeconds, r.wallSeconds,
               r.wallSeconds > 0 ? r.machineSeconds / r.wallSeconds : 0.0);
  // An error whose exit code is 0 still ends with 1, so a calling script sees the failure.
  if (!r.error.empty()) {
    std::fprintf(stderr, "demo-capture: %s\n", r.error.c_str());
    return r.exitCode ? r.exitCode : 1;
  }
  return r.exitCode;
}
