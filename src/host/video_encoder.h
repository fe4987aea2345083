// Video capture through an ffmpeg child: the picture on its standard input, the sound on a second pipe.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/output_file.h"

// Where a capture's picture and sound go, one call per 1/70 s frame and per block of samples, both in
// machine-time order from time 0. Tests plug in their own to see exactly what a file would receive.
struct VideoSink {
  virtual ~VideoSink() = default;
  virtual void Picture(const uint8_t* rgb320x200) = 0;
  virtual void Sound(const int16_t* stereo, size_t frames) = 0;
  // True once the sink can take nothing more (the encoder died, the disk filled up).
  virtual bool Failed() const = 0;
};

enum class VideoScale : uint8_t {
  Exact,  // 1600x1200: every source pixel 5x6, the 4:3 picture with no filtering
  Sharp,  // 1440x1080: whole-number pre-scale, then smoothed to the 4:3 size
  Small,  // 960x720, the same way
};

struct VideoSettings {
  std::string path;  // .mkv: lossless 320x200 and FLAC; .mp4: H.264 and AAC
  bool withSound = true;
  VideoScale scale = VideoScale::Exact;
  int crf = 18;  // H.264 quality: 0 lossless .. 51 worst
};

// The containers --video accepts, by extension.
bool VideoFormatKnown(const std::string& path);
// ffmpeg's arguments for a capture written to outputFile (argv[0] included). withZimg: the ffmpeg has
// the zscale filter (Debian's does), which does the exact upscale faster than scale; both give the same
// frames.
std::vector<std::string> FfmpegArguments(const VideoSettings& settings, const std::string& outputFile,
                                         bool withZimg = true);

class FfmpegEncoder : public VideoSink {
 public:
  FfmpegEncoder() = default;
  FfmpegEncoder(const FfmpegEncoder&) = delete;
  FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;
  ~FfmpegEncoder() override;
  // Starts ffmpeg writing to a temporary file beside settings.path; false (and error()) when it cannot.
  bool Open(const VideoSettings& settings);
  void Picture(const uint8_t* rgb320x200) override;
  void Sound(const int16_t* stereo, size_t frames) override;
  bool Failed() const override { return failed_; }
  // Ends the streams, waits for ffmpeg and puts the file in place; false (and error()) on failure.
  // Without a successful Finish the temporary file is removed and the target left as it was.
  bool Finish();
  // Stops ffmpeg and removes the temporary file (a run that is being abandoned).
  void Abandon();
  const std::string& error() const { return error_; }

 private:
  // Writes what the pipes take; waits until the streams asked to drain are all sent (closeWhenSent:
  // and ends each one that is).
  void Pump(bool drainVideo, bool drainSound, bool closeWhenSent = false);
  void Fail(const std::string& why);
  int Reap(bool bounded);  // waits for the child (bounded: kills it after a grace time); its exit status

  VideoSettings settings_;
  OutputFile out_;  // the file ffmpeg writes, put in place by Finish
  pid_t pid_ = -1;
  int videoFd_ = -1;
  int soundFd_ = -1;
  std::vector<uint8_t> video_;  // bytes not yet taken by ffmpeg
  size_t videoSent_ = 0;
  std::vector<uint8_t> sound_;
  size_t soundSent_ = 0;
  bool failed_ = false;
  std::string error_;
};
