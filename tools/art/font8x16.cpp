// The 8x16 text-mode character set (code page 437 positions 0..255), for the DOS screen a host shows
// before the program sets its graphics mode. Characters 0..127 are our own 8x8 letterforms (font8x8.txt)
// set on the 16-row grid of a VGA text cell: two rows above the capitals, a ten-row body whose
// in-between rows are doubled (so horizontal bars stay one dot thin beside two-dot stems, as a VGA
// font has them), three rows of descender and one of spacing. The upper half is built from those
// letters and from rules: accented letters from their base and an accent, the box-drawing lines and
// blocks exactly on the cell's grid (so they join across cells), and the other symbols and the Greek
// letters drawn here.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "art_pictures.h"

namespace {

using Glyph = std::array<uint8_t, 16>;

// Output rows of each 8x8 row: 2 margin rows, body rows 0..6 as 1,2,1,2,1,2,1 rows, row 7 (descender) as 3.
constexpr int RowStart[8] = {2, 3, 5, 6, 8, 9, 11, 12};
constexpr int RowHeight[8] = {1, 2, 1, 2, 1, 2, 1, 3};

Glyph FromEightByEight(const uint8_t* rows) {
  Glyph g{};
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < RowHeight[r]; ++k) g[static_cast<size_t>(RowStart[r] + k)] = rows[r];
  return g;
}

Glyph Rows(std::initializer_list<const char*> picture, int top) {
  Glyph g{};
  int y = top;
  for (const char* row : picture) {
    uint8_t bits = 0;
    for (int x = 0; x < 8 && row[x]; ++x)
      if (row[x] == '#') bits = static_cast<uint8_t>(bits | (0x80 >> x));
    g[static_cast<size_t>(y++)] = bits;
  }
  return g;
}

