// Headless host: runs a program on the deterministic clock with scripted input and captures it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/input_log.h"
#include "host/seek.h"
#include "host/video_encoder.h"
#include "host_face.h"

struct EscSpan {
  int32_t downTick = 0;
  int32_t upTick = -1;  // -1: held to the end
};
struct FrameRequest {
  int32_t tick = 0;  // -1: the last frame of the run
  std::string path;
};
struct HeadlessOptions {
  std::string answer = "2";
  std::vector<EscSpan> esc;
  // Keys replayed from an input log: each posted at the first foreground tick whose machine time is
  // not earlier than its own (the tick a live host posted it at). Until the last of them is posted,
  // atEnd's Esc waits.
  std::vector<InputKey> keys;
  std::vector<FrameRequest> frames;
  int32_t stopAtTick = -1;
  DosTime time{};
  std::string wavPath;
  // The WAV takes the sound only while the program asks for it (HeadlessRecordSound); otherwise all of it.
  bool wavOnRequest = false;
  VideoSettings video;  // video.path empty: no video; encoded by an installed ffmpeg
  // Tests: takes the video's picture and sound instead of ffmpeg (video.path is then ignored).
  VideoSink* videoSink = nullptr;
  bool progress = false;
  // With atEnd set: once it first reads true (the program shows its last picture and waits for a
  // key), Esc goes down this much machine time later, so a capture without a script ends by itself.
  std::function<bool()> atEnd;
  uint64_t escAfterEndNs = 0;
  // Where the run is expected to end (for the progress line's percentage); -1: not known.
  int32_t expectedEndTick = -1;
  // A program that ends with a non-zero code before any sound was recorded leaves no WAV, and one
  // already under that name stays.
  bool discardOutputsOnFailure = false;
  // The machine's sound devices: gusBasePort -1 takes ULTRASND (else 220h); 0 is none.
  int32_t gusBasePort = -1;
  uint16_t dacPort = 0;
  uint16_t sbBasePort = 0;
  bool coprocessor = true;  // false: a machine without one
  std::string dosRoot;      // where DOS files go ("": the working directory)
  // The stretch whose frames, sound and video are written: up to `from` the run goes as fast as it goes
  // with no output, and at `to` it stops. The WAV then holds exactly the sound frames a whole run's WAV
  // holds from from's tick to to's; the video starts with the first picture from there on.
  SeekTarget from = SeekTarget::Start();
  SeekTarget to = SeekTarget::Never();
};
struct HeadlessResult {
  int exitCode = 0;
  bool stopped = false;  // ended by the stop tick
  int32_t ticks = 0;
  uint64_t frames = 0;
  double machineSeconds = 0;
  double wallSeconds = 0;
  std::string error;            // set when a capture file could not be written (the run then ends early)
  bool started = false;         // false: an output could not be set up and the program never ran
  bool consoleMidLine = false;  // the console's last text did not end with a line break
  // The GUS port ULTRASND names belongs to another device: the machine has no card (as a PC where none
  // answers there), and this says why.
  std::string note;
  // A port the options named belongs to another device: error says which, and nothing ran.
  bool portTaken = false;
  // With a stretch: where it began and where it ended (began false: the run ended before `from`;
  // ended false: before `to`).
  bool began = false, ended = false;
  SeekPoint from, to;
};

// Parses "TICK" or "TICK-TICK"; "TICK:FILE"; false when malformed.
bool ParseEscSpan(const std::string& text, EscSpan& out);
bool ParseFrameRequest(const std::string& text, FrameRequest& out);

// For a program run with wavOnRequest: the WAV takes the sound from the current machine time on (or
// stops taking it). A player leaves out what is not music, such as loading the samples onto the card.
void HeadlessRecordSound(bool on);
// Whether the current point of the run lies in the stretch being written (always, without one).
bool HeadlessInStretch();

// Checks every output the options name (WAV, video, frames) before a run: "" or one message.
std::string CheckHeadlessOutputs(const HeadlessOptions& options);

// Runs program() on a fresh headless machine, after checking its outputs. tickProbe reads the program's
// tick counter (the host knows nothing else of the program).
HeadlessResult RunHeadless(const HeadlessOptions& options, const std::function<int()>& program,
                           const std::function<int32_t()>& tickProbe);
