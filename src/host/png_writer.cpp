// PNG output of frames through libpng.
#include "host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <vector>

#include "host_face.h"

namespace {
// libpng writes through the output, so every short write is seen and kept; its own messages stay
// unprinted, the caller says what failed in one line.
void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<OutputFile*>(png_get_io_ptr(png));
  // png_error does not return: it calls OnError, which jumps back to the setjmp in WritePngTo. The
  // output already holds the write's errno by then.
  if (!OutputWrite(*out, data, length)) png_error(png, "write");
}
// Empty rather than null, since for null libpng installs its own flush, which takes the io pointer
// for a FILE*. OutputCommit does the flushing.
void FlushData(png_structp) {}
void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}
}  // namespace

bool WritePngTo(OutputFile& out, const uint8_t* rgb, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    OutputFail(out, ENOMEM);
    return false;
  }
  // Errors raised by the libpng calls below land here, so both structs are freed in one place.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    OutputFail(out, EIO);  // keeps the write's own reason when it was one
    return false;
  }
  png_set_write_fn(png, &out, WriteData, FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding: at width 320, row 2 starts at byte 1920.
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.error == 0;
}

bool WritePngRgb(const std::string& path, const uint8_t* rgb, int width, int height, std::string* error) {
  OutputFile out;
  // Commit runs only after a full encode; on failure the destructor discards the temporary file.
  if (OutputOpen(out, path) && WritePngTo(out, rgb, width, height) && OutputCommit(out)) return true;
  if (error) *error = OutputErrorText(out);
  return false;
}

void FrameToRgb(const Frame& frame, uint8_t* rgb) {
  uint8_t lut[256][3];
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) lut[i][c] = DacTo8Bit(frame.dac[i * 3 + c] & 63);
  // In other modes each pixel takes DAC entry 0, so the picture is one flat colour.
  bool graphics = frame.mode == 0x13;
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    uint8_t p = graphics ? frame.pixels[i] : 0;
    rgb[i * 3] = lut[p][0];
    rgb[i * 3 + 1] = lut[p][1];
    rgb[i * 3 + 2] = lut[p][2];
  }
}

bool WriteFramePng(const std::string& path, const Frame& frame, std::string* error) {
  // FrameToRgb writes three bytes per frame pixel, so these 192000 bytes hold at most 64000
  // pixels.
  std::vector<uint8_t> rgb(320 * 200 * 3);
  FrameToRgb(frame, rgb.data());
  return WritePngRgb(path, rgb.data(), 320, 200, error);
}
