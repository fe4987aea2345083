// Lettering through FreeType with the DejaVu outlines: unhinted, so shapes scale smoothly.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "art_common.h"

#ifndef ART_FONT_DIR
#define ART_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

struct FontCache {
  FT_Library Library = nullptr;
  std::map<std::string, FT_Face> Faces;
};

FontCache& Fonts() {
  static FontCache cache;
  if (!cache.Library && FT_Init_FreeType(&cache.Library) != 0) {
    std::fprintf(stderr, "FreeType failed to start\n");
    std::exit(1);
  }
  return cache;
}

FT_Face PrepareFace(const TextStyle& style) {
  FontCache& cache = Fonts();
  FT_Face& face = cache.Faces[style.FontFile];
  if (!face) {
    const std::string path = std::string(ART_FONT_DIR) + "/" + style.FontFile;
    if (FT_New_Face(cache.Library, path.c_str(), 0, &face) != 0) {
      std::fprintf(stderr, "cannot open font %s\n", path.c_str());
      std::exit(1);
    }
  }
  FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(style.SizeX * 64)),
                   static_cast<FT_F26Dot6>(std::lround(style.SizeY * 64)), 72, 72);
  return face;
}

// Loads one glyph with the style's slant and rotation, pen at the sub-pixel offset (fx, fy).
FT_GlyphSlot RenderGlyph(FT_Face face, char c, const TextStyle& style, double fx, double fy) {
  const double cs = std::cos(style.RotateRad), sn = std::sin(style.RotateRad);
  // Shear first (x += Shear * y), then rotate; FreeType's y axis points up.
  FT_Matrix m;
  m.xx = static_cast<FT_Fixed>(std::lround(cs * 65536));
  m.xy = static_cast<FT_Fixed>(std::lround((cs * style.Shear - sn) * 65536));
  m.yx = static_cast<FT_Fixed>(std::lround(sn * 65536));
  m.yy = static_cast<FT_Fixed>(std::lround((sn * style.Shear + cs) * 65536));
  FT_Vector delta;
  delta.x = static_cast<FT_Pos>(std::lround(fx * 64));
  delta.y = static_cast<FT_Pos>(std::lround(-fy * 64));
  FT_Set_Transform(face, &m, &delta);
  if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
    std::fprintf(stderr, "cannot render '%c'\n", c);
    std::exit(1);
  }
  return face->glyph;
}

double Advance(FT_Face face, char c, const TextStyle& style) {
  FT_Set_Transform(face, nullptr, nullptr);
  FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_NO_HINTING);
  return face->glyph->linearHoriAdvance / 65536.0 + style.TrackingPx;
}

}  // namespace

double DrawText(FloatMap& target, double x, double baselineY, const std::string& text,
                const TextStyle& style) {
  FT_Face face = PrepareFace(style);
  double pen = x;
  for (char c : text) {
    const double advance = Advance(face, c, style);
    const double ix = std::floor(pen), iy = std::floor(baselineY);
    FT_GlyphSlot g = RenderGlyph(face, c, style, pen - ix, baselineY - iy);
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned col = 0; col < bm.width; ++col) {
        const int tx = static_cast<int>(ix) + g->bitmap_left + static_cast<int>(col);
        const int ty = static_cast<int>(iy) - g->bitmap_top + static_cast<int>(r);
        if (tx < 0 || ty < 0 || tx >= target.Width || ty >= target.Height) continue;
        const float v = bm.buffer[r * bm.pitch + col] / 255.0f;
        target.At(tx, ty) = std::max(target.At(tx, ty), v);
      }
    pen += advance * std::cos(style.RotateRad);
  }
  return pen;
}

double TextAdvance(const std::string& text, const TextStyle& style) {
  FT_Face face = PrepareFace(style);
  double sum = 0;
  for (char c : text) sum += Advance(face, c, style);
  return sum;
}

FloatMap GlyphInk(char c, const TextStyle& style) {
  FT_Face face = PrepareFace(style);
  FT_GlyphSlot g = RenderGlyph(face, c, style, 0, 0);
  const FT_Bitmap& bm = g->bitmap;
  FloatMap out = MakeMap(static_cast<int>(bm.width), static_cast<int>(bm.rows));
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned col = 0; col < bm.width; ++col)
      out.At(static_cast<int>(col), static_cast<int>(r)) = bm.buffer[r * bm.pitch + col] / 255.0f;
  return out;
}
