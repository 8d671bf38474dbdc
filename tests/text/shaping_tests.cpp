// Shaped text: right-to-left lines in visual order with joined letters, marks
// and vowel signs in place, colour emoji at the font's size, kerning. The
// references are HarfBuzz's own hb-shape (glyphs and positions) and Pillow's
// Raqm layout (FriBidi + HarfBuzz) drawing the same string with the same face;
// the faces are pinned by file (fonts-dejavu-core, fonts-lohit-deva,
// fonts-tlwg-loma-ttf, fonts-noto-color-emoji, fonts-liberation).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/TextEngine.h"
#include "support/TestFiles.h"

namespace {

const char* const kPython = "/usr/bin/python3";  // Debian's, with python3-pil

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TFont Font(const std::string& name, int em) {
  TFont f;
  f.SetName(name);
  f.SetHeight(-em);
  return f;
}

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// A grey picture: 0 = no ink .. 255 = full ink.
struct Gray {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
  uint8_t At(int x, int y) const { return Px[static_cast<size_t>(y) * W + x]; }
};

Gray ReadPgm(const std::string& path) {
  const std::string bytes = ReadAll(path);
  Gray g;
  int maxval = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &g.W, &g.H, &maxval, &consumed) != 3) return {};
  const size_t start = static_cast<size_t>(consumed) + 1;
  if (bytes.size() < start + static_cast<size_t>(g.W) * g.H) return {};
  g.Px.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
              bytes.begin() + static_cast<std::ptrdiff_t>(start + static_cast<size_t>(g.W) * g.H));
  return g;
}

// Our drawing of one line, white on black.
Gray Ours(const std::string& name, int em, const std::string& text) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.Canvas().Font().SetName(name);
  b.Canvas().Font().SetHeight(-em);
  const int width = b.Canvas().TextWidth(text) + 4 * em;
  b.SetSize(width, 3 * em);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clBlack);
  c.FillRect(Rect(0, 0, width, 3 * em));
  c.Brush().SetStyle(bsClear);
  c.Font().SetColor(clWhite);
  TRect r = Rect(em, em / 2, width, 3 * em);
  c.DrawText(text, r, DT_NOPREFIX | DT_SINGLELINE);
  Gray g;
  g.W = width;
  g.H = 3 * em;
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x) g.Px.push_back(GetGValue(b.GetPixelColor(x, y)));
  return g;
}

// Pillow's drawing of the same line ("raqm": shaped; "basic": unshaped).
Gray Pillow(const std::string& file, int em, const std::string& text, const std::string& engine) {
  ScratchDir dir("pillow-");
  WriteAll(dir.File("text.txt"), text);
  const std::string out = dir.File("line.pgm");
  const std::string cmd = std::string(kPython) + " '" + KLAPTOR_SOURCE_DIR +
                          "/tests/text/raqm_reference.py' '" + file + "' " + std::to_string(em) +
                          " '" + dir.File("text.txt") + "' '" + out + "' " + engine + " 2>&1";
  const std::string said = Run(cmd);
  Gray g = ReadPgm(out);
  EXPECT_FALSE(g.Px.empty()) << cmd << "\n" << said;
  return g;
}

TRect InkBox(const Gray& g) {
  TRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int y = 0; y < g.H; ++y)
    for (int x = 0; x < g.W; ++x)
      if (g.At(x, y) > 64) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box.Left == INT_MAX ? TRect{} : box;
}

