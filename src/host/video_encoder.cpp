// The ffmpeg child of a video capture. Both pipes are non-blocking and pumped together with poll(), so
// ffmpeg waiting on one stream while we write the other can never deadlock; a dead child shows up as
// EPIPE (SIGPIPE is ignored by the capture program) and becomes one error naming the file.
#include "host/video_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#ifndef __EMSCRIPTEN__
#include <spawn.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/output_path.h"

extern char** environ;

namespace {

constexpr size_t FrameBytes = 320 * 200 * 3;
// How much may wait in memory before a write blocks. ffmpeg opens its inputs one after the other and
// reads the sound before it takes more picture, so the picture must be able to run well ahead of the
// next block of sound (4,096 samples, about 6.5 frames) without our side stalling.
constexpr size_t VideoBacklogBytes = 96 * FrameBytes;
// The sound may wait far longer: ffmpeg takes none while it reads ahead through picture that it drops
// (a still scene), and blocking on the sound then would stop the very picture it is waiting for.
constexpr size_t SoundBacklogBytes = 64u << 20;  // about 6 minutes of sound
// ffmpeg that takes nothing for this long is stuck (seen after a write error on a full disk: its
// reader of one stream waits for data while its other reader has stopped); a healthy one never
// pauses anywhere near it, even on a loaded machine.
constexpr auto StallLimit = std::chrono::seconds(15);
constexpr auto ExitGrace = std::chrono::seconds(5);

#ifndef __EMSCRIPTEN__
// Moves a descriptor to 10 or above, close-on-exec, so the child's dup2 onto 0 and 3 never collides.
int HighFd(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return high;
}

bool MakePipe(int& readEnd, int& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd = HighFd(fds[0]);
  writeEnd = HighFd(fds[1]);
  if (readEnd < 0 || writeEnd < 0) return false;
  fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
  fcntl(writeEnd, F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups per frame; a smaller pipe works too
#endif
  return true;
}

// Whether the ffmpeg on the path has the zscale filter (asked once; an ffmpeg built without zimg
// lacks it). No answer counts as no: the capture then uses the scale filter.
bool FfmpegHasZscale() {
  static const bool has = [] {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>("ffmpeg"), const_cast<char*>("-hide_banner"),
                    const_cast<char*>("-filters"), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; rc == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (rc == 0) waitpid(pid, nullptr, 0);
    return text.find(" zscale ") != std::string::npos;
  }();
  return has;
}
#endif

}  // namespace

bool VideoFormatKnown(const std::string& path) {
  std::string ext = PathExtension(path);
  return ext == "mkv" || ext == "mp4";
}

std::vector<std::string> FfmpegArguments(const VideoSettings& s, const std::string& outputFile,
                                         bool withZimg) {
  bool lossless = PathExtension(s.path) == "mkv";
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                // the picture exactly as the machine shows it, 70 frames a second
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", "320x200", "-framerate",
                                "70", "-thread_queue_size", "512", "-i", "pipe:0"};
  if (s.withSound) {
    for (const char* arg : {"-f", "s16le", "-ar", "44100", "-ac", "2", "-thread_queue_size", "512", "-i",
                            "pipe:3", "-map", "0:v", "-map", "1:a"})
      a.push_back(arg);
  }
  if (lossless) {
    // Native 320x200 for archiving and editing, shown at 4:3: lossless H.264 in RGB (nothing of the
    // palette's colours is lost to YUV), a key frame every second for seeking; FLAC sound. It encodes
    // several times faster than FFV1 and comes out smaller, as the picture changes little between frames.
    for (const char* arg : {"-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", "-g", "70", "-pix_fmt",
                            "rgb24", "-aspect", "4:3"})
      a.push_back(arg);
    if (s.withSound) {
      a.push_back("-c:a");
      a.push_back("flac");
    }
    a.push_back("-f");
    a.push_back("matroska");
  } else {
    // Shareable: H.264 at 4:3 in square pixels. The colours become YUV at 320x200 (cheap); a frame
    // exactly like the one before is then dropped (the file keeps every frame's own time, so the
    // picture stays in step with the sound, and the encoder skips the 40% of the demo that holds
    // still); the scaling comes last. Exact gives every source pixel the same 5x6 block; the sharp
    // sizes pre-scale by whole numbers and smooth only the last step, so edges stay crisp.
    std::string filter =
        "scale=out_color_matrix=bt709:out_range=tv,format=yuv444p,mpdecimate=hi=0:lo=0:frac=0:max=0,";
    switch (s.scale) {
      case VideoScale::Exact:
        // zimg's point resize gives the frames swscale's neighbor does, in three quarters of the time:
        // the filters run on ffmpeg's one main thread, ahead of the encoder's threads.
        filter += withZimg ? "zscale=w=1600:h=1200:filter=point" : "scale=1600:1200:flags=neighbor";
        break;
      case VideoScale::Sharp:
        filter += "scale=1280:1000:flags=neighbor,scale=1440:1080:flags=bilinear";
        break;
      case VideoScale::Small:
        filter += "scale=960:600:flags=neighbor,scale=960:720:flags=bilinear";
        break;
    }
    filter += ",format=yuv420p";
    // Chosen by measurement over the whole demo: the fastest preset (superfast is 10% smaller for
    // 1.7x the CPU); no tuning (animation is 8% smaller for the same CPU but deblocks, which softens
    // the pixel edges; zerolatency's slice threads take 1.5x the CPU); 8 frame threads, where x264's
    // own 1.5 a core costs a third more CPU for nothing, the filters' one thread being the limit.
    // --crf trades size for quality. Frames keep their times (variable frame rate) since the still
    // ones were dropped.
    for (const char* arg :
         {"-vf", filter.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-threads", "8"})
      a.push_back(arg);
    a.push_back("-crf");
    a.push_back(std::to_string(s.crf));
    for (const char* arg : {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"})
      a.push_back(arg);
    if (s.withSound)
      for (const char* arg : {"-c:a", "aac", "-b:a", "192k"}) a.push_back(arg);
    for (const char* arg : {"-fps_mode", "vfr", "-movflags", "+faststart", "-f", "mp4"}) a.push_back(arg);
  }
  a.push_back(outputFile);
  return a;
}

FfmpegEncoder::~FfmpegEncoder() {
  if (pid_ >= 0) Abandon();
}

bool FfmpegEncoder::Open(const VideoSettings& settings) {
  settings_ = settings;
#ifdef __EMSCRIPTEN__
  error_ = "cannot write " + settings.path + ": a WebAssembly build cannot start ffmpeg";
  return false;
#else
  // The container is named on the command line, so the file ffmpeg writes needs no extension.
  if (!OutputReservePath(out_, settings.path)) {
    error_ = OutputErrorText(out_);
    return false;
  }
  int videoRead = -1, soundRead = -1;
  if (!MakePipe(videoRead, videoFd_) || (settings.withSound && !MakePipe(soundRead, soundFd_))) {
    error_ = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  bool lossless = PathExtension(settings.path) == "mkv";
  std::vector<std::string> args = FfmpegArguments(
      settings, out_.childPath, !lossless && settings.scale == VideoScale::Exact && FfmpegHasZscale());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, videoRead, 0);
  if (soundRead >= 0) posix_spawn_file_actions_adddup2(&actions, soundRead, 3);
  if (out_.childFd >= 0) posix_spawn_file_actions_adddup2(&actions, out_.childFd, OutputChildFd);
  // ffmpeg gets the default SIGPIPE back (the capture ignores it).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawnp(&pid_, "ffmpeg", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(videoRead);
  if (soundRead >= 0) close(soundRead);
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot start ffmpeg for " + settings.path + ": " + std::strerror(rc) +
             (rc == ENOENT ? " (is ffmpeg installed?)" : "");
    Abandon();
    return false;
  }
  return true;
#endif
}

void FfmpegEncoder::Picture(const uint8_t* rgb) {
  if (failed_ || videoFd_ < 0) return;
  if (videoSent_ == video_.size()) {
    video_.clear();
    videoSent_ = 0;
  } else if (videoSent_ > VideoBacklogBytes) {
    video_.erase(video_.begin(), video_.begin() + static_cast<std::ptrdiff_t>(videoSent_));
    videoSent_ = 0;
  }
  video_.insert(video_.end(), rgb, rgb + FrameBytes);
  Pump(video_.size() - videoSent_ > VideoBacklogBytes, false);
}

void FfmpegEncoder::Sound(const int16_t* stereo, size_t frames) {
  if (failed_ || soundFd_ < 0) return;
  if (soundSent_ == sound_.size()) {
    sound_.clear();
    soundSent_ = 0;
  } else if (soundSent_ > SoundBacklogBytes) {
    sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(soundSent_));
    soundSent_ = 0;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(stereo);  // ffmpeg reads s16le: the host's order
  sound_.insert(sound_.end(), bytes, bytes + frames * 4);
  Pump(false, sound_.size() - soundSent_ > SoundBacklogBytes);
}

void FfmpegEncoder::Pump(bool drainVideo, bool drainSound, bool closeWhenSent) {
  struct Stream {
    int* fd;
    std::vector<uint8_t>* data;
    size_t* sent;
  } streams[2] = {{&videoFd_, &video_, &videoSent_}, {&soundFd_, &sound_, &soundSent_}};
  auto progress = std::chrono::steady_clock::now();
  for (;;) {
    for (Stream& s : streams) {
      while (*s.fd >= 0 && *s.sent < s.data->size()) {
        ssize_t w = write(*s.fd, s.data->data() + *s.sent, s.data->size() - *s.sent);
        if (w > 0) {
          *s.sent += static_cast<size_t>(w);
          progress = std::chrono::steady_clock::now();
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;
        } else {
          return Fail(errno == EPIPE ? "ffmpeg stopped early" : std::string("pipe: ") + std::strerror(errno));
        }
      }
      if (closeWhenSent && *s.fd >= 0 && *s.sent == s.data->size()) {
        close(*s.fd);
        *s.fd = -1;
      }
    }
    bool videoLeft = videoFd_ >= 0 && videoSent_ < video_.size();
    bool soundLeft = soundFd_ >= 0 && soundSent_ < sound_.size();
    if (!(drainVideo && videoLeft) && !(drainSound && soundLeft)) return;
    pollfd fds[2];
    nfds_t n = 0;
    if (videoLeft) fds[n++] = {videoFd_, POLLOUT, 0};
    if (soundLeft) fds[n++] = {soundFd_, POLLOUT, 0};
    if (poll(fds, n, 1000) < 0 && errno != EINTR) return Fail(std::string("poll: ") + std::strerror(errno));
    for (nfds_t i = 0; i < n; ++i)
      if (fds[i].revents & (POLLERR | POLLHUP)) return Fail("ffmpeg stopped early");
    if (std::chrono::steady_clock::now() - progress > StallLimit) return Fail("ffmpeg stopped taking input");
  }
}

void FfmpegEncoder::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  if (videoFd_ >= 0) close(videoFd_);
  if (soundFd_ >= 0) close(soundFd_);
  videoFd_ = soundFd_ = -1;
  int status = Reap(true);
  error_ = "ffmpeg failed on " + settings_.path + " (" + why +
           (status > 0 ? ", exit status " + std::to_string(status) : "") + ")";
  OutputDiscard(out_);
}

int FfmpegEncoder::Reap(bool bounded) {
  if (pid_ < 0) return -1;
  // With its pipes closed ffmpeg ends by itself. After a failure one that does not within the grace
  // time is killed; a finishing one may take its time (moving the index to the front of a .mp4).
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + ExitGrace;
  for (;;) {
    pid_t r = waitpid(pid_, &status, bounded ? WNOHANG : 0);
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (r == 0 && std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      bounded = false;  // now it ends at once
    } else if (r == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool FfmpegEncoder::Finish() {
  // Both streams drain together and each ends as soon as it is all sent: ffmpeg may need the end of
  // one before it takes the rest of the other (the picture's end before the last of the sound, when
  // the last seconds of a still picture are all dropped frames; the sound's end before more of the
  // picture, while it still probes the inputs of a capture shorter than its probe).
  if (!failed_) Pump(true, true, true);
  if (failed_) return false;
  int status = Reap(false);
  if (status != 0) {
    failed_ = true;
    error_ = "ffmpeg failed on " + settings_.path + " (exit status " + std::to_string(status) + ")";
    OutputDiscard(out_);
    return false;
  }
  if (!OutputCommit(out_)) {
    failed_ = true;
    error_ = OutputErrorText(out_);
    return false;
  }
  return true;
}

void FfmpegEncoder::Abandon() {
  if (videoFd_ >= 0) close(videoFd_);
  if (soundFd_ >= 0) close(soundFd_);
  videoFd_ = soundFd_ = -1;
  if (pid_ >= 0) kill(pid_, SIGTERM);
  Reap(true);
  OutputDiscard(out_);
}
