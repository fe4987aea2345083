// zendel: the program in a window, with sound, the machine run as headless and paced by the sound.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "driver/program_state.h"
#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "host/output_path.h"
#include "host/sdl_host.h"
#include "host/std_streams.h"
#include "host_face.h"
#include "player/player.h"

namespace {
// Used for every message and also put into argv[0], so what is printed does not depend on how the
// program was started.
constexpr const char* Name = "zendel";

// The program as the window runs it: its entry, its state reset and tick counter for seeking, and its
// running order for the seek bar.
WindowProgram DemoWindowProgram() {
  WindowProgram p;
  p.program.run = RunDemo;
  p.program.reset = ResetProgramState;
  p.program.ticks = [] { return SyncTicks.Peek(); };
  // The order needs at least one step: count - 1 further down would wrap round for an empty one.
  // If the last step begins at 400 s, the bar is 403 s long.
  const RunningOrder& order = TimelineRunningOrder();
  for (size_t i = 0; i < order.count; ++i)
    p.steps.push_back(
        {order.steps[i].name, order.steps[i].tick, order.steps[i].timeNs, order.steps[i].brief});
  // The bar ends a little after the last picture is up: it holds until Esc.
  p.totalNs = order.steps[order.count - 1].timeNs + 3 * NsPerSecond;
  return p;
}

// Printed for --help alone. A wrong command line gets its own message and UsageError's short
// pointer to this text. The options are listed here and in main's table, so a change to one needs
// the other.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: zendel [OPTION]...\n"
               "Runs the demo in a window with sound. It asks where the sound card sits, on\n"
               "the window's DOS screen and on the terminal (answer 2 for 220h and press Enter\n"
               "in either), writes its music to 1234.mod in the current folder and empties\n"
               "that file when it ends.\n"
               "\n"
               "  --fullscreen      start in fullscreen\n"
               "  --window WxH      the window's size (default 960x720, or its size last time)\n"
               "  --no-coprocessor  a machine without a numeric co-processor\n"
               "  --record-input FILE  write the answer and every key change, at its machine time,\n"
               "                    to FILE at exit (which zendel-capture can replay)\n"
               "  -q, --quiet       no notes of the window's own on stderr (errors are still shown)\n"
               "  --verbose         report audio underruns as they happen (a summary of them is\n"
               "                    always given at exit when there were any), the time from\n"
               "                    the answer to the first picture, and each seek's time\n"
               "  -h, --help        show this help and exit\n"
               "  -V, --version     show the version and exit\n"
               "\n"
               "Keys of the window (they never reach the demo):\n"
               "  Space, Pause      pause and go on\n"
               "  Left, Right       seek 5 seconds back or on\n"
               "  Page Up, Page Down  the previous or next part of the demo\n"
               "  Home              from the start (the answer is kept)\n"
               "  M                 mute and unmute\n"
               "  + and -           volume up and down (also = and the keypad's + and -)\n"
               "  F1 or ?           show and hide these keys over the picture\n"
               "  F10               sharp 4:3 scaling or integer rows (each source row the same\n"
               "                    whole number of screen rows, still 4:3)\n"
               "  F11, Alt+Enter    fullscreen\n"
               "  Ctrl+F5           save the picture as zendel-shot-NNN.png here\n"
               "  Ctrl+C            end the demo through its normal shutdown\n"
               "Esc and every other key reach the demo: Esc cuts the current part short and,\n"
               "after the end picture, ends it. Moving the mouse shows the control strip\n"
               "(play/pause, the seek bar with the demo's parts, time, mute, volume): click to\n"
               "seek, drag the volume.\n"
               "Closing the window, SIGINT, SIGTERM and SIGHUP end the demo through its normal\n"
               "shutdown.\n"
               "\n"
               "The window's size and place, scaling, volume, mute and fullscreen are kept in\n"
               "$XDG_CONFIG_HOME/zendel/window.conf (~/.config/zendel/window.conf).\n"
               "\n"
               "Exit status: 0 after a normal run, 1 without a display or when a screenshot or the\n"
               "input log could not be written, 2 for a wrong command line, 128 + the signal (130,\n"
               "143, 129) after one of those signals.\n"
               "\n"
               "The card sits at the port ULTRASND names (port,dma,dma,irq,irq), else at 220h.\n"
               "Without a display the demo says so and exits: zendel-capture runs it headless.\n");
}

}  // namespace