// Pearson correlation of a drawing with a reference, laid over each other at
// the top left of their ink, each softened by a 5 x 5 box first. Hinting
// moves strokes by a pixel between renderers, and whole-pixel advances drift
// from fractional ones along a line, so the drawing's ink is stretched to the
// reference's width: the letters' shapes and order are what count.
double Correlation(const Gray& a, const Gray& ref) {
  const TRect ba = InkBox(a), bb = InkBox(ref);
  if (ba.IsEmpty() || bb.IsEmpty()) return 0;
  const int w = bb.Width() + 4, h = std::max(ba.Height(), bb.Height()) + 4;
  const double stretch = static_cast<double>(ba.Width()) / bb.Width();
  auto soften = [w, h](const Gray& g, const TRect& box, double sx) {
    std::vector<double> v(static_cast<size_t>(w) * h, 0.0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const int gx = static_cast<int>(std::lround((x + dx - 2) * sx)) + box.Left;
            const int gy = y + dy - 2 + box.Top;
            if (gx >= 0 && gy >= 0 && gx < g.W && gy < g.H) sum += g.At(gx, gy);
          }
        v[static_cast<size_t>(y) * w + x] = sum;
      }
    return v;
  };
  const std::vector<double> va = soften(a, ba, stretch), vb = soften(ref, bb, 1.0);
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  const double n = static_cast<double>(va.size());
  for (size_t i = 0; i < va.size(); ++i) {
    sa += va[i], sb += vb[i], saa += va[i] * va[i], sbb += vb[i] * vb[i], sab += va[i] * vb[i];
  }
  const double cov = sab - sa * sb / n;
  const double den = std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
  return den > 0 ? cov / den : 0;
}

struct Script {
  const char* what;
  const char* face;
  const char* file;
  const char* text;
  bool unshapedDiffers;  // Thai's shaping moves small marks only
};

const Script kScripts[] = {
    {"Hebrew", "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", true},  // shalom olam
    {"Arabic", "DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85", true},
    {"Devanagari", "Lohit Devanagari", "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
     "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 "
     "\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xA4\xE0\xA4\xBE\xE0\xA4\xAC "
     "\xE0\xA4\x95\xE0\xA5\x81\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\xB0", true},  // hindi kitab kumar
    {"Thai", "Loma", "/usr/share/fonts/truetype/tlwg/Loma.ttf",
     "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 "
     "\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3", false},  // phasa thai, nam
};

// ---------------------------------------------------------------- HarfBuzz

struct HbGlyph {
  unsigned Gid;
  int Cluster, X, Y;
};

// hb-shape's glyphs for text in file at em pixels, left to right, with the
// pen positions it adds up.
std::vector<HbGlyph> HbShape(const std::string& file, int em, const std::string& text,
                             const std::string& features = "") {
  ScratchDir dir("hbshape-");
  WriteAll(dir.File("text.txt"), text);
  const std::string out = Run("hb-shape --no-glyph-names --font-size=" + std::to_string(em) +
                              (features.empty() ? "" : " --features=" + features) + " '" +
                              file + "' --text-file='" + dir.File("text.txt") + "'");
  std::vector<HbGlyph> glyphs;
  const std::regex item(R"((\d+)=(\d+)(?:@(-?\d+),(-?\d+))?\+(-?\d+))");
  int pen = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    HbGlyph g;
    g.Gid = static_cast<unsigned>(std::stoul(m[1]));
    g.Cluster = std::stoi(m[2]);
    g.X = pen + (m[3].matched ? std::stoi(m[3]) : 0);
    g.Y = m[4].matched ? std::stoi(m[4]) : 0;
    pen += std::stoi(m[5]);
    glyphs.push_back(g);
  }
  EXPECT_FALSE(glyphs.empty()) << "hb-shape said: " << out;
  return glyphs;
}

TEST(Shaping, GlyphsAndPositionsAreHarfBuzzs) {
  constexpr int kEm = 40;
  for (const Script& s : kScripts) {
    SCOPED_TRACE(s.what);
    const TFont font = Font(s.face, kEm);
    ASSERT_EQ(kltext::ResolvedFile(font), s.file);
    const std::vector<kltext::LaidGlyph> ours = kltext::LayOut(font, s.text);
    const std::vector<HbGlyph> ref = HbShape(s.file, kEm, s.text);
    ASSERT_EQ(ours.size(), ref.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      SCOPED_TRACE("glyph " + std::to_string(i));
      EXPECT_EQ(ours[i].File, s.file);
      EXPECT_EQ(ours[i].Glyph, ref[i].Gid);
      EXPECT_EQ(ours[i].Cluster, ref[i].Cluster);
      // Our advances are the hinted glyphs' whole pixels, HarfBuzz's the
      // outlines' rounded: each may differ by half a pixel.
      EXPECT_LE(std::abs(ours[i].X - ref[i].X), 1 + static_cast<int>(i) / 2)
          << ours[i].X << " vs " << ref[i].X;
      EXPECT_NEAR(ours[i].Y, ref[i].Y, 1);
    }
  }
}