Glyph Or(Glyph a, const Glyph& b) {
  for (size_t i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(a[i] | b[i]);
  return a;
}

// A glyph turned half round (the inverted question and exclamation marks).
Glyph Rotated(const Glyph& g, int shift) {
  Glyph out{};
  for (int y = 0; y < 16; ++y) {
    uint8_t row = g[static_cast<size_t>(15 - y)], flipped = 0;
    for (int x = 0; x < 8; ++x)
      if (row & (0x80 >> x)) flipped = static_cast<uint8_t>(flipped | (1 << x));
    int to = y + shift;
    if (to >= 0 && to < 16) out[static_cast<size_t>(to)] = flipped;
  }
  return out;
}

enum Accent { Acute, Grave, Circumflex, Diaeresis, Ring, Tilde, Cedilla };

// Lowercase letters lose what stood above their x-height (the dot of i) and take the accent in rows
// 2..4; capitals take it in rows 0..1, above their body.
Glyph Accented(const Glyph& base, Accent accent, bool capital) {
  Glyph g = base;
  int top = capital ? 0 : 2;
  if (!capital && accent != Cedilla)
    for (int y = 0; y < 5; ++y) g[static_cast<size_t>(y)] = 0;
  Glyph mark{};
  switch (accent) {
    case Acute:
      mark = capital ? Rows({"....##..", "...##..."}, top) : Rows({"....##..", "...##...", "........"}, top);
      break;
    case Grave:
      mark = capital ? Rows({"..##....", "...##..."}, top) : Rows({"..##....", "...##...", "........"}, top);
      break;
    case Circumflex:
      mark = capital ? Rows({"...##...", "..#..#.."}, top) : Rows({"...##...", "..#..#..", "........"}, top);
      break;
    case Diaeresis:
      mark = capital ? Rows({".##..##.", "........"}, top) : Rows({".##..##.", "........", "........"}, top);
      break;
    case Ring:
      mark = capital ? Rows({"...##...", "..#..#.."}, top) : Rows({"..####..", "..#..#..", "..####.."}, top);
      if (capital) g[2] = static_cast<uint8_t>(g[2] | 0x3C);
      break;
    case Tilde:
      mark = capital ? Rows({"..##.#..", ".#.##..."}, top) : Rows({"..##.#..", ".#.##...", "........"}, top);
      break;
    case Cedilla:
      mark = Rows({"...##...", "....##..", "..###..."}, 12);
      break;
  }
  return Or(g, mark);
}

// Box drawing: each arm of a character is none, single or double. Single lines run on column 3 and row
// 7; double ones on columns 2 and 5 and rows 5 and 9, so every character meets its neighbours.
enum Arm : uint8_t { None, Single, Double };
struct Arms {
  Arm up, down, left, right;
};

void Set(Glyph& g, int x, int y) {
  g[static_cast<size_t>(y)] = static_cast<uint8_t>(g[static_cast<size_t>(y)] | (0x80 >> x));
}

// Where the lines of one style lie across the cell: columns of a vertical arm, rows of a horizontal one.
int Near(Arm a, bool vertical) {  // the line nearer the cell's top (or left)
  if (a == Double) return vertical ? 2 : 5;
  return vertical ? 3 : 7;
}
int Far(Arm a, bool vertical) {
  if (a == Double) return vertical ? 5 : 9;
  return vertical ? 3 : 7;
}

// One arm going from the cell's edge toward its middle: each of its lines stops at the first line of
// a side arm it meets, runs on into the opposite arm, or turns the corner at the far side's line.
void DrawArm(Glyph& g, Arm arm, Arm opposite, Arm sideA, Arm sideB, bool fromStart, bool vertical) {
  if (arm == None) return;
  const int lines[2] = {Near(arm, vertical), Far(arm, vertical)};
  const int count = arm == Double ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    int line = lines[i];
    // The side arm on this line's side (A: the top or left one), and the other.
    bool onA = arm == Single ? true : i == 0;
    Arm same = onA ? sideA : sideB, other = onA ? sideB : sideA;
    int end;  // in the arm's running direction, measured from the cell's start edge
    bool sidesPresent = sideA != None || sideB != None;
    if (arm == Single) {
      if (opposite != None) {
        end = fromStart ? 15 : 0;
      } else if (sidesPresent) {
        Arm s = sideA != None ? sideA : sideB;
        Arm t = sideB != None ? sideB : sideA;
        end = fromStart ? Near(s == Double || t == Double ? Double : Single, !vertical)
                        : Far(s == Double || t == Double ? Double : Single, !vertical);
        if (!(sideA == Double || sideB == Double)) end = Near(Single, !vertical);
      } else {
        end = Near(Single, !vertical);
      }
    } else if (same != None) {
      end = fromStart ? Near(same, !vertical) : Far(same, !vertical);
    } else if (opposite != None) {
      end = fromStart ? 15 : 0;
    } else if (other != None) {
      end = fromStart ? Far(other, !vertical) : Near(other, !vertical);
    } else {
      end = fromStart ? Far(Double, !vertical) : Near(Double, !vertical);
    }
    int from = fromStart ? 0 : 15;
    int lo = from < end ? from : end, hi = from < end ? end : from;
    // A double arm's inner line stops short of the side arm's inner line, its outer one at the outer.
    for (int p = lo; p <= hi; ++p) vertical ? Set(g, line, p) : Set(g, p, line);
  }
}

Glyph Box(Arms a) {
  Glyph g{};
  // Vertical arms: side A is the left arm, side B the right; horizontal arms: A is up, B is down.
  DrawArm(g, a.up, a.down, a.left, a.right, true, true);
  DrawArm(g, a.down, a.up, a.left, a.right, false, true);
  DrawArm(g, a.left, a.right, a.up, a.down, true, false);
  DrawArm(g, a.right, a.left, a.up, a.down, false, false);
  return g;
}