// Options are read first, then the input log's path is checked, the card's port is looked up and
// the window is started. Help, version and every mistake return before a window exists.
int main(int argc, char** argv) {
  // Before any file is opened: a closed stdout must not become the first output file.
  HoldStandardStreams(Name);
  // getopt's messages then carry the short name, wherever the binary lives.
  argv[0] = const_cast<char*>(Name);
  SdlHostOptions options;
  // Options without a short letter start at 256, above any character, so they cannot clash with
  // 'q', 'h', 'V' or the '?' and ':' that getopt_long returns for mistakes.
  enum { OptFullscreen = 256, OptWindow, OptNoCoprocessor, OptVerbose, OptRecordInput };
  // An option that also has a short letter carries that letter as its value, so one case below
  // serves both -q and --quiet. The entry of nulls ends the table for getopt_long and for the
  // loops in ReportOptionError, which would otherwise run past it.
  static const option longOptions[] = {{"fullscreen", no_argument, nullptr, OptFullscreen},
                                       {"window", required_argument, nullptr, OptWindow},
                                       {"no-coprocessor", no_argument, nullptr, OptNoCoprocessor},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {"verbose", no_argument, nullptr, OptVerbose},
                                       {"record-input", required_argument, nullptr, OptRecordInput},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {nullptr, 0, nullptr, 0}};
  opterr = 0;  // its complaints are worded by OptionError, the same on every C library
  // The leading ':' makes getopt_long return ':' for a missing argument and '?' for other
  // mistakes. OptionError needs that difference to choose its wording.
  for (int c; (c = getopt_long(argc, argv, ":qhV", longOptions, nullptr)) != -1;) {
    switch (c) {
      case OptFullscreen:
        // Two fields are set: the wish itself, and the fact that it came from the command line.
        // The window's size is handled the same way with windowGiven.
        options.startFullscreen = true;
        options.fullscreenGiven = true;
        break;
      case OptVerbose:
        options.verbose = true;
        break;
      case OptWindow: {
        int w = 0, h = 0;
        // Catches anything after the height. "800x600" fills two fields and passes, "800x600p"
        // fills three and "800" just one, so both are refused. The limits are tested only when
        // both numbers were read.
        char tail = 0;
        if (std::sscanf(optarg, "%dx%d%c", &w, &h, &tail) != 2 || w < 320 || h < 240 || w > 16384 ||
            h > 16384) {
          std::fprintf(stderr, "%s: --window wants WIDTHxHEIGHT of at least 320x240, not '%s'\n", Name,
                       optarg);
          return UsageError(Name);
        }
        // Stored only after both numbers have passed, so a refused size leaves the options
        // untouched.
        options.windowW = w;
        options.windowH = h;
        options.windowGiven = true;
        break;
      }
      case OptNoCoprocessor:
        options.coprocessor = false;
        break;
      case OptRecordInput:
        // Only remembered here. The path is checked once the whole command line has been accepted.
        options.recordInputPath = optarg;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'h':
        // Ends the program on the spot: options before this one have been checked, those after it
        // are not looked at.
        Usage(stdout);
        return 0;
      case 'V':
        return PrintVersion(Name);
      default:
        // Reached for '?' and ':' alike. OptionError reads argv and getopt's own variables, so it
        // must be called before getopt_long runs again.
        return OptionError(Name, c, argv, longOptions);
    }
  }
  // StrayArgument prints which word was unexpected and UsageError adds the pointer to --help,
  // giving status 2.
  if (StrayArgument(argc, argv, optind, Name)) return UsageError(Name);
  // Checked before the demo starts: a run is never lost to an unwritable log at its end.
  if (!options.recordInputPath.empty()) {
    // An empty text means the path is usable. The command line itself was well formed, so a
    // problem gives 1, as the help says of an input log that cannot be written, and not 2.
    if (std::string problem = CheckOutputPath(options.recordInputPath); !problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", Name, problem.c_str());
      return 1;
    }
  }
  // The card sits where ULTRASND says, as DOS programs expect; 220h otherwise.
  options.gusBasePort = GusBasePortFromEnvironment();
  // The program's description is built here, after every early return. The host's result becomes
  // the exit status.
  return RunSdlHost(options, DemoWindowProgram());
}