TEST(Shaping, DrawingMatchesRaqmLayoutAndNotAnUnshapedOne) {
  // The control (Pillow's basic layout: logical order, letters unjoined)
  // shows that the measure tells shaped from unshaped drawings.
  constexpr int kEm = 40;
  for (const Script& s : kScripts) {
    SCOPED_TRACE(s.what);
    const Gray ours = Ours(s.face, kEm, s.text);
    const Gray raqm = Pillow(s.file, kEm, s.text, "raqm");
    const Gray basic = Pillow(s.file, kEm, s.text, "basic");
    const double shaped = Correlation(ours, raqm), unshaped = Correlation(basic, raqm);
    EXPECT_GT(shaped, 0.9);
    if (s.unshapedDiffers) {
      EXPECT_GT(shaped, unshaped + 0.2);
    }
    EXPECT_NEAR(InkBox(ours).Width(), InkBox(raqm).Width(), 5);
  }
}

TEST(Shaping, MixedDirectionsFollowTheBidiAlgorithm) {
  // Visual order as code point indices: runs of the other direction are
  // reversed; numbers keep their own order inside right-to-left text; the
  // paragraph takes the direction of its first strong letter.
  const TFont font = Font("DejaVu Sans", 30);
  struct Case {
    const char* text;
    std::vector<int> clusters;
  } cases[] = {
      {"abc \xD7\x90\xD7\x91\xD7\x92 123 def", {0, 1, 2, 3, 8, 9, 10, 7, 6, 5, 4, 11, 12, 13, 14}},
      {"\xD7\x90\xD7\x91 xy", {3, 4, 2, 1, 0}},
      {"12 \xD7\x90\xD7\x91", {4, 3, 2, 0, 1}},  // digits are weak: alef makes it right to left
      {"a(\xD7\x90)", {0, 1, 2, 3}},               // left to right paragraph: brackets stay
      {"\xD7\x90(\xD7\x91)", {3, 2, 1, 0}},        // right to left: mirrored and reversed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int> clusters;
    for (const kltext::LaidGlyph& g : kltext::LayOut(font, c.text)) clusters.push_back(g.Cluster);
    EXPECT_EQ(clusters, c.clusters);
  }
  // The visual order shows on the board the way Raqm draws it too.
  const std::string mixed = "Hello \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D (world) 123 "
                            "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  EXPECT_GT(Correlation(Ours("DejaVu Sans", 30, mixed), Pillow(file, 30, mixed, "raqm")), 0.9);
}

TEST(Shaping, VowelSignsAndMarksSitOnTheirLetters) {
  const TFont font = Font("Lohit Devanagari", 48);
  // "ki": the i sign is written first, left of ka, though typed after it.
  const auto ki = kltext::LayOut(font, "\xE0\xA4\x95\xE0\xA4\xBF");
  ASSERT_EQ(ki.size(), 2u);
  EXPECT_EQ(ki[0].Cluster, 0);
  EXPECT_LT(ki[0].X, ki[1].X);
  EXPECT_EQ(ki[1].Glyph, kltext::LayOut(font, "\xE0\xA4\x95")[0].Glyph);

  // "ku": the u sign hangs below ka, inside its width; "k" alone has no ink
  // there.
  TBitmap ka, ku;
  for (TBitmap* b : {&ka, &ku}) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(200, 120);
    b->Canvas().Brush().SetColor(clBlack);
    b->Canvas().FillRect(Rect(0, 0, 200, 120));
    b->Canvas().Brush().SetStyle(bsClear);
    b->Canvas().Font().Assign(font);
    b->Canvas().Font().SetColor(clWhite);
  }
  ka.Canvas().TextOut(20, 10, "\xE0\xA4\x95");
  ku.Canvas().TextOut(20, 10, "\xE0\xA4\x95\xE0\xA5\x81");
  const int baseline = 10 + kltext::Metrics(font).Ascent;
  const int kaWidth = ka.Canvas().TextWidth("\xE0\xA4\x95");
  EXPECT_EQ(ku.Canvas().TextWidth("\xE0\xA4\x95\xE0\xA5\x81"), kaWidth);  // the sign takes no room
  auto inkBelow = [&](const TBitmap& b, int x0, int x1) {
    int n = 0;
    for (int y = baseline + 3; y < 120; ++y)
      for (int x = x0; x < x1; ++x) n += b.GetPixelColor(x, y) != clBlack;
    return n;
  };
  EXPECT_EQ(inkBelow(ka, 0, 200), 0);
  EXPECT_GT(inkBelow(ku, 20, 20 + kaWidth), 20);
  EXPECT_EQ(inkBelow(ku, 20 + kaWidth, 200) + inkBelow(ku, 0, 20), 0);
}

