// gen_icon OUTDIR [ASSETDIR]: the desktop icon, zendel-N.png for N = 16, 32, 48, 64, 128 and 256, made
// from the demo's own art: the bright burst of picture E under the end picture's flame palette, on a
// transparent ground. Larger sizes keep the pixels sharp (whole-number enlargement), smaller ones are
// area averages in premultiplied alpha, so the edges neither fringe nor vanish.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef ART_ASSET_DIR
#define ART_ASSET_DIR "assets"
#endif

namespace {

constexpr int Source = 64;  // the square taken from the middle of the 80x64 burst
constexpr int MainSize = 41656, EndSize = 7648;
constexpr int PictureEOffset = 22968, PictureEWidth = 80, PictureEHeight = 64;
constexpr int EndPaletteOffset = 6880;

std::vector<uint8_t> Load(const std::string& path, size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != size) {
    std::fprintf(stderr, "gen_icon: %s: %zu bytes, expected %zu\n", path.c_str(), bytes.size(), size);
    std::exit(1);
  }
  return bytes;
}

// Premultiplied RGBA in 0..1.
struct Pixel {
  double r = 0, g = 0, b = 0, a = 0;
};
using Image = std::vector<Pixel>;

Image Burst(const std::vector<uint8_t>& main, const std::vector<uint8_t>& end) {
  Image img(Source * Source);
  const uint8_t* pic = main.data() + PictureEOffset;
  const uint8_t* pal = end.data() + EndPaletteOffset;
  int x0 = (PictureEWidth - Source) / 2;
  for (int y = 0; y < Source; ++y) {
    for (int x = 0; x < Source; ++x) {
      uint8_t i = pic[(y * PictureEHeight / Source) * PictureEWidth + x0 + x];
      double r = pal[i * 3] / 63.0, g = pal[i * 3 + 1] / 63.0, b = pal[i * 3 + 2] / 63.0;
      // The ground is the palette's near-black: its brightness becomes coverage, so the burst's glow
      // fades into whatever the icon sits on instead of standing in a black square.
      double a = std::fmin(1.0, std::fmax(r, std::fmax(g, b)) * 2.5);
      if (i == 0) a = 0;
      img[static_cast<size_t>(y * Source + x)] = {r * a, g * a, b * a, a};
    }
  }
  return img;
}

Image Resize(const Image& src, int size) {
  Image out(static_cast<size_t>(size * size));
  double scale = static_cast<double>(Source) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Pixel sum;
      if (size >= Source) {
        sum = src[static_cast<size_t>((y * Source / size) * Source + x * Source / size)];
      } else {
        // The source area under this pixel, each source pixel weighted by how much of it lies inside.
        double sx0 = x * scale, sx1 = (x + 1) * scale, sy0 = y * scale, sy1 = (y + 1) * scale;
        for (int sy = static_cast<int>(sy0); sy < static_cast<int>(std::ceil(sy1)); ++sy) {
          double wy = std::fmin(sy1, sy + 1.0) - std::fmax(sy0, static_cast<double>(sy));
          for (int sx = static_cast<int>(sx0); sx < static_cast<int>(std::ceil(sx1)); ++sx) {
            double w = wy * (std::fmin(sx1, sx + 1.0) - std::fmax(sx0, static_cast<double>(sx)));
            const Pixel& p = src[static_cast<size_t>(sy * Source + sx)];
            sum.r += p.r * w, sum.g += p.g * w, sum.b += p.b * w, sum.a += p.a * w;
          }
        }
        double area = scale * scale;
        sum.r /= area, sum.g /= area, sum.b /= area, sum.a /= area;
      }
      out[static_cast<size_t>(y * size + x)] = sum;
    }
  }
  return out;
}

uint8_t Byte(double v) {
  return static_cast<uint8_t>(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0));
}

bool WritePng(const std::string& path, const Image& img, int size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(size) * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Pixel& p = img[static_cast<size_t>(y * size + x)];
      // Stored straight (not premultiplied), as PNG wants.
      double a = p.a;
      row[static_cast<size_t>(x) * 4 + 0] = a > 0 ? Byte(p.r / a) : 0;
      row[static_cast<size_t>(x) * 4 + 1] = a > 0 ? Byte(p.g / a) : 0;
      row[static_cast<size_t>(x) * 4 + 2] = a > 0 ? Byte(p.b / a) : 0;
      row[static_cast<size_t>(x) * 4 + 3] = Byte(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: gen_icon OUTDIR [ASSETDIR]\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string dir = argc == 3 ? argv[2] : ART_ASSET_DIR;
  Image burst = Burst(Load(dir + "/main_data.bin", MainSize), Load(dir + "/end_picture.bin", EndSize));
  for (int size : {16, 32, 48, 64, 128, 256}) {
    std::string path = out + "/zendel-" + std::to_string(size) + ".png";
    if (!WritePng(path, Resize(burst, size), size)) {
      std::fprintf(stderr, "gen_icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
