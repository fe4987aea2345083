// zendel-capture: the demo on the deterministic headless clock, with scripted input and capture.
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "driver/run_demo.h"
#include "driver/timeline.h"
#include "host/headless_host.h"
#include "host/input_log.h"
#include "host/output_file.h"
#include "host/output_path.h"
#include "host/shutdown_signals.h"
#include "host/std_streams.h"
#include "host_face.h"
#include "player/module.h"
#include "player/player.h"

namespace {
// Starts the messages on stderr and replaces argv[0], so they read the same wherever the program
// is installed.
constexpr const char* Name = "zendel-capture";

// Without a script the run ends this long after the end picture is up (its last step, the wait for Esc).
constexpr uint64_t EscAfterEndNs = 3 * NsPerSecond;
// Must stay above UnscriptedEndTick: both are set before main, in the order they are written, and
// the second reads the first. endStep counts from 1, hence the - 1 there. An end step at tick
// 10,000 gives 10,000 + 3 * 60 = 10,180.
const RunningOrder& Order = TimelineRunningOrder();
// Where that step starts in a run without Esc, plus those 3 s at 60 ticks a second: the progress line's end.
const int32_t UnscriptedEndTick =
    Order.steps[Order.endStep - 1].tick + static_cast<int32_t>(EscAfterEndNs * 60 / NsPerSecond);

// Gives the default for the progress display. --progress can switch it on where this says no, and
// --quiet overrules both.
bool StderrIsTerminal() {
#ifdef __EMSCRIPTEN__
  // Under node the C library cannot tell a terminal from a pipe; node can.
  return EM_ASM_INT({ return process.stderr.isTTY ? 1 : 0; }) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}
// Its file pointer tells whether a trace is wanted: TraceStep and the end of main both test it.
// main opens it before the run and commits it afterwards.
OutputFile Trace;

// Steps outside the --from and --to stretch are left out, as the other outputs leave out that part
// of the run.
void TraceStep(int step) {
  if (Trace.file && HeadlessInStretch())
    std::fprintf(Trace.file, "step %d tick %d ms %.3f\n", step, SyncTicks.Peek(), MachineNowNs() / 1e6);
}

// The program goes on silently when its music file cannot be written or no card answers at the port
// it was given, as it should; one line on stderr says why, as the window does. By the first step of
// the running order the program has written the file and looked for the card.
bool HintWanted = false;
// This default is replaced by main with the port in use before the first step can need it.
uint16_t HintCardPort = Gf1DefaultBasePort;

// Clears the flag first, so the hint is given at most once in a run. A music file that could not
// be written is reported ahead of a card that did not answer, and only one of the two is named.
void SilentRunHint() {
  HintWanted = false;
  const std::string& file = DosFirstWriteFailure();
  if (!file.empty()) {
    // getcwd gives null when the folder's path does not fit in the buffer or the folder is gone.
    // The message then falls back to general words.
    char cwd[4096];
    std::fprintf(stderr, "%s: %s could not be written in %s; running without music\n", Name, file.c_str(),
                 getcwd(cwd, sizeof cwd) ? cwd : "the current folder");
  } else if (!Gf1Running()) {
    std::fprintf(stderr, "%s: no sound card at the port answered (the card is at %Xh); running silently\n",
                 Name, HintCardPort);
  }
}

// TimelineStepHook holds a single function, so the hint and the trace share this one. The hint is
// settled at the first step, and later steps go straight to the trace.
void OnStep(int step) {
  if (HintWanted) SilentRunHint();
  TraceStep(step);
}

// The summary starts a line of its own where the console's text (the closing line has no line
// break) went to the same place and stopped inside a line.
bool StdoutIsStderr() {
  struct stat out {
  }, err{};
  // Two descriptors lead to the same place when device and inode both match, as after 2>&1. If
  // either cannot be examined the answer is no, and no line break is added.
  return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino;
}

// Some numbers in this text also live in the code: the 3 s are EscAfterEndNs, and the 0 to 51 of
// --crf is tested in main. Change them together.
void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: zendel-capture [OPTION]...\n"
      "Runs the demo on the deterministic headless clock, far faster than real time, with the answer\n"
      "and the keys scripted, and records its picture and sound.\n"
      "\n"
      "Without --esc or --stop-at the capture presses Esc by itself 3 s (machine time) after the end\n"
      "picture is up (with --replay: once the log's last key is given, if the program has not ended\n"
      "by then), so a bare 'zendel-capture --video demo.mp4' records the whole demo and ends.\n"
      "\n"
      "Script:\n"
      "  --answer TEXT         what is typed at the port prompt (default 2)\n"
      "  --esc TICK[-TICK]     Esc down when the tick counter reaches the first tick, up at the second;\n"
      "                        repeatable; --esc 0 holds it from the start\n"
      "  --replay FILE         the answer and every key change of an input log (zendel --record-input),\n"
      "                        each at its machine time; not with --answer or --esc\n"
      "  --stop-at TICK        end the run there (no shutdown: the machine simply stops)\n"
      "  --time HH:MM:SS.hh    the time of day the program reads (default 00:00:00.00)\n"
      "  --no-coprocessor      a machine without a numeric co-processor\n"
      "\n"
      "Outputs (every path is checked before the run starts):\n"
      "  --frame TICK:FILE.png the 320x200 picture shown once the counter reaches TICK ('end': the\n"
      "                        last picture of the run); repeatable\n"
      "  --wav FILE            the sound, 44,100 Hz 16-bit stereo\n"
      "  --video FILE          picture and sound at 70 frames a second, through an installed ffmpeg:\n"
      "                          FILE.mkv  lossless: the native 320x200 picture as H.264 4:4:4 in RGB\n"
      "                                    (lossless), shown at 4:3, FLAC sound; for archiving, editing\n"
      "                          FILE.mp4  H.264 and AAC at 4:3 for sharing; see --scale\n"
      "  --no-audio            a video without sound\n"
      "  --scale S             the .mp4's size: exact (default) 1600x1200, every source pixel a\n"
      "                        5x6 block, no filtering; sharp 1440x1080 and small 960x720, pre-scaled\n"
      "                        by whole numbers and then smoothed, so edges stay crisp\n"
      "  --crf N               the .mp4's quality, 0 (lossless) to 51 (worst), default 18\n"
      "  --trace FILE          the tick at which every step of the running order began\n"
      "\n"
      "Stretch (the outputs hold only this part of the run, byte for byte as a whole run's do):\n"
      "  --from POINT          from there on: the run gets there as fast as it goes, writing nothing\n"
      "  --to POINT            up to there, where the run stops\n"
      "                        A POINT is a tick (4255), a machine time (83.2s, 1:23.5, 500ms) or a\n"
      "                        step's name (greetings, 'noise tunnel'), which stands for the tick the\n"
      "                        step begins at in a run without keys; a time is reached at the first\n"
      "                        tick at or after it. The summary says where in a whole run's WAV and\n"
      "                        video the stretch lies (its first sound frame and picture)\n"
      "  --list-steps          print the running order's steps with the tick and time each begins at\n"
      "                        in a run without keys, and exit\n"
      "\n"
      "  --progress            show progress on stderr (the default on a terminal), with a percentage\n"
      "                        and the time left when the end is known\n"
      "  -q, --quiet           no progress and no closing summary (errors are still shown)\n"
      "  -h, --help            show this help and exit\n"
      "  -V, --version         show the version and exit\n"
      "\n"
      "The summary on stderr gives the run's ticks, frames, machine and wall seconds and the\n"
      "real-time factor. Ctrl+C (SIGINT), SIGTERM and SIGHUP end the run through the demo's own\n"
      "shutdown, every output still finished. Exit status: the program's own (0), 1 when an output\n"
      "could not be written, 2 for a usage error, 128 + the signal (130, 143, 129) after a signal.\n");
}

