// frame_strip OUT.png COLUMNS FRAME.png...: zendel-capture's 320x200 frames side by side, COLUMNS to a
// row, on a dark ground with a small gap, for the README.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Loads the frames in argument order through one reused buffer, pastes each into an in-memory RGB
// sheet, and writes the PNG only after the last one has loaded, so a bad frame ends the run with
// no output.
constexpr int FrameW = 320, FrameH = 200, Gap = 4;

// On success rgb holds exactly 320 * 200 * 3 = 192000 bytes, which the row copy in main relies on.
bool ReadFrame(const char* path, std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  if (image.width != FrameW || image.height != FrameH) {
    // Only a finished read releases libpng's state by itself, so this early exit must free it.
    png_image_free(&image);
    std::fprintf(stderr, "frame_strip: %s is %ux%u, not 320x200\n", path, image.width, image.height);
    return false;
  }
  // Must precede the resize, because PNG_IMAGE_SIZE depends on the format.
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: frame_strip OUT.png COLUMNS FRAME.png...\n");
    return 2;
  }
  int columns = std::atoi(argv[2]);
  int count = argc - 3;
  if (columns < 1) {
    std::fprintf(stderr, "frame_strip: COLUMNS must be a positive number\n");
    return 2;
  }
  // Rounds up: 7 frames in 3 columns take (7 + 2) / 3 = 3 rows.
  int rows = (count + columns - 1) / columns;
  int cols = count < columns ? count : columns;
  int width = cols * FrameW + (cols + 1) * Gap, height = rows * FrameH + (rows + 1) * Gap;
  // The grey 24 stays visible in the gaps and in unfilled cells of the last row.
  std::vector<uint8_t> sheet(static_cast<size_t>(width) * height * 3, 24);
  std::vector<uint8_t> frame;
  for (int i = 0; i < count; ++i) {
    if (!ReadFrame(argv[3 + i], frame)) {
      std::fprintf(stderr, "frame_strip: cannot read %s\n", argv[3 + i]);
      return 1;
    }
    // With 3 columns, frame 4 lands at x0 = 4 + 324 = 328, y0 = 4 + 204 = 208.
    int x0 = Gap + (i % columns) * (FrameW + Gap), y0 = Gap + (i / columns) * (FrameH + Gap);
    for (int y = 0; y < FrameH; ++y)
      std::copy(frame.begin() + y * FrameW * 3, frame.begin() + (y + 1) * FrameW * 3,
                sheet.begin() + ((static_cast<size_t>(y0 + y) * width) + x0) * 3);
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(width);
  out.height = static_cast<png_uint_32>(height);
  out.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng the rows are tightly packed.
  if (!png_image_write_to_file(&out, argv[1], 0, sheet.data(), 0, nullptr)) {
    std::fprintf(stderr, "frame_strip: cannot write %s: %s\n", argv[1], out.message);
    return 1;
  }
  return 0;
}