// The places 179..218 hold, by their arms.
constexpr Arms BoxArms[40] = {
    {Single, Single, None, None},     {Single, Single, Single, None},   {Single, Single, Double, None},
    {Double, Double, Single, None},   {None, Double, Single, None},     {None, Single, Double, None},
    {Double, Double, Double, None},   {Double, Double, None, None},     {None, Double, Double, None},
    {Double, None, Double, None},     {Double, None, Single, None},     {Single, None, Double, None},
    {None, Single, Single, None},     {Single, None, None, Single},     {Single, None, Single, Single},
    {None, Single, Single, Single},   {Single, Single, None, Single},   {None, None, Single, Single},
    {Single, Single, Single, Single}, {Single, Single, None, Double},   {Double, Double, None, Single},
    {Double, None, None, Double},     {None, Double, None, Double},     {Double, None, Double, Double},
    {None, Double, Double, Double},   {Double, Double, None, Double},   {None, None, Double, Double},
    {Double, Double, Double, Double}, {Single, None, Double, Double},   {Double, None, Single, Single},
    {None, Single, Double, Double},   {None, Double, Single, Single},   {Double, None, None, Single},
    {Single, None, None, Double},     {None, Single, None, Double},     {None, Double, None, Single},
    {Double, Double, Single, Single}, {Single, Single, Double, Double}, {Single, None, Single, None},
    {None, Single, None, Single},
};

Glyph Shade(int level) {  // 1: light, 2: medium, 3: dark
  Glyph g{};
  for (int y = 0; y < 16; ++y) {
    uint8_t light = (y % 4 == 0) ? 0x88 : (y % 4 == 2) ? 0x22 : 0x00;
    uint8_t medium = (y % 2 == 0) ? 0xAA : 0x55;
    g[static_cast<size_t>(y)] = level == 1   ? light
                                : level == 2 ? medium
                                             : static_cast<uint8_t>(~light & 0xFF);
  }
  return g;
}

Glyph Fill(int x0, int x1, int y0, int y1) {
  Glyph g{};
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) Set(g, x, y);
  return g;
}

}  // namespace