// ---------------------------------------------------------------- Latin

TEST(Shaping, LatinChangesOnlyByKerning) {
  // Each glyph keeps its own whole-pixel advance; kerning pairs (as HarfBuzz
  // applies them from the face) are all that moves.
  constexpr int kEm = 64;
  const char* file = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  const TFont font = Font("Liberation Sans", kEm);
  for (const std::string text : {"AVATAR", "To Wa", "Departures 12:45 Gate 7", "Hamburg"}) {
    SCOPED_TRACE(text);
    int singles = 0;
    for (char c : text) singles += kltext::TextWidth(font, std::string(1, c));
    auto width = [](const std::vector<HbGlyph>& g) { return g.empty() ? 0 : g.back().X; };
    const auto kerned = HbShape(file, kEm, text), plain = HbShape(file, kEm, text, "-kern");
    const int kerning = width(kerned) - width(plain);  // up to the last glyph's pen
    const int last = kltext::TextWidth(font, text.substr(text.size() - 1));
    const auto laid = kltext::LayOut(font, text);
    ASSERT_EQ(laid.size(), text.size());
    EXPECT_NEAR(laid.back().X - (singles - last), kerning, 1);
    EXPECT_EQ(kltext::TextWidth(font, text), laid.back().X + laid.back().Advance);
  }
  // A kerned pair really moves: "AV" is narrower than "A" and "V".
  EXPECT_LT(kltext::TextWidth(font, "AV"), kltext::TextWidth(font, "A") + kltext::TextWidth(font, "V") - 3);
}

// ---------------------------------------------------------------- emoji

constexpr TColor kBlueInk = 0xFF0000;  // blue: nothing like the emoji's yellow
constexpr TColor kGrey = 0x383838;

struct EmojiBoard {
  TBitmap Bitmap;
  explicit EmojiBoard(int em, const std::string& text, const std::string& face = "Liberation Sans") {
    Bitmap.SetPixelFormat(pf24bit);
    Bitmap.SetSize(8 * em, 3 * em);
    TCanvas& c = Bitmap.Canvas();
    c.Brush().SetColor(kGrey);
    c.FillRect(Rect(0, 0, 8 * em, 3 * em));
    c.Brush().SetStyle(bsClear);
    c.Font().SetName(face);
    c.Font().SetHeight(-em);
    c.Font().SetColor(kBlueInk);
    TRect r = Rect(em, em / 2, 8 * em, 3 * em);
    c.DrawText(text, r, 0);
  }
  TRect Ink() const {
    TRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < Bitmap.Height(); ++y)
      for (int x = 0; x < Bitmap.Width(); ++x)
        if (Bitmap.GetPixelColor(x, y) != kGrey) {
          box.Left = std::min(box.Left, x);
          box.Top = std::min(box.Top, y);
          box.Right = std::max(box.Right, x + 1);
          box.Bottom = std::max(box.Bottom, y + 1);
        }
    return box.Left == INT_MAX ? TRect{} : box;
  }
  // Inked pixels, and those of them off the grey-to-blue blend: own colours.
  std::pair<int, int> Coloured() const {
    int inked = 0, own = 0;
    for (int y = 0; y < Bitmap.Height(); ++y)
      for (int x = 0; x < Bitmap.Width(); ++x) {
        const TColor c = Bitmap.GetPixelColor(x, y);
        if (c == kGrey) continue;
        ++inked;
        own += GetRValue(c) > 0x38 + 8 || GetGValue(c) > 0x38 + 8;
      }
    return {inked, own};
  }
};