// No two outputs in one file, and none in the module file the program writes and reads.
std::string CheckSeparateOutputs(const HeadlessOptions& options, const std::string& tracePath) {
  // Outputs are listed with the option that asked for them, so a clash can be reported in the
  // user's own terms.
  std::vector<NamedFile> outputs;
  // An output that was not asked for has an empty path and is left out. Otherwise two unused
  // options would look like the same file.
  if (!options.wavPath.empty()) outputs.push_back({"--wav", options.wavPath});
  if (!options.video.path.empty()) outputs.push_back({"--video", options.video.path});
  if (!tracePath.empty()) outputs.push_back({"--trace", tracePath});
  // A negative tick stands for 'end', so that frame is labelled "--frame end" and one at 4255
  // "--frame 4255".
  for (const FrameRequest& f : options.frames)
    outputs.push_back({"--frame " + (f.tick < 0 ? std::string("end") : std::to_string(f.tick)), f.path});
  // The second list holds a file that no option names: the program writes its music there during
  // the run, so an output with that path would collide with it.
  return CheckSeparateFiles(outputs, {{"the module file the demo writes", ModuleFileName}});
}

// A module file that was written but could not be loaded back (another run emptied it between) also
// means a run without music; the hint at the first step cannot know it yet, so this says it at the end.
std::string SilentRunReason(int32_t ticks) {
  // An empty result means there is nothing to add. A run without ticks, a failed write and a
  // silent card are ruled out first, the last two because SilentRunHint deals with them. A loaded
  // module means the music was there.
  if (ticks <= 0 || !DosFirstWriteFailure().empty() || !Gf1Running() || Module.loaded) return "";
  return std::string(ModuleFileName) + " could not be loaded (" + LoadErrorText(Module.error) +
         "); running without music";
}