std::vector<uint8_t> MakeTextFont(const std::vector<uint8_t>& font8x8) {
  std::vector<Glyph> g(256);  // every place is filled below
  if (font8x8.size() != 1024) return {};
  for (int c = 0; c < 128; ++c) g[static_cast<size_t>(c)] = FromEightByEight(font8x8.data() + c * 8);
  g[0] = Glyph{};
  auto at = [&](char c) { return g[static_cast<unsigned char>(c)]; };
  struct Letter {
    int code;
    char base;
    Accent accent;
  } letters[] = {
      {128, 'C', Cedilla},    {129, 'u', Diaeresis},  {130, 'e', Acute},     {131, 'a', Circumflex},
      {132, 'a', Diaeresis},  {133, 'a', Grave},      {134, 'a', Ring},      {135, 'c', Cedilla},
      {136, 'e', Circumflex}, {137, 'e', Diaeresis},  {138, 'e', Grave},     {139, 'i', Diaeresis},
      {140, 'i', Circumflex}, {141, 'i', Grave},      {142, 'A', Diaeresis}, {143, 'A', Ring},
      {144, 'E', Acute},      {147, 'o', Circumflex}, {148, 'o', Diaeresis}, {149, 'o', Grave},
      {150, 'u', Circumflex}, {151, 'u', Grave},      {152, 'y', Diaeresis}, {153, 'O', Diaeresis},
      {154, 'U', Diaeresis},  {160, 'a', Acute},      {161, 'i', Acute},     {162, 'o', Acute},
      {163, 'u', Acute},      {164, 'n', Tilde},      {165, 'N', Tilde},
  };
  for (const Letter& l : letters) {
    bool capital = l.base >= 'A' && l.base <= 'Z';
    g[static_cast<size_t>(l.code)] = Accented(at(l.base), l.accent, capital);
  }
  g[155] = Or(at('c'), Rows({"...#....", "...#...."}, 4));  // cent
  g[156] = Rows({"..###...", ".##.##..", ".##.....", ".##.....", "####....", ".##.....", ".##.....",
                 ".##...##", "######.."},
                3);                                                     // pound
  g[157] = Or(at('Y'), Rows({"..####..", "........", "..####.."}, 8));  // yen
  g[159] = Rows({"....###.", "...##...", "...##...", ".######.", "...##...", "...##...", "...##...",
                 "...##...", "...##...", "...##...", "###....."},
                3);  // florin
  g[166] = Rows({"..####..", ".....##.", "..#####.", ".##..##.", "..######", "........", ".######."}, 3);
  g[167] = Rows({"..####..", ".##..##.", ".##..##.", ".##..##.", "..####..", "........", ".######."}, 3);
  g[168] = Rotated(at('?'), -1);
  g[169] = Rows({"#######.", "##......", "##......"}, 8);
  g[170] = Rows({"#######.", ".....##.", ".....##."}, 8);
  g[173] = Rotated(at('!'), -1);
  g[174] = Rows({"..##..##", ".##..##.", "##..##..", ".##..##.", "..##..##"}, 6);
  g[175] = Rows({"##..##..", ".##..##.", "..##..##", ".##..##.", "##..##.."}, 6);
  for (int level = 1; level <= 3; ++level) g[static_cast<size_t>(175 + level)] = Shade(level);
  for (int i = 0; i < 40; ++i) g[static_cast<size_t>(179 + i)] = Box(BoxArms[i]);
  g[219] = Fill(0, 7, 0, 15);
  g[220] = Fill(0, 7, 8, 15);
  g[221] = Fill(0, 3, 0, 15);
  g[222] = Fill(4, 7, 0, 15);
  g[223] = Fill(0, 7, 0, 7);
  g[225] = Rows({"..####..", ".##..##.", ".##..##.", ".##.##..", ".##..##.", ".##...##", ".##...##",
                 ".##..##.", ".##.##..", ".##....."},
                3);  // sharp s
  g[227] =
      Rows({"#######.", ".##.##..", ".##.##..", ".##.##..", ".##.##..", ".##.##..", ".##.##.."}, 6);  // pi
  g[230] =
      Rows({".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".#####.#", ".##.....", "##......"},
           6);                                                                                 // micro
  g[236] = Rows({".##.##..", "#..#..#.", "#..#..#.", ".##.##.."}, 7);                          // infinity
  g[239] = Rows({"..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", ".##..##."}, 5);  // intersection
  g[240] = Rows({"#######.", "........", "#######.", "........", "#######."}, 5);              // identical to
  g[241] = Rows({"...##...", "...##...", ".######.", "...##...", "...##...", "........", ".######."}, 4);
  g[242] = Rows({".##.....", "..##....", "...##...", "....##..", "...##...", "..##....", ".##.....",
                 "........", ".######."},
                3);  // >=
  g[243] = Rows({"....##..", "...##...", "..##....", ".##.....", "..##....", "...##...", "....##..",
                 "........", ".######."},
                3);  // <=
  g[244] = Rows({"....###.", "...##.##", "...##.##", "...##...", "...##...", "...##...", "...##...",
                 "...##...", "...##...", "...##...", "...##...", "...##...", "...##..."},
                3);
  g[245] = Rows({"...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...",
                 "##.##...", "##.##...", ".###...."},
                0);
  g[246] = Rows({"...##...", "...##...", "........", ".######.", "........", "...##...", "...##..."}, 4);
  g[247] = Rows({".###..#.", "#..###..", "........", ".###..#.", "#..###.."}, 5);  // almost equal
  g[248] = Rows({"..###...", ".##.##..", ".##.##..", "..###..."}, 2);              // degree
  g[249] = Rows({"...##...", "...##..."}, 7);
  g[250] = Rows({"...##..."}, 7);
  g[251] = Rows({".....###", ".....##.", ".....##.", ".....##.", ".....##.", "##...##.", ".##..##.",
                 "..##.##.", "...####.", "....###."},
                2);                                                                // root
  g[252] = Rows({"##.##...", ".##.##..", ".##.##..", ".##.##..", ".##.##.."}, 2);  // superscript n
  g[253] = Rows({".###....", "##.##...", "..##....", ".##.....", "#####..."}, 2);  // superscript 2
  g[254] = Fill(2, 5, 5, 10);
  g[145] =
      Rows({".###.##.", "...##..#", ".######.", "##.##...", "##.##...", "##.##..#", ".##.###."}, 5);  // ae
  g[146] = Rows({"..######", ".##.##..", "##..##..", "##..##..", "#######.", "##..##..", "##..##..",
                 "##..##..", "##..##..", "##..####"},
                2);  // AE
  g[158] = Rows({"####....", "##.##...", "##.##.#.", "####.###", "##....#.", "##....#.", "##....#.",
                 "##....#.", "##....##"},
                2);  // peseta
  const std::initializer_list<const char*> oneOver = {".#......", "##.....#", ".#....#.", ".#...#..",
                                                      "###.#...", "...#....", "..#....."};
  g[171] =
      Or(Rows(oneOver, 1), Rows({"..#.###.", ".#.#...#", "#.....#.", "....#...", "...#####"}, 7));  // 1/2
  g[172] =
      Or(Rows(oneOver, 1), Rows({"..#..##.", ".#..#.#.", "#..#..#.", "...#####", "......#."}, 7));  // 1/4
  g[224] =
      Rows({".###.##.", "##.###..", "##..##..", "##..##..", "##..##..", "##.###..", ".###.##."}, 5);  // alpha
  g[226] = Rows({"#######.", "##......", "##......", "##......", "##......", "##......", "##......",
                 "##......", "##......", "##......"},
                2);  // Gamma
  g[228] = Rows({"#######.", "##....#.", ".##.....", "..##....", "...##...", "...##...", "..##....",
                 ".##.....", "##....#.", "#######."},
                2);  // Sigma
  g[229] =
      Rows({"..######", ".##.##..", "##...##.", "##...##.", "##...##.", ".##.##..", "..###..."}, 5);  // sigma
  g[231] =
      Rows({".#######", "#..##...", "...##...", "...##...", "...##...", "...##...", "....###."}, 5);  // tau
  g[232] = Rows({".#####..", "...#....", ".#####..", "##.#.##.", "##.#.##.", "##.#.##.", "##.#.##.",
                 ".#####..", "...#....", ".#####.."},
                2);  // Phi
  g[233] = Rows({"..###...", ".##.##..", "##...##.", "##...##.", "#######.", "##...##.", "##...##.",
                 "##...##.", ".##.##..", "..###..."},
                2);  // Theta
  g[234] = Rows({"..###...", ".##.##..", "##...##.", "##...##.", "##...##.", ".##.##..", ".##.##..",
                 ".##.##..", ".##.##..", "###.###."},
                2);  // Omega
  g[235] = Rows({"..####..", ".##.....", "..##....", ".####...", "##..##..", "##...##.", "##...##.",
                 "##...##.", ".##.##..", "..###..."},
                2);  // delta
  g[237] =
      Rows({"......#.", "..####..", ".##.##..", "##.#.##.", "##.#.##.", "###..##.", ".####...", "#......."},
           4);  // phi
  g[238] = Rows({"..####..", ".##.....", "##......", "######..", "##......", ".##.....", "..####.."},
                5);  // epsilon
  g[255] = Glyph{};  // the no-break space shows as a blank
  std::vector<uint8_t> bytes;
  bytes.reserve(4096);
  for (const Glyph& glyph : g) bytes.insert(bytes.end(), glyph.begin(), glyph.end());
  return bytes;
}