const char* const kGrin = "\xF0\x9F\x98\x80";  // U+1F600

TEST(Emoji, DrawnInItsOwnColoursAtTheFontsSize) {
  const TFont font = Font("Liberation Sans", 40);
  const auto laid = kltext::LayOut(font, kGrin);
  ASSERT_EQ(laid.size(), 1u);
  EXPECT_TRUE(EndsWith(laid[0].File, "NotoColorEmoji.ttf")) << laid[0].File;
  EXPECT_TRUE(laid[0].Colour);

  for (int em : {16, 40, 120}) {
    SCOPED_TRACE(em);
    EmojiBoard b(em, kGrin);
    const TRect ink = b.Ink();
    // The face's strike is 109 pixels to the em with a 136 x 128 box.
    EXPECT_NEAR(ink.Height(), em * 1.0, em * 0.2 + 1);
    EXPECT_NEAR(ink.Width(), em * 1.1, em * 0.2 + 1);
    EXPECT_NEAR(b.Bitmap.Canvas().TextWidth(kGrin), em * 136 / 109.0, 1);
    // It sits on the line: most of it above the baseline.
    const int baseline = em / 2 + kltext::Metrics(Font("Liberation Sans", em)).Ascent;
    EXPECT_GT(baseline - ink.Top, 3 * (ink.Bottom - baseline));
    const auto [inked, own] = b.Coloured();
    EXPECT_GT(own, inked / 2);
  }
}

TEST(Emoji, PresentationFollowsTheVariationSelector) {
  // U+263A is text by default (Liberation Sans has it, drawn in ink);
  // U+263A U+FE0F asks for the emoji; U+2615 is an emoji by default though
  // DejaVu Sans has a plain one.
  const TFont font = Font("Liberation Sans", 40);
  struct Case {
    const char* text;
    bool colour;
  } cases[] = {{"\xE2\x98\xBA", false},
               {"\xE2\x98\xBA\xEF\xB8\x8F", true},
               {"\xE2\x98\x95", true},
               {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true}};  // thumbs up, skin tone: one glyph
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto laid = kltext::LayOut(font, c.text);
    ASSERT_EQ(laid.size(), 1u);
    EXPECT_EQ(laid[0].Colour, c.colour);
    EmojiBoard b(40, c.text);
    const auto [inked, own] = b.Coloured();
    EXPECT_GT(inked, 100);
    if (c.colour) {
      EXPECT_GT(own, inked / 3);
    } else {
      EXPECT_EQ(own, 0);
    }
  }
}

// Run in a child process: draws the grin with a fontconfig setup that hides
// the colour face and exits 0 when it came out in the ink colour.
void DrawWithoutColourFace() {
  ScratchDir dir("nocolour-");
  WriteAll(dir.File("fonts.conf"),
           "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
           "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>"
           "<selectfont><rejectfont><glob>*NotoColorEmoji*</glob></rejectfont></selectfont>"
           "</fontconfig>\n");
  setenv("FONTCONFIG_FILE", dir.File("fonts.conf").c_str(), 1);
  const auto laid = kltext::LayOut(Font("Liberation Sans", 40), kGrin);
  EmojiBoard b(40, kGrin);
  const auto [inked, own] = b.Coloured();
  std::fprintf(stderr, "%s inked %d own %d\n", laid.empty() ? "-" : laid[0].File.c_str(), inked, own);
  const bool ok = laid.size() == 1 && !laid[0].Colour &&
                  !EndsWith(laid[0].File, "NotoColorEmoji.ttf") && inked > 100 && own == 0;
  std::exit(ok ? 0 : 1);
}