// Goes to stdout, as the requested result and not a message. The names in the last column can be
// given to --from and --to.
int ListSteps() {
  std::printf("step  tick  time       name\n");
  for (size_t i = 0; i < Order.count; ++i) {
    const RunningOrderStep& s = Order.steps[i];
    // FormatSeekTime's text is a temporary that lives until the printf call is complete, so
    // passing its c_str() directly is allowed.
    std::printf("%4d  %4d  %9s  %s\n", s.number, s.tick, FormatSeekTime(s.timeNs).c_str(), s.name);
  }
  return 0;
}

// What can be told about a stretch before the run: its ends in order, frames inside it.
std::string CheckStretch(const HeadlessOptions& o) {
  using Kind = SeekTarget::Kind;
  // Ends are compared only when both are ticks or both are times, since a tick and a time cannot
  // be put in order here. Equal ends are refused too: --from 100 --to 100 would hold nothing.
  if (o.to.kind == o.from.kind &&
      ((o.to.kind == Kind::Tick && o.to.tick <= o.from.tick) ||
       (o.to.kind == Kind::Time && o.to.timeNs <= o.from.timeNs)))
    return "--to must lie after --from";
  for (const FrameRequest& f : o.frames) {
    // The 'end' frame is the last picture of the run, wherever that falls, so it cannot lie
    // outside the stretch.
    if (f.tick < 0) continue;
    std::string frame = "--frame " + std::to_string(f.tick);
    // The start belongs to the stretch and the end does not. With --from 100 --to 200, frames 100
    // to 199 pass and 200 is refused. An end given as a time is not compared with frames here.
    if (o.from.kind == Kind::Tick && f.tick < o.from.tick) return frame + " lies before --from";
    if (o.to.kind == Kind::Tick && f.tick >= o.to.tick) return frame + " lies at or after --to";
  }
  return "";
}

}  // namespace