TEST(Emoji, InkColouredWhenNoColourFaceIsInstalled) {
  // A fresh process: the face list is read once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawWithoutColourFace(), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- layout

TEST(Shaping, MeasuringAgreesWithTheDrawing) {
  // Mixed scripts, marks, emoji and kerning: the measured width is where the
  // ink ends, right alignment puts the ink against the right edge, and word
  // wrapping to a measured width gives the lines that width allows.
  const char* texts[] = {
      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",
      "AVATAR \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12 \xF0\x9F\x98\x80 To",
      "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 Wave",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(900, 100);
    TCanvas& c = b.Canvas();
    c.Brush().SetColor(kGrey);
    c.FillRect(Rect(0, 0, 900, 100));
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("DejaVu Sans");
    c.Font().SetHeight(-32);
    c.Font().SetColor(kBlueInk);
    TRect m = Rect(0, 0, 900, 100);
    c.DrawText(text, m, DT_CALCRECT);
    EXPECT_EQ(m.Width(), c.TextWidth(text));
    TRect right = Rect(0, 0, 890, 100);
    c.DrawText(text, right, DT_RIGHT);
    TRect ink{INT_MAX, 0, INT_MIN, 0};
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 900; ++x)
        if (b.GetPixelColor(x, y) != kGrey) ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x + 1);
    EXPECT_NEAR(ink.Right, 890, 4);
    EXPECT_NEAR(ink.Left, 890 - m.Width(), 4);

    // Wrapping: the whole width keeps one line, one pixel less breaks it.
    TRect w = Rect(0, 0, m.Width(), 10);
    const int line = c.TextHeight("x");
    EXPECT_EQ(c.DrawText(text, w, DT_WORDBREAK | DT_CALCRECT), line);
    w = Rect(0, 0, m.Width() - 1, 10);
    EXPECT_EQ(c.DrawText(text, w, DT_WORDBREAK | DT_CALCRECT), 2 * line);
    EXPECT_LE(w.Width(), m.Width() - 1);
  }
}

TEST(Shaping, PrefixUnderlinesTheShapedCharacter) {
  // "&" before an Arabic word's first letter underlines that letter where it
  // is drawn: at the right end of a right to left line.
  const std::string word = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // marhaba
  auto draw = [](const std::string& text) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(300, 60);
    TCanvas& c = b->Canvas();
    c.Brush().SetColor(kGrey);
    c.FillRect(Rect(0, 0, 300, 60));
    c.Brush().SetStyle(bsClear);
    c.Font().SetName("DejaVu Sans");
    c.Font().SetHeight(-32);
    c.Font().SetColor(kBlueInk);
    TRect r = Rect(10, 0, 300, 60);
    c.DrawText(text, r, 0);
    return b;
  };
  const auto plain = draw(word), marked = draw("&" + word);
  const auto laid = kltext::LayOut(plain->Canvas().Font(), word);
  ASSERT_FALSE(laid.empty());
  EXPECT_EQ(laid.back().Cluster, 0);  // meem, the first letter, is drawn last (rightmost)
  const int from = 10 + laid.back().X, to = 10 + plain->Canvas().TextWidth(word);
  // What "&" adds is the underline, under meem only.
  TRect added{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x)
      if (plain->GetPixelColor(x, y) != marked->GetPixelColor(x, y)) {
        added.Left = std::min(added.Left, x);
        added.Right = std::max(added.Right, x + 1);
        added.Top = std::min(added.Top, y);
        added.Bottom = std::max(added.Bottom, y + 1);
      }
  ASSERT_NE(added.Left, INT_MAX) << "nothing underlined";
  EXPECT_EQ(added.Left, from);
  EXPECT_EQ(added.Right, to);
  EXPECT_GT(added.Top, kltext::Metrics(plain->Canvas().Font()).Ascent);
  EXPECT_LE(added.Height(), 3);
}

}  // namespace