// Mistakes are sorted out in stages: single options, then combinations, then files. Only after
// that are the trace opened, the hook set and the machine run. What follows the run finishes the
// trace, reports, and picks the exit status.
int main(int argc, char** argv) {
  // Before any file is opened: a closed stdout must not become the first output file.
  HoldStandardStreams(Name);
  // getopt's messages then carry the short name, wherever the binary lives.
  argv[0] = const_cast<char*>(Name);
  // A dead ffmpeg shows up as a failed write on its pipe, reported with the file's name.
  signal(SIGPIPE, SIG_IGN);
  HeadlessOptions options;
  // Long runs show where they are when someone is watching.
  options.progress = StderrIsTerminal();
  // Applied after the loop, so -q wins over --progress whichever comes first.
  bool quiet = false;
  // True once --esc or --stop-at has been given, which means the user decides how the run ends.
  // --replay does not set it, so the automatic Esc stays available after a log's last key.
  bool scripted = false;
  // Values alone would not do for the first two: --crf 18 equals the default, yet it must still be
  // refused without an .mp4.
  bool scaleGiven = false, crfGiven = false, listSteps = false;
  // The answer has a default as well, so this flag is what tells a given --answer from none when
  // --replay is used.
  bool answerGiven = false;
  std::string replayPath;
  std::string tracePath;
  // Starts above the range of characters, which leaves the short letters and getopt's '?' and ':'
  // free of clashes.
  enum {
    OptAnswer = 256,
    OptEsc,
    OptFrame,
    OptStopAt,
    OptTime,
    OptWav,
    OptVideo,
    OptNoAudio,
    OptScale,
    OptCrf,
    OptTrace,
    OptProgress,
    OptNoCoprocessor,
    OptReplay,
    OptFrom,
    OptTo,
    OptListSteps
  };
  // Values have to differ from one another: the switch tells options apart by them, and
  // ReportOptionError uses them to find the name for its message.
  static const option longOptions[] = {{"answer", required_argument, nullptr, OptAnswer},
                                       {"esc", required_argument, nullptr, OptEsc},
                                       {"frame", required_argument, nullptr, OptFrame},
                                       {"stop-at", required_argument, nullptr, OptStopAt},
                                       {"time", required_argument, nullptr, OptTime},
                                       {"wav", required_argument, nullptr, OptWav},
                                       {"video", required_argument, nullptr, OptVideo},
                                       {"no-audio", no_argument, nullptr, OptNoAudio},
                                       {"scale", required_argument, nullptr, OptScale},
                                       {"crf", required_argument, nullptr, OptCrf},
                                       {"trace", required_argument, nullptr, OptTrace},
                                       {"progress", no_argument, nullptr, OptProgress},
                                       {"no-coprocessor", no_argument, nullptr, OptNoCoprocessor},
                                       {"replay", required_argument, nullptr, OptReplay},
                                       {"from", required_argument, nullptr, OptFrom},
                                       {"to", required_argument, nullptr, OptTo},
                                       {"list-steps", no_argument, nullptr, OptListSteps},
                                       {"quiet", no_argument, nullptr, 'q'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {nullptr, 0, nullptr, 0}};
  opterr = 0;  // its complaints are worded by OptionError, the same on every C library
  // With ':' at the front of the option string, a missing argument comes back as ':' and is worded
  // differently from an unknown option.
  for (int c; (c = getopt_long(argc, argv, ":qhV", longOptions, nullptr)) != -1;) {
    switch (c) {
      case OptAnswer:
        options.answer = optarg;
        answerGiven = true;
        break;
      case OptEsc: {
        // A span is added for each --esc, so the option can be repeated. A text that does not
        // parse ends the program before anything is stored.
        EscSpan span;
        if (!ParseEscSpan(optarg, span)) {
          std::fprintf(stderr, "%s: --esc wants TICK or TICK-TICK, not '%s'\n", Name, optarg);
          return UsageError(Name);
        }
        options.esc.push_back(span);
        scripted = true;
        break;
      }
      case OptFrame: {
        // The picture's tick and path are taken apart here. Whether the tick lies inside the
        // stretch is tested later, since --from and --to may still follow.
        FrameRequest request;
        if (!ParseFrameRequest(optarg, request)) {
          std::fprintf(stderr, "%s: --frame wants TICK:FILE.png, not '%s'\n", Name, optarg);
          return UsageError(Name);
        }
        options.frames.push_back(request);
        break;
      }
      case OptStopAt: {
        // end shows where the number stopped: "100t" leaves it at the t and is refused, as are an
        // empty text and a negative count. The upper limit is the largest int32_t, so the cast is
        // exact.
        char* end = nullptr;
        long v = std::strtol(optarg, &end, 10);
        if (!*optarg || *end || v < 0 || v > 0x7FFFFFFF) {
          std::fprintf(stderr, "%s: --stop-at wants a tick count, not '%s'\n", Name, optarg);
          return UsageError(Name);
        }
        options.stopAtTick = static_cast<int32_t>(v);
        scripted = true;
        break;
      }
      case OptTime:
        if (!ParseDosTime(optarg, options.time)) {
          std::fprintf(stderr, "%s: --time wants HH:MM:SS.hh, not '%s'\n", Name, optarg);
          return UsageError(Name);
        }
        break;
      case OptWav:
        options.wavPath = optarg;
        break;
      case OptVideo:
        // The container decides the encoding: any other name is a mistake on the command line.
        if (!PathExtension(optarg).empty() && !VideoFormatKnown(optarg)) {
          std::fprintf(stderr, "%s: --video wants a .mp4 or a .mkv file, not '%s'\n", Name, optarg);
          return UsageError(Name);
        }
        // A name without an extension also gets this far, and goes on to CheckHeadlessOutputs with
        // the other outputs.
        options.video.path = optarg;
        break;
      case OptNoAudio:
        options.video.withSound = false;
        break;
      case OptScale:
        // Set ahead of the value's own test, which makes no difference: an unknown size returns at
        // once.
        scaleGiven = true;
        if (!std::strcmp(optarg, "exact")) {
          options.video.scale = VideoScale::Exact;
        } else if (!std::strcmp(optarg, "sharp")) {
          options.video.scale = VideoScale::Sharp;
        } else if (!std::strcmp(optarg, "small")) {
          options.video.scale = VideoScale::Small;
        } else {
          std::fprintf(stderr, "%s: --scale wants exact, sharp or small, not '%s'\n", Name, optarg);
          return UsageError(Name);
        }
        break;
      case OptCrf: {
        // Parsed as strictly as a tick count, so "18.5" is refused at the dot and not cut down to
        // 18.
        char* end = nullptr;
        long v = std::strtol(optarg, &end, 10);
        if (!*optarg || *end || v < 0 || v > 51) {
          std::fprintf(stderr, "%s: --crf wants a number from 0 to 51, not '%s'\n", Name, optarg);
          return UsageError(Name);
        }
        options.video.crf = static_cast<int>(v);
        crfGiven = true;
        break;
      }
      case OptTrace:
        tracePath = optarg;
        break;
      case OptProgress:
        options.progress = true;
        break;
      case OptNoCoprocessor:
        options.coprocessor = false;
        break;
      case OptReplay:
        replayPath = optarg;
        break;
      case OptFrom:
      case OptTo:
        // Both options share this case, and c picks the field to fill. Order is passed along so
        // that a step's name can be turned into the tick it begins at.
        if (!ParseSeekTarget(optarg, Order, c == OptFrom ? options.from : options.to)) {
          std::fprintf(stderr, "%s: --%s wants a tick, a time (83.2s, 1:23.5) or a step's name, not '%s'\n",
                       Name, c == OptFrom ? "from" : "to", optarg);
          return UsageError(Name);
        }
        break;
      case OptListSteps:
        // Unlike --help this does not return at once, so the rest of the command line is still
        // checked before the list is printed.
        listSteps = true;
        break;
      case 'q':
        quiet = true;
        break;
      case 'h':
        Usage(stdout);
        return 0;
      case 'V':
        return PrintVersion(Name);
      default:
        return OptionError(Name, c, argv, longOptions);
    }
  }
  if (StrayArgument(argc, argv, optind, Name)) return UsageError(Name);
  // Waits for the end of the loop because --scale may come before --video. Without any --video the
  // path is empty, so --crf alone is refused here too.
  if ((scaleGiven || crfGiven) && PathExtension(options.video.path) != "mp4") {
    std::fprintf(stderr, "%s: --scale and --crf apply to a .mp4 video\n", Name);
    return UsageError(Name);
  }
  // A log brings its own answer and keys, and mixing them with others would leave unclear which
  // counts. --stop-at is not in conflict and may be combined with it.
  if (!replayPath.empty() && (answerGiven || !options.esc.empty())) {
    std::fprintf(stderr,
                 "%s: --replay gives the answer and the keys; it does not go with --answer or --esc\n", Name);
    return UsageError(Name);
  }
  if (!replayPath.empty()) {
    InputLog log;
    std::string error;
    // A log that cannot be read gives 1 and not 2: the command line was well formed, the file was
    // the problem.
    if (!ReadInputLog(replayPath, log, error)) {
      std::fprintf(stderr, "%s: %s\n", Name, error.c_str());
      return 1;
    }
    options.answer = log.answer;
    // Moved and not copied, as log is about to go out of scope.
    options.keys = std::move(log.keys);
  }
  if (listSteps) return ListSteps();
  // Needs both ends and the complete list of frames, so it cannot be done while options are still
  // being read.
  if (std::string why = CheckStretch(options); !why.empty()) {
    std::fprintf(stderr, "%s: %s\n", Name, why.c_str());
    return UsageError(Name);
  }
  // Comes after the loop and the terminal test, so it overrules both sources of the setting.
  if (quiet) options.progress = false;
  // Sets up the automatic end: once the running order has reached its end step, the host waits
  // EscAfterEndNs and presses Esc. A scripted run gets none of this, and no expected end for the
  // progress line either.
  if (!scripted) {
    options.atEnd = [] { return Timeline.currentStep >= Order.endStep; };
    options.escAfterEndNs = EscAfterEndNs;
    options.expectedEndTick = UnscriptedEndTick;
  }
  // Placed after the block above so that a tick given with --to replaces the unscripted end. An
  // end given as a time leaves the value as it is, because its tick is not known yet.
  if (options.to.kind == SeekTarget::Kind::Tick) options.expectedEndTick = options.to.tick;
  // Every output is checked before anything runs: a long capture never fails at its end.
  std::string problem = CheckHeadlessOutputs(options);
  // The checks form a chain in which the first problem found is the one reported. The trace has
  // its own check because the host does not know about that file.
  if (problem.empty() && !tracePath.empty()) problem = CheckOutputPath(tracePath);
  if (problem.empty()) problem = CheckSeparateOutputs(options, tracePath);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", Name, problem.c_str());
    return 1;
  }
  if (!tracePath.empty()) {
    // Opened only after every path has passed, and before the hook is set, so the first step
    // already finds it ready.
    if (!OutputOpen(Trace, tracePath)) {
      std::fprintf(stderr, "%s: %s\n", Name, OutputErrorText(Trace).c_str());
      return 1;
    }
  }
  // With --quiet the flag stays false, so OnStep does not print the hint.
  HintWanted = !quiet;
  // A negative port means none was chosen, and no option of this program sets one, so the
  // environment decides and the hint can name the port that was meant.
  HintCardPort =
      options.gusBasePort < 0 ? GusBasePortFromEnvironment() : static_cast<uint16_t>(options.gusBasePort);
  // Set even without --trace, since the hint needs the first step too. TraceStep does nothing when
  // no file is open.
  TimelineStepHook = OnStep;
  // Done right before the run: until here a signal simply ends the process, and from here on it
  // goes through the demo's shutdown so that the outputs can be finished.
  InstallShutdownSignals({SIGINT, SIGTERM, SIGHUP});
  HeadlessResult r = RunHeadless(options, RunDemo, [] { return SyncTicks.Peek(); });
  // The end line is written whether or not the run ended inside the stretch, and it has to precede
  // the commit, which finishes the file.
  if (Trace.file) {
    std::fprintf(Trace.file, "end tick %d ms %.3f%s\n", r.ticks, r.machineSeconds * 1e3,
                 r.stopped ? " stopped" : "");
    // OutputCommit comes first in the test, so the trace is committed even after a failed run. Its
    // own error is kept only when there is no earlier one to hide.
    if (!OutputCommit(Trace) && r.error.empty()) r.error = OutputErrorText(Trace);
  }
  // Asked only when the run started and the host left no note of its own, so a run gets one
  // explanation at most from these two.
  std::string silent = r.started && r.note.empty() ? SilentRunReason(r.ticks) : std::string();
  // Covers the notes and the closing summary. When neither will be printed, no line break is added
  // after the console's text.
  bool saying = !r.note.empty() || !silent.empty() || (r.started && !quiet);
  if (r.started && saying && r.consoleMidLine && StdoutIsStderr()) {
    // The closing line has no line break of its own: what the host says starts on a line of its own.
    std::fflush(stdout);
    // stdout is buffered and stderr is not. Without the flush above, this break could come out
    // ahead of the text it is meant to end.
    std::fputc('\n', stderr);
  }
  if (!r.note.empty()) std::fprintf(stderr, "%s: %s\n", Name, r.note.c_str());
  if (!silent.empty()) {
    std::fprintf(stderr, "%s: %s\n", Name, silent.c_str());
  }
  // The two ends are reported separately, because a run can reach --from and still finish before
  // it gets to --to.
  if (r.started && !quiet && r.began)
    std::fprintf(stderr, "stretch from tick %d (%.6f s, sound frame %llu, picture %llu)\n", r.from.tick,
                 r.from.timeNs / 1e9, static_cast<unsigned long long>(r.from.sample),
                 static_cast<unsigned long long>(r.from.retrace));
  if (r.started && !quiet && r.ended)
    std::fprintf(stderr, "stretch to tick %d (%.6f s, sound frame %llu, picture %llu)\n", r.to.tick,
                 r.to.timeNs / 1e9, static_cast<unsigned long long>(r.to.sample),
                 static_cast<unsigned long long>(r.to.retrace));
  // Both times are shown because they are independent: the machine's is how long the demo ran by
  // its own clock, the wall's how long the user waited.
  if (r.started && !quiet)
    std::fprintf(stderr, "ticks %d, frames %llu, machine %.2f s, wall %.2f s, real-time factor %.1f\n",
                 r.ticks, static_cast<unsigned long long>(r.frames), r.machineSeconds, r.wallSeconds,
                 r.wallSeconds > 0 ? r.machineSeconds / r.wallSeconds : 0.0);
  // Printed even with --quiet. If the program itself ended with 0, the status becomes 1 so that an
  // output that failed is not taken for success.
  if (!r.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", Name, r.error.c_str());
    return r.exitCode ? r.exitCode : 1;
  }
  // Reached only without an error, so a failed output counts for more than a signal. After Ctrl+C,
  // signal 2, the status is 128 + 2 = 130.
  return ExitCodeAfterSignal(r.exitCode);
}
