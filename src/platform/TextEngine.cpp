// FreeType + fontconfig text rendering with a per-font glyph cache, HarfBuzz
// shaping and FriBidi run ordering, and the DrawText layout rules (prefix "&",
// tabs, CR/LF lines, alignment, clipping).
#include "platform/TextEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kltext {

// ---------------------------------------------------------------- surfaces

RawSurface::RawSurface(uint8_t* pixels, std::ptrdiff_t stride, int width, int height,
                       int bytesPerPixel)
    : FPixels(pixels), FStride(stride), FBpp(bytesPerPixel) {
  Width = width;
  Height = height;
}

namespace {
// Exact rounded (d * (255 - a) + c * a) / 255 without a division.
inline uint8_t Mix(unsigned d, unsigned c, unsigned a) {
  unsigned v = d * (255 - a) + c * a + 128;
  return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

// Premultiplied c over d: c + d * (255 - a) / 255, rounded.
inline uint8_t Over(unsigned d, unsigned c, unsigned a) {
  unsigned v = d * (255 - a) + 128;
  v = c + ((v + (v >> 8)) >> 8);
  return static_cast<uint8_t>(std::min(v, 255u));
}
}  // namespace

void Surface::BlendColourSpan(int x, int y, const uint8_t* bgra, int n) {
  for (int i = 0; i < n; ++i, bgra += 4) {
    const unsigned a = bgra[3];
    if (a == 0) continue;
    auto straight = [a](unsigned c) { return static_cast<uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
    const uint8_t cov = static_cast<uint8_t>(a);
    BlendSpan(x + i, y, &cov, 1, straight(bgra[2]), straight(bgra[1]), straight(bgra[0]));
  }
}

namespace {
// The byte step is a template argument so that the loop is specialised for
// 24- and 32-bit rows.
template <int Bpp>
void BlendRow(uint8_t* p, const uint8_t* coverage, int n, uint8_t r, uint8_t g, uint8_t b) {
  for (int i = 0; i < n; ++i, p += Bpp) {
    const unsigned a = coverage[i];
    if (a == 0) continue;
    if (a == 255) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    } else {
      p[0] = Mix(p[0], b, a);
      p[1] = Mix(p[1], g, a);
      p[2] = Mix(p[2], r, a);
    }
  }
}
}  // namespace

void RawSurface::BlendSpan(int x, int y, const uint8_t* coverage, int n, uint8_t r, uint8_t g,
                           uint8_t b) {
  uint8_t* p = Row(y) + static_cast<std::ptrdiff_t>(x) * FBpp;
  if (FBpp == 3) BlendRow<3>(p, coverage, n, r, g, b);
  else BlendRow<4>(p, coverage, n, r, g, b);
}

void RawSurface::FillSpan(int x, int y, int n, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = Row(y) + static_cast<std::ptrdiff_t>(x) * FBpp;
  for (int i = 0; i < n; ++i, p += FBpp) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
}

void RawSurface::BlendColourSpan(int x, int y, const uint8_t* bgra, int n) {
  uint8_t* p = Row(y) + static_cast<std::ptrdiff_t>(x) * FBpp;
  for (int i = 0; i < n; ++i, p += FBpp, bgra += 4) {
    const unsigned a = bgra[3];
    if (a == 0) continue;
    p[0] = Over(p[0], bgra[0], a);
    p[1] = Over(p[1], bgra[1], a);
    p[2] = Over(p[2], bgra[2], a);
  }
}

namespace {

// ---------------------------------------------------------------- UTF-8

// Malformed sequences (stray continuation bytes, overlong forms, surrogates,
// values past U+10FFFF, truncation) become U+FFFD, one per bad byte.
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

// ---------------------------------------------------------------- fonts

// Em sizes beyond this are clamped: a hostile settings file must not make us
// allocate glyph bitmaps of gigabytes.
constexpr double kMaxEmPixels = 1000.0;
// Height 0 asks for "the default size".
constexpr double kDefaultEmPixels = 12.0;
constexpr size_t kMaxGlyphBytesPerFont = 8u << 20;
constexpr size_t kMaxGlyphsPerFont = 4096;
constexpr size_t kMaxFontInstances = 12;
constexpr size_t kMaxResolvedNames = 24;
// Shaped lines kept per font: the flip display measures and draws the same
// caption on every frame.
constexpr size_t kMaxShapedLines = 256;

struct FaceChoice {
  std::string File;
  int Index = 0;
  bool Embolden = false;
  bool HasMatrix = false;
  FT_Matrix Matrix{0x10000, 0, 0, 0x10000};
};

// fontconfig's answer for one (name, bold, italic): the candidates best first,
// kept for finding a fallback face per character.
struct Resolved {
  FcPattern* Request = nullptr;
  FcFontSet* Candidates = nullptr;
  ~Resolved() {
    if (Candidates) FcFontSetDestroy(Candidates);
    if (Request) FcPatternDestroy(Request);
  }
};

struct Glyph {
  int Left = 0;  // bitmap origin relative to the pen, x to the right
  int Top = 0;   // rows of the bitmap above the baseline
  int Width = 0;
  int Rows = 0;
  int Advance = 0;
  bool Colour = false;
  std::vector<uint8_t> Coverage;  // Width * Rows, 0..255; premultiplied BGRA x4 when Colour
  std::vector<int> Spans;         // per row: first inked column, one past the last
};

class FontInstance;

struct SizedFace {
  FT_Face Face = nullptr;
  bool Embolden = false;
  bool Colour = false;       // has colour glyphs (bitmap strikes or layers)
  double BitmapScale = 1.0;  // em / strike size for faces that only have bitmaps
  int Id = 0;                // index in the owner's Faces
  std::string File;
  FontInstance* Owner = nullptr;
  hb_font_t* Hb = nullptr;
  ~SizedFace() {
    if (Hb) hb_font_destroy(Hb);
    if (Face) FT_Done_Face(Face);
  }
};

struct Stroke {
  int Top = 0;  // first row relative to the baseline (positive = below)
  int Thickness = 1;
};

// One glyph of a shaped line, in visual order. Positions are whole pixels
// from the line start: the pen where its advance starts, and the offset of the
// glyph's origin from that pen (marks, cursive attachment).
struct PlacedGlyph {
  int Face = 0;
  uint32_t Index = 0;
  int Pen = 0;
  int Dx = 0;
  int Dy = 0;  // up
  int Advance = 0;
  int Cluster = 0;
};

struct Shaped {
  std::vector<PlacedGlyph> Glyphs;
  int Width = 0;
  // Per character (logical order), in 1/64 pixels: the advance of the
  // cluster it starts; what word wrapping adds up.
  std::vector<int32_t> CharAdvance;
};

class FontInstance {
 public:
  std::shared_ptr<Resolved> Names;
  std::unique_ptr<SizedFace> Primary;
  std::string PrimaryFile;
  int PrimaryIndex = 0;
  std::map<std::pair<std::string, int>, std::unique_ptr<SizedFace>> Fallbacks;
  std::vector<SizedFace*> Faces;  // by Id; Primary is 0
  // Face id chosen for a character; emoji presentation is keyed with kEmojiKey set.
  std::unordered_map<char32_t, int> FaceOf;
  double Em = kDefaultEmPixels;
  FontMetrics M;
  Stroke Underline;
  Stroke StrikeOut;
  std::unordered_map<uint64_t, Glyph> Glyphs;  // face id << 32 | glyph index
  size_t GlyphBytes = 0;
  std::unordered_map<std::u32string, std::shared_ptr<const Shaped>> Lines;
};

FaceChoice ChoiceFrom(FcConfig* config, FcPattern* request, FcPattern* font) {
  FaceChoice c;
  FcPattern* prepared = FcFontRenderPrepare(config, request, font);
  FcPattern* p = prepared ? prepared : font;
  FcChar8* file = nullptr;
  if (FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch && file)
    c.File = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) c.Index = index;
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) c.Embolden = embolden;
  FcMatrix* m = nullptr;
  if (FcPatternGetMatrix(p, FC_MATRIX, 0, &m) == FcResultMatch && m &&
      (m->xx != 1 || m->xy != 0 || m->yx != 0 || m->yy != 1)) {
    c.HasMatrix = true;
    c.Matrix.xx = static_cast<FT_Fixed>(std::lround(m->xx * 65536.0));
    c.Matrix.xy = static_cast<FT_Fixed>(std::lround(m->xy * 65536.0));
    c.Matrix.yx = static_cast<FT_Fixed>(std::lround(m->yx * 65536.0));
    c.Matrix.yy = static_cast<FT_Fixed>(std::lround(m->yy * 65536.0));
  }
  if (prepared) FcPatternDestroy(prepared);
  return c;
}

class Engine {
 public:
  static Engine& Get() {
    static Engine engine;
    return engine;
  }

  // Released at exit so that leak checkers see every face and pattern freed
  // (fontconfig stores its pointers as offsets, which they cannot follow).
  ~Engine() {
    FInstances.clear();
    FResolved.clear();
    if (FBuffer) hb_buffer_destroy(FBuffer);
    if (FAdvanceFuncs) hb_font_funcs_destroy(FAdvanceFuncs);
    if (FLibrary) FT_Done_FreeType(FLibrary);
    if (FConfig) FcConfigDestroy(FConfig);
  }

  std::mutex Mutex;

  FontInstance& Instance(const TFont& font);
  const Glyph& GetGlyph(FontInstance& f, int face, uint32_t index);
  // The face a character is drawn from, given the face of the one before it
  // (-1 at the start) and whether the next one asks for emoji presentation.
  int FaceFor(FontInstance& f, char32_t cp, int previous, bool emojiNext);
  hb_font_t* HbFont(FontInstance& f, int face);
  hb_buffer_t* Buffer() { return FBuffer; }

 private:
  Engine() {
    if (FT_Init_FreeType(&FLibrary) != 0) FLibrary = nullptr;
    FConfig = FcInitLoadConfigAndFonts();
    FBuffer = hb_buffer_create();
  }

  std::shared_ptr<Resolved> Resolve(const std::string& name, bool bold, bool italic);
  std::unique_ptr<SizedFace> Open(const FaceChoice& choice, double em);
  SizedFace* FallbackFor(FontInstance& f, char32_t cp, bool colourOnly);
  void Measure(FontInstance& f, int height);
  void Adopt(FontInstance& f, SizedFace* face);

  FT_Library FLibrary = nullptr;
  FcConfig* FConfig = nullptr;
  hb_buffer_t* FBuffer = nullptr;
  hb_font_funcs_t* FAdvanceFuncs = nullptr;
  std::list<std::pair<std::string, std::shared_ptr<Resolved>>> FResolved;
  std::list<std::pair<std::string, std::unique_ptr<FontInstance>>> FInstances;
};

std::shared_ptr<Resolved> Engine::Resolve(const std::string& name, bool bold, bool italic) {
  // Length first, so that no name can pose as another name plus flags.
  std::string key = std::to_string(name.size()) + ':' + name;
  key += bold ? 'b' : '-';
  key += italic ? 'i' : '-';
  for (auto it = FResolved.begin(); it != FResolved.end(); ++it) {
    if (it->first == key) {
      FResolved.splice(FResolved.begin(), FResolved, it);
      return FResolved.front().second;
    }
  }
  auto r = std::make_shared<Resolved>();
  if (FConfig) {
    r->Request = FcPatternCreate();
    FcPatternAddString(r->Request, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(r->Request, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(r->Request, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(FConfig, r->Request, FcMatchPattern);
    FcDefaultSubstitute(r->Request);
    FcResult result = FcResultNoMatch;
    r->Candidates = FcFontSort(FConfig, r->Request, FcTrue, nullptr, &result);
  }
  FResolved.emplace_front(std::move(key), r);
  if (FResolved.size() > kMaxResolvedNames) FResolved.pop_back();
  return r;
}

bool SetEm(FT_Face face, double em) {
  const auto em26 = static_cast<FT_F26Dot6>(std::lround(em * 64.0));
  if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(em26, 1), 72, 72) == 0) return true;
  // Bitmap-only faces: take the strike nearest above the em (colour emoji
  // come in one large strike and are scaled down), else the largest.
  if (face->num_fixed_sizes <= 0) return false;
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; ++i) {
    const FT_Pos have = face->available_sizes[best].y_ppem, size = face->available_sizes[i].y_ppem;
    const bool haveBig = have >= em26, big = size >= em26;
    if ((big && (!haveBig || size < have)) || (!big && !haveBig && size > have)) best = i;
  }
  return FT_Select_Size(face, best) == 0;
}

// Scale of a face that has only bitmaps: its strike drawn at the em.
double StrikeScale(FT_Face face, double em) {
  if (FT_IS_SCALABLE(face) || !face->size || face->size->metrics.y_ppem == 0) return 1.0;
  return em / face->size->metrics.y_ppem;
}

std::unique_ptr<SizedFace> Engine::Open(const FaceChoice& choice, double em) {
  if (!FLibrary || choice.File.empty()) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(FLibrary, choice.File.c_str(), choice.Index, &face) != 0) return nullptr;
  auto sized = std::make_unique<SizedFace>();
  sized->Face = face;
  sized->Embolden = choice.Embolden;
  sized->File = choice.File;
  sized->Colour = FT_HAS_COLOR(face);
  if (!SetEm(face, em)) return nullptr;
  sized->BitmapScale = StrikeScale(face, em);
  // fontconfig's matrix on a bitmap face scales its strike to the request
  // (and would move our advances); we scale such faces ourselves.
  if (choice.HasMatrix && FT_IS_SCALABLE(face)) {
    FT_Matrix m = choice.Matrix;
    FT_Set_Transform(face, &m, nullptr);
  }
  return sized;
}

void Engine::Adopt(FontInstance& f, SizedFace* face) {
  if (!face) return;
  face->Id = static_cast<int>(f.Faces.size());
  face->Owner = &f;
  f.Faces.push_back(face);
}

// Windows-style metrics: the cell is usWinAscent + usWinDescent scaled to the
// em, and a positive height asks for exactly that cell.
void Engine::Measure(FontInstance& f, int height) {
  double winA = 0, winD = 0, ave = 0, upem = 0, strikePos = 0, strikeSize = 0;
  double ulPos = 0, ulThick = 0;
  FT_Face face = f.Primary ? f.Primary->Face : nullptr;
  if (face && FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
    upem = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
      winA = os2->usWinAscent;
      winD = os2->usWinDescent;
      ave = os2->xAvgCharWidth;
      strikePos = os2->yStrikeoutPosition;
      strikeSize = os2->yStrikeoutSize;
    } else {
      winA = face->ascender;
      winD = -face->descender;
    }
    ulPos = face->underline_position;
    ulThick = face->underline_thickness;
  }
  if (winA + winD <= 0) {  // no usable face: a plain proportion keeps layout sane
    upem = 1000, winA = 900, winD = 200, ave = 450;
  }
  if (strikeSize <= 0) strikePos = upem * 0.26, strikeSize = upem * 0.05;
  if (ulThick <= 0) ulPos = -upem * 0.1, ulThick = upem * 0.05;

  double em;
  if (height < 0) em = -static_cast<double>(height);
  else if (height > 0) em = height * upem / (winA + winD);
  else em = kDefaultEmPixels;
  const bool clamped = em > kMaxEmPixels;
  em = std::clamp(em, 1.0, kMaxEmPixels);
  f.Em = em;
  const double scale = em / upem;
  if (height > 0 && !clamped) {
    f.M.Ascent = static_cast<int>(std::lround(height * winA / (winA + winD)));
    f.M.Descent = height - f.M.Ascent;
  } else {
    f.M.Ascent = static_cast<int>(std::lround(winA * scale));
    f.M.Descent = static_cast<int>(std::lround(winD * scale));
  }
  f.M.AveCharWidth = std::max(1, static_cast<int>(std::lround(ave * scale)));
  if (ave <= 0) f.M.AveCharWidth = std::max(1, static_cast<int>(std::lround(em * 0.45)));

  f.Underline.Thickness = std::max(1, static_cast<int>(std::lround(ulThick * scale)));
  f.Underline.Top = static_cast<int>(std::lround(-ulPos * scale - f.Underline.Thickness / 2.0));
  // Keep the underline below the baseline and inside the cell where it fits.
  f.Underline.Top = std::min(f.Underline.Top, f.M.Descent - f.Underline.Thickness);
  f.Underline.Top = std::max(f.Underline.Top, 1);
  f.StrikeOut.Thickness = std::max(1, static_cast<int>(std::lround(strikeSize * scale)));
  f.StrikeOut.Top = -static_cast<int>(std::lround(strikePos * scale));
}

FontInstance& Engine::Instance(const TFont& font) {
  const bool bold = font.HasStyle(fsBold);
  const bool italic = font.HasStyle(fsItalic);
  std::string key = std::to_string(font.Name().size()) + ':' + font.Name();
  key += bold ? 'b' : '-';
  key += italic ? 'i' : '-';
  key += std::to_string(font.Height());
  for (auto it = FInstances.begin(); it != FInstances.end(); ++it) {
    if (it->first == key) {
      if (it != FInstances.begin()) FInstances.splice(FInstances.begin(), FInstances, it);
      return *FInstances.front().second;
    }
  }

  auto f = std::make_unique<FontInstance>();
  f->Names = Resolve(font.Name(), bold, italic);
  // The em size depends on the face's metrics when the height is a cell
  // height, so open once at a nominal size, measure, then size for real.
  FcFontSet* set = f->Names->Candidates;
  FaceChoice chosen;
  for (int i = 0; set && i < set->nfont && !f->Primary; ++i) {
    chosen = ChoiceFrom(FConfig, f->Names->Request, set->fonts[i]);
    f->Primary = Open(chosen, kDefaultEmPixels);
  }
  Measure(*f, font.Height());
  if (f->Primary) {
    SetEm(f->Primary->Face, f->Em);
    f->Primary->BitmapScale = StrikeScale(f->Primary->Face, f->Em);
    f->PrimaryFile = chosen.File;
    f->PrimaryIndex = chosen.Index;
    Adopt(*f, f->Primary.get());
  }
  FInstances.emplace_front(std::move(key), std::move(f));
  if (FInstances.size() > kMaxFontInstances) FInstances.pop_back();
  return *FInstances.front().second;
}

// The first candidate after the font's own face that has cp (and colour
// glyphs, when asked for).
SizedFace* Engine::FallbackFor(FontInstance& f, char32_t cp, bool colourOnly) {
  FcFontSet* set = f.Names->Candidates;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch || !cs ||
        !FcCharSetHasChar(cs, cp))
      continue;
    FcBool colour = FcFalse;
    if (colourOnly &&
        (FcPatternGetBool(set->fonts[i], FC_COLOR, 0, &colour) != FcResultMatch || !colour))
      continue;
    FaceChoice c = ChoiceFrom(FConfig, f.Names->Request, set->fonts[i]);
    if (c.File == f.PrimaryFile && c.Index == f.PrimaryIndex) continue;
    auto key = std::make_pair(c.File, c.Index);
    auto it = f.Fallbacks.find(key);
    if (it == f.Fallbacks.end()) {
      it = f.Fallbacks.emplace(key, Open(c, f.Em)).first;
      Adopt(f, it->second.get());
    }
    SizedFace* face = it->second.get();
    if (face && FT_Get_Char_Index(face->Face, cp) != 0 && (!colourOnly || face->Colour))
      return face;
  }
  return nullptr;
}

// Characters that belong with the one before them: combining marks, joiners,
// variation selectors, emoji modifiers and tags, the keycap.
bool Clings(char32_t cp) {
  if (cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x20E3 ||
      (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F) ||
      (cp >= 0xE0100 && cp <= 0xE01EF))
    return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// Shaping hides these when the face lacks them, so they never need a face of
// their own.
bool IsInvisibleJoiner(char32_t cp) {
  return cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0xE0100 && cp <= 0xE01EF);
}

// Characters shown as emoji (in colour) unless a text variation selector
// follows: the pictographic blocks, regional indicators and the symbols of
// the older blocks that default to emoji presentation.
bool IsEmojiPresentation(char32_t cp) {
  if ((cp >= 0x1F300 && cp <= 0x1F64F) || (cp >= 0x1F680 && cp <= 0x1F6FF) ||
      (cp >= 0x1F900 && cp <= 0x1FAFF) || (cp >= 0x1F1E6 && cp <= 0x1F1FF))
    return true;
  static const char32_t kSingles[] = {
      0x231A, 0x231B, 0x23E9, 0x23EA, 0x23EB, 0x23EC, 0x23F0, 0x23F3, 0x25FD, 0x25FE,
      0x2614, 0x2615, 0x267F, 0x2693, 0x26A1, 0x26AA, 0x26AB, 0x26BD, 0x26BE, 0x26C4,
      0x26C5, 0x26CE, 0x26D4, 0x26EA, 0x26F2, 0x26F3, 0x26F5, 0x26FA, 0x26FD, 0x2705,
      0x270A, 0x270B, 0x2728, 0x274C, 0x274E, 0x2753, 0x2754, 0x2755, 0x2757, 0x2795,
      0x2796, 0x2797, 0x27B0, 0x27BF, 0x2B1B, 0x2B1C, 0x2B50, 0x2B55, 0x1F004, 0x1F0CF,
      0x1F18E, 0x1F201, 0x1F21A, 0x1F22F, 0x1F250, 0x1F251};
  if (cp >= 0x2648 && cp <= 0x2653) return true;  // zodiac
  if (cp >= 0x1F191 && cp <= 0x1F19A) return true;
  if ((cp >= 0x1F232 && cp <= 0x1F236) || (cp >= 0x1F238 && cp <= 0x1F23A)) return true;
  return std::find(std::begin(kSingles), std::end(kSingles), cp) != std::end(kSingles);
}

constexpr char32_t kEmojiKey = 0x80000000u;
constexpr size_t kMaxFaceChoices = 8192;

int Engine::FaceFor(FontInstance& f, char32_t cp, int previous, bool emojiNext) {
  if (f.Faces.empty()) return 0;
  if (previous >= 0 && Clings(cp) &&
      (IsInvisibleJoiner(cp) || FT_Get_Char_Index(f.Faces[previous]->Face, cp) != 0))
    return previous;
  const bool emoji = (emojiNext || IsEmojiPresentation(cp)) && !f.Faces[0]->Colour;
  const char32_t key = emoji ? (cp | kEmojiKey) : cp;
  auto it = f.FaceOf.find(key);
  if (it != f.FaceOf.end()) return it->second;
  int id = -1;
  if (emoji) {
    if (SizedFace* c = FallbackFor(f, cp, true)) id = c->Id;
  }
  if (id < 0) {
    id = 0;  // glyph 0 of the font's own face when no face has cp: its missing-glyph box
    if (FT_Get_Char_Index(f.Faces[0]->Face, cp) == 0) {
      if (SizedFace* fb = FallbackFor(f, cp, false)) id = fb->Id;
    }
  }
  if (f.FaceOf.size() >= kMaxFaceChoices) f.FaceOf.clear();
  f.FaceOf.emplace(key, id);
  return id;
}

// HarfBuzz reads the face's tables itself; only the advances come from our
// glyph cache, so that text without kerning keeps the whole-pixel advances of
// the hinted glyphs it is drawn with.
hb_position_t CachedAdvance(hb_font_t*, void* data, hb_codepoint_t glyph, void*) {
  auto* face = static_cast<SizedFace*>(data);
  return Engine::Get().GetGlyph(*face->Owner, face->Id, glyph).Advance * 64;
}

hb_font_t* Engine::HbFont(FontInstance& f, int id) {
  SizedFace* s = f.Faces[static_cast<size_t>(id)];
  if (s->Hb) return s->Hb;
  if (!FAdvanceFuncs) {
    FAdvanceFuncs = hb_font_funcs_create();
    hb_font_funcs_set_glyph_h_advance_func(FAdvanceFuncs, CachedAdvance, nullptr, nullptr);
    hb_font_funcs_make_immutable(FAdvanceFuncs);
  }
  hb_face_t* face = hb_ft_face_create_referenced(s->Face);
  hb_font_t* parent = hb_font_create(face);
  hb_face_destroy(face);
  const int scale = static_cast<int>(std::lround(f.Em * 64.0));
  hb_font_set_scale(parent, scale, scale);
  s->Hb = hb_font_create_sub_font(parent);
  hb_font_destroy(parent);
  hb_font_set_funcs(s->Hb, FAdvanceFuncs, s, nullptr);
  return s->Hb;
}

// Area-averages n samples spaced srcStep apart into m samples spaced dstStep.
void Resample(const float* src, int n, int srcStep, float* dst, int m, int dstStep) {
  const double ratio = static_cast<double>(n) / m;
  for (int i = 0; i < m; ++i) {
    const double a = i * ratio, b = (i + 1) * ratio;
    double sum = 0;
    for (int k = static_cast<int>(a); k < n && k < b; ++k)
      sum += src[k * srcStep] * (std::min(b, k + 1.0) - std::max(a, static_cast<double>(k)));
    dst[i * dstStep] = static_cast<float>(sum / ratio);
  }
}

// Scales a bitmap of `channels` bytes per pixel from w x h to nw x nh.
std::vector<uint8_t> ScaleBitmap(const std::vector<uint8_t>& src, int w, int h, int channels,
                                 int nw, int nh) {
  std::vector<float> in(src.begin(), src.end());
  std::vector<float> mid(static_cast<size_t>(nw) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < channels; ++c)
      Resample(in.data() + static_cast<size_t>(y) * w * channels + c, w, channels,
               mid.data() + static_cast<size_t>(y) * nw * channels + c, nw, channels);
  std::vector<float> out(static_cast<size_t>(nw) * nh * channels);
  for (int x = 0; x < nw; ++x)
    for (int c = 0; c < channels; ++c)
      Resample(mid.data() + static_cast<size_t>(x) * channels + c, h, nw * channels,
               out.data() + static_cast<size_t>(x) * channels + c, nh, nw * channels);
  std::vector<uint8_t> bytes(out.size());
  for (size_t i = 0; i < out.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::clamp(std::lround(out[i]), 0L, 255L));
  return bytes;
}

void Render(SizedFace& sized, FT_UInt index, Glyph& g) {
  FT_Face face = sized.Face;
  FT_Int32 load = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;
  if (sized.Colour) load |= FT_LOAD_COLOR;
  if (FT_Load_Glyph(face, index, load) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  if (sized.Embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(slot);
  const double scale = sized.BitmapScale;
  g.Advance = scale == 1.0 ? static_cast<int>((slot->advance.x + 32) >> 6)
                           : static_cast<int>(std::lround(slot->advance.x / 64.0 * scale));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0) return;
  g.Left = slot->bitmap_left;
  g.Top = slot->bitmap_top;
  g.Width = static_cast<int>(bm.width);
  g.Rows = static_cast<int>(bm.rows);
  g.Colour = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
  const int channels = g.Colour ? 4 : 1;
  g.Coverage.assign(static_cast<size_t>(g.Width) * g.Rows * channels, 0);
  for (int y = 0; y < g.Rows; ++y) {
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    uint8_t* dst = g.Coverage.data() + static_cast<size_t>(y) * g.Width * channels;
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const unsigned grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
      for (int x = 0; x < g.Width; ++x)
        dst[x] = grays == 255 ? src[x] : static_cast<uint8_t>(src[x] * 255u / grays);
    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int x = 0; x < g.Width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else if (g.Colour) {
      std::copy(src, src + static_cast<size_t>(g.Width) * 4, dst);  // premultiplied already
    } else {
      g.Coverage.clear();
      g.Width = g.Rows = 0;
      return;
    }
  }
  // A face with only bitmaps (colour emoji come in one 109-pixel strike) is
  // drawn at the font's size.
  if (scale != 1.0) {
    const int nw = std::max(1, static_cast<int>(std::lround(g.Width * scale)));
    const int nh = std::max(1, static_cast<int>(std::lround(g.Rows * scale)));
    g.Coverage = ScaleBitmap(g.Coverage, g.Width, g.Rows, channels, nw, nh);
    g.Left = static_cast<int>(std::lround(g.Left * scale));
    g.Top = static_cast<int>(std::lround(g.Top * scale));
    g.Width = nw;
    g.Rows = nh;
  }
  // Most of a glyph's box is empty; blending only the inked part of each row
  // roughly halves the drawing time.
  g.Spans.assign(static_cast<size_t>(g.Rows) * 2, 0);
  for (int y = 0; y < g.Rows; ++y) {
    const uint8_t* row = g.Coverage.data() + static_cast<size_t>(y) * g.Width * channels;
    auto alpha = [&](int x) { return row[x * channels + channels - 1]; };
    int a = 0, b = g.Width;
    while (a < b && alpha(a) == 0) ++a;
    while (b > a && alpha(b - 1) == 0) --b;
    g.Spans[2 * y] = a;
    g.Spans[2 * y + 1] = b;
  }
}

bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

const Glyph& Engine::GetGlyph(FontInstance& f, int face, uint32_t index) {
  const uint64_t key = (static_cast<uint64_t>(face) << 32) | index;
  auto it = f.Glyphs.find(key);
  if (it != f.Glyphs.end()) return it->second;
  if (f.GlyphBytes > kMaxGlyphBytesPerFont || f.Glyphs.size() >= kMaxGlyphsPerFont) {
    f.Glyphs.clear();
    f.GlyphBytes = 0;
  }
  Glyph g;
  if (face >= 0 && static_cast<size_t>(face) < f.Faces.size())
    Render(*f.Faces[static_cast<size_t>(face)], index, g);
  f.GlyphBytes += g.Coverage.size() + g.Spans.size() * sizeof(int) + sizeof(Glyph);
  return f.Glyphs.emplace(key, std::move(g)).first->second;
}

// ---------------------------------------------------------------- shaping

// Paragraph direction: that of the first strong letter, left to right when
// there is none.
bool ParagraphRtl(const std::u32string& s) {
  for (char32_t c : s) {
    const FriBidiCharType t = fribidi_get_bidi_type(c);
    if (FRIBIDI_IS_LETTER(t)) return FRIBIDI_IS_RTL(t);
  }
  return false;
}

inline int Pixels(int64_t v) { return static_cast<int>((v + 32) >> 6); }

enum class RunKind { Text, Tab, Control };

struct Run {
  int Start = 0, End = 0;
  int Level = 0;
  int Face = 0;
  hb_script_t Script = HB_SCRIPT_INVALID;
  RunKind Kind = RunKind::Text;
};

// Shapes one line: bidi levels, runs of one level, script and face, each
// shaped by HarfBuzz, the runs put in visual order and placed left to right.
// Tabs (with DT_EXPANDTABS) jump to the next stop; other control characters
// take no room and draw nothing.
std::shared_ptr<const Shaped> ShapeLine(Engine& e, FontInstance& f, const std::u32string& s,
                                        bool rtl, unsigned flags) {
  const bool tabs = (flags & DT_EXPANDTABS) != 0;
  std::u32string key = s;
  key.push_back(0x110000 + (rtl ? 1 : 0) + (tabs ? 2 : 0));
  auto cached = f.Lines.find(key);
  if (cached != f.Lines.end()) return cached->second;

  auto out = std::make_shared<Shaped>();
  const int n = static_cast<int>(s.size());
  out->CharAdvance.assign(s.size(), 0);
  if (n > 0 && !f.Faces.empty()) {
    // Levels (rules P2 to L1 part 3), then trailing white space at the
    // paragraph's level (L1 part 4).
    std::vector<FriBidiCharType> types(s.size());
    std::vector<FriBidiBracketType> brackets(s.size());
    std::vector<FriBidiLevel> levels(s.size(), rtl ? 1 : 0);
    const auto* str = reinterpret_cast<const FriBidiChar*>(s.data());
    fribidi_get_bidi_types(str, n, types.data());
    fribidi_get_bracket_types(str, n, types.data(), brackets.data());
    FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base,
                                            levels.data()) == 0)
      std::fill(levels.begin(), levels.end(), rtl ? 1 : 0);
    for (int i = n - 1; i >= 0 && (types[i] == FRIBIDI_TYPE_WS || FRIBIDI_IS_EXPLICIT_OR_BN(types[i]) ||
                                   FRIBIDI_IS_ISOLATE(types[i]));
         --i)
      levels[i] = rtl ? 1 : 0;

    // Scripts: common and inherited characters take their neighbour's.
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(s.size(), HB_SCRIPT_INVALID);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (int i = 0; i < n; ++i) {
      const hb_script_t sc = hb_unicode_script(uf, s[i]);
      if (sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED && sc != HB_SCRIPT_UNKNOWN) last = sc;
      scripts[i] = last;
    }
    {
      hb_script_t first = HB_SCRIPT_INVALID;
      for (int i = 0; i < n && first == HB_SCRIPT_INVALID; ++i) first = scripts[i];
      for (int i = 0; i < n && scripts[i] == HB_SCRIPT_INVALID; ++i) scripts[i] = first;
    }

    std::vector<Run> runs;
    int previous = -1;
    for (int i = 0; i < n; ++i) {
      const char32_t c = s[i];
      Run r;
      r.Start = i;
      r.End = i + 1;
      r.Level = levels[i];
      r.Script = scripts[i];
      if (IsControl(c)) {
        r.Kind = (c == U'\t' && tabs) ? RunKind::Tab : RunKind::Control;
        r.Face = -1;
        previous = -1;
        runs.push_back(r);
        continue;
      }
      r.Face = e.FaceFor(f, c, previous, i + 1 < n && s[i + 1] == 0xFE0F);
      previous = r.Face;
      if (!runs.empty()) {
        Run& back = runs.back();
        if (back.Kind == RunKind::Text && back.Face == r.Face && back.Level == r.Level &&
            back.Script == r.Script) {
          back.End = i + 1;
          continue;
        }
      }
      runs.push_back(r);
    }

    // Rule L2: from the highest level down to the lowest odd one, reverse
    // every sequence of runs at that level or above.
    std::vector<size_t> order(runs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    int high = 0, low = 255;
    for (const Run& r : runs) high = std::max(high, r.Level), low = std::min(low, r.Level);
    if (low % 2 == 0) ++low;
    for (int level = high; level >= low; --level) {
      for (size_t i = 0; i < order.size();) {
        if (runs[order[i]].Level < level) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < order.size() && runs[order[j]].Level >= level) ++j;
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                     order.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
    }

    int64_t pen = 0;  // 1/64 pixels
    hb_buffer_t* buf = e.Buffer();
    for (size_t k : order) {
      const Run& r = runs[k];
      if (r.Kind != RunKind::Text) {
        PlacedGlyph g;
        g.Face = -1;
        g.Cluster = r.Start;
        g.Pen = Pixels(pen);
        if (r.Kind == RunKind::Tab) {
          const int tab = 8 * f.M.AveCharWidth;
          pen = static_cast<int64_t>((g.Pen / tab + 1) * tab) * 64;
        }
        g.Advance = Pixels(pen) - g.Pen;
        out->Glyphs.push_back(g);
        continue;
      }
      hb_buffer_clear_contents(buf);
      // The whole line goes in as context, so letters join across runs.
      hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(s.data()), n,
                          static_cast<unsigned>(r.Start), r.End - r.Start);
      hb_buffer_set_direction(buf, (r.Level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      if (r.Script != HB_SCRIPT_INVALID) hb_buffer_set_script(buf, r.Script);
      hb_buffer_guess_segment_properties(buf);
      hb_shape(e.HbFont(f, r.Face), buf, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
      for (unsigned g = 0; g < count; ++g) {
        PlacedGlyph p;
        p.Face = r.Face;
        p.Index = info[g].codepoint;
        p.Cluster = static_cast<int>(info[g].cluster);
        p.Pen = Pixels(pen);
        p.Dx = Pixels(pen + pos[g].x_offset) - p.Pen;
        p.Dy = Pixels(pos[g].y_offset);
        pen += pos[g].x_advance;
        p.Advance = Pixels(pen) - p.Pen;
        if (p.Cluster >= 0 && p.Cluster < n) out->CharAdvance[p.Cluster] += pos[g].x_advance;
        out->Glyphs.push_back(p);
      }
    }
    out->Width = std::max(0, Pixels(pen));
  }
  if (f.Lines.size() >= kMaxShapedLines) f.Lines.clear();
  f.Lines.emplace(std::move(key), out);
  return out;
}

// ---------------------------------------------------------------- layout

struct Line {
  std::u32string Chars;
  int Prefix = -1;   // index of the character whose prefix underline is drawn
  bool Rtl = false;  // its paragraph runs right to left
  std::shared_ptr<const Shaped> Shape;
  int Width = 0;
};

// Splits into lines at CR, LF and CR LF (unless single-line) and strips "&"
// prefixes: "&&" is one "&", "&x" marks x for underlining (the last one of a
// line wins), "&" before a line break vanishes, and an "&" that ends the text
// is drawn as it is (as Windows does).
std::vector<Line> SplitLines(const std::u32string& text, unsigned flags) {
  std::vector<Line> lines;
  const bool prefix = (flags & DT_NOPREFIX) == 0;
  const bool single = (flags & DT_SINGLELINE) != 0;
  Line cur;
  bool open = false;  // cur holds a line that has not been pushed yet
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (!single && (c == U'\r' || c == U'\n')) {
      lines.push_back(std::move(cur));
      cur = Line();
      open = false;
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      continue;
    }
    open = true;
    if (prefix && c == U'&' && i + 1 < text.size()) {
      if (text[i + 1] == U'&') {
        cur.Chars.push_back(U'&');
        ++i;
      } else {
        cur.Prefix = static_cast<int>(cur.Chars.size());
      }
      continue;
    }
    cur.Chars.push_back(c);
  }
  if (open) lines.push_back(std::move(cur));
  for (Line& line : lines) line.Rtl = ParagraphRtl(line.Chars);
  return lines;
}

void Place(Engine& e, FontInstance& f, Line& line, unsigned flags) {
  line.Shape = ShapeLine(e, f, line.Chars, line.Rtl, flags);
  line.Width = line.Shape->Width;
}

// Greedy word wrap at spaces, in logical order over the shaped advances; a
// word wider than the rectangle stays whole. Each piece keeps its
// paragraph's direction.
std::vector<Line> WrapLines(Engine& e, FontInstance& f, std::vector<Line> lines, int width,
                            unsigned flags) {
  std::vector<Line> out;
  const int64_t limit = static_cast<int64_t>(width) * 64;
  const int tab = 8 * f.M.AveCharWidth;
  for (Line& line : lines) {
    const std::u32string& s = line.Chars;
    const std::shared_ptr<const Shaped> shaped = ShapeLine(e, f, s, line.Rtl, flags);
    size_t start = 0;
    do {
      int64_t x = 0;
      size_t i = start, breakAt = std::string::npos;
      for (; i < s.size(); ++i) {
        if (s[i] == U' ' && i > start) breakAt = i;
        int64_t next = x + shaped->CharAdvance[i];
        if (s[i] == U'\t' && (flags & DT_EXPANDTABS))
          next = static_cast<int64_t>((Pixels(x) / tab + 1) * tab) * 64;
        if (next > limit && breakAt != std::string::npos && s[i] != U' ') break;
        x = next;
      }
      size_t end = i < s.size() ? breakAt : s.size();
      Line piece;
      piece.Chars = s.substr(start, end - start);
      piece.Rtl = line.Rtl;
      if (line.Prefix >= static_cast<int>(start) && line.Prefix < static_cast<int>(end))
        piece.Prefix = line.Prefix - static_cast<int>(start);
      out.push_back(std::move(piece));
      start = end;
      while (start < s.size() && s[start] == U' ') ++start;
    } while (start < s.size());
  }
  return out;
}

struct Colour {
  uint8_t R, G, B;
};

Colour ToColour(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return Colour{GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
}

void FillRows(Surface& s, const TRect& clip, int left, int right, int top, int bottom,
              Colour c) {
  left = std::max(left, clip.Left);
  right = std::min(right, clip.Right);
  top = std::max(top, clip.Top);
  bottom = std::min(bottom, clip.Bottom);
  if (left >= right) return;
  for (int y = top; y < bottom; ++y) s.FillSpan(left, y, right - left, c.R, c.G, c.B);
}

void Blit(Surface& s, const TRect& clip, const Glyph& g, int penX, int baseline, Colour c) {
  if (g.Coverage.empty()) return;
  const int x0 = penX + g.Left, y0 = baseline - g.Top;
  const int cx0 = std::max(x0, clip.Left), cx1 = std::min(x0 + g.Width, clip.Right);
  const int cy0 = std::max(y0, clip.Top), cy1 = std::min(y0 + g.Rows, clip.Bottom);
  if (cx0 >= cx1) return;
  const int channels = g.Colour ? 4 : 1;
  for (int y = cy0; y < cy1; ++y) {
    const int row = y - y0;
    const int a = std::max(cx0, x0 + g.Spans[2 * row]);
    const int b = std::min(cx1, x0 + g.Spans[2 * row + 1]);
    if (a >= b) continue;
    const uint8_t* px =
        g.Coverage.data() + (static_cast<size_t>(row) * g.Width + (a - x0)) * channels;
    if (g.Colour) s.BlendColourSpan(a, y, px, b - a);
    else s.BlendSpan(a, y, px, b - a, c.R, c.G, c.B);
  }
}

// The pixels [from, to) from the line start that the prefix character's
// glyphs cover (a ligature's whole cluster); from == to when there are none.
std::pair<int, int> PrefixSpan(const Shaped& shape, int prefix) {
  int cluster = -1;
  for (const PlacedGlyph& g : shape.Glyphs)
    if (g.Cluster <= prefix) cluster = std::max(cluster, g.Cluster);
  int from = 0, to = 0;
  bool any = false;
  for (const PlacedGlyph& g : shape.Glyphs) {
    if (g.Cluster != cluster) continue;
    from = any ? std::min(from, g.Pen) : g.Pen;
    to = any ? std::max(to, g.Pen + g.Advance) : g.Pen + g.Advance;
    any = true;
  }
  return {from, to};
}

// Draws one placed line with the top of its cell at (x, top).
void DrawLine(Engine& e, FontInstance& f, const TFont& font, Surface& s, const TRect& clip,
              const Line& line, int x, int top, Background bg) {
  const int height = f.M.Height();
  if (top >= clip.Bottom || top + height <= clip.Top) return;
  if (bg.Opaque) FillRows(s, clip, x, x + line.Width, top, top + height, ToColour(bg.Color));
  const Colour ink = ToColour(font.Color());
  const int baseline = top + f.M.Ascent;
  // Ink can overhang its advance (italics, wide glyphs); an em of slack is plenty.
  const int slack = static_cast<int>(f.Em) + 2;
  for (const PlacedGlyph& g : line.Shape->Glyphs) {
    if (g.Face < 0) continue;
    const int pen = x + g.Pen;
    if (pen > clip.Right + slack || pen + g.Advance < clip.Left - slack) continue;
    Blit(s, clip, e.GetGlyph(f, g.Face, g.Index), pen + g.Dx, baseline - g.Dy, ink);
  }
  auto stroke = [&](int from, int to, const Stroke& st) {
    FillRows(s, clip, from, to, baseline + st.Top, baseline + st.Top + st.Thickness, ink);
  };
  if (font.HasStyle(fsUnderline)) stroke(x, x + line.Width, f.Underline);
  if (font.HasStyle(fsStrikeOut)) stroke(x, x + line.Width, f.StrikeOut);
  if (line.Prefix >= 0 && line.Prefix < static_cast<int>(line.Chars.size())) {
    const auto [from, to] = PrefixSpan(*line.Shape, line.Prefix);
    if (from < to) stroke(x + from, x + to, f.Underline);
  }
}

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

}  // namespace

// ---------------------------------------------------------------- public

FontMetrics Metrics(const TFont& font) {
  Engine& e = Engine::Get();
  std::lock_guard<std::mutex> lock(e.Mutex);
  return e.Instance(font).M;
}

std::string ResolvedFile(const TFont& font) {
  Engine& e = Engine::Get();
  std::lock_guard<std::mutex> lock(e.Mutex);
  return e.Instance(font).PrimaryFile;
}

int DrawText(const TFont& font, Surface* target, const std::string& utf8, TRect& r,
             unsigned flags, Background background) {
  Engine& e = Engine::Get();
  std::lock_guard<std::mutex> lock(e.Mutex);
  FontInstance& f = e.Instance(font);
  const int lineHeight = f.M.Height();
  const bool single = (flags & DT_SINGLELINE) != 0;

  std::vector<Line> lines = SplitLines(DecodeUtf8(utf8), flags);
  if (lines.empty()) {
    // Nothing to draw; a single-line measure still reports one line's height.
    if (flags & DT_CALCRECT) {
      r.Right = r.Left;
      r.Bottom = r.Top + (single ? lineHeight : 0);
    }
    return 0;
  }
  if ((flags & DT_WORDBREAK) && !single) lines = WrapLines(e, f, std::move(lines), r.Width(), flags);
  int maxWidth = 0;
  for (Line& line : lines) {
    Place(e, f, line, flags);
    maxWidth = std::max(maxWidth, line.Width);
  }
  const int total = lineHeight * static_cast<int>(lines.size());

  int top = r.Top;
  if (single && (flags & DT_VCENTER)) top = r.Top + r.Height() / 2 - lineHeight / 2;
  else if (single && (flags & DT_BOTTOM)) top = r.Bottom - lineHeight;

  if (flags & DT_CALCRECT) {
    r.Right = r.Left + maxWidth;
    r.Bottom = r.Top + total;
    return total;
  }
  if (target) {
    const TRect bounds{0, 0, target->Width, target->Height};
    const TRect clip = (flags & DT_NOCLIP) ? bounds : Intersect(r, bounds);
    if (!clip.IsEmpty()) {
      int y = top;
      for (const Line& line : lines) {
        int x = r.Left;
        if (flags & DT_CENTER) x = (r.Left + r.Right - line.Width) / 2;
        else if (flags & DT_RIGHT) x = r.Right - line.Width;
        DrawLine(e, f, font, *target, clip, line, x, y, background);
        y += lineHeight;
      }
    }
  }
  return (top - r.Top) + total;
}

namespace {
// One line as TextOut and TextWidth take it: no prefixes, no tab stops.
Line PlainLine(Engine& e, FontInstance& f, const std::string& utf8) {
  Line line;
  line.Chars = DecodeUtf8(utf8);
  line.Rtl = ParagraphRtl(line.Chars);
  Place(e, f, line, 0);
  return line;
}
}  // namespace

int TextWidth(const TFont& font, const std::string& utf8) {
  Engine& e = Engine::Get();
  std::lock_guard<std::mutex> lock(e.Mutex);
  FontInstance& f = e.Instance(font);
  return PlainLine(e, f, utf8).Width;
}

void TextOut(const TFont& font, Surface& target, int x, int y, const std::string& utf8,
             Background background) {
  Engine& e = Engine::Get();
  std::lock_guard<std::mutex> lock(e.Mutex);
  FontInstance& f = e.Instance(font);
  const Line line = PlainLine(e, f, utf8);
  const TRect bounds{0, 0, target.Width, target.Height};
  DrawLine(e, f, font, target, bounds, line, x, y, background);
}

std::string SubstituteFamily(const TFont& font) {
  Engine& e = Engine::Get();
  std::lock_guard<std::mutex> lock(e.Mutex);
  FontInstance& f = e.Instance(font);
  if (!f.Names || !f.Names->Request || !f.Names->Candidates || f.PrimaryFile.empty()) return {};
  // The families of the face in use.
  FcPattern* used = nullptr;
  FcFontSet* set = f.Names->Candidates;
  for (int i = 0; i < set->nfont && !used; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file &&
        f.PrimaryFile == reinterpret_cast<const char*>(file))
      used = set->fonts[i];
  }
  if (!used) return {};
  std::vector<const FcChar8*> families;
  FcChar8* family = nullptr;
  for (int id = 0; FcPatternGetString(used, FC_FAMILY, id, &family) == FcResultMatch; ++id) families.push_back(family);
  // The name asked for and the faces configured to stand in for it (metric
  // aliases such as Liberation Sans for Arial) are bound strongly; the
  // generic defaults that follow them are weak.
  FcValue value;
  FcValueBinding binding;
  for (int id = 0; FcPatternGetWithBinding(f.Names->Request, FC_FAMILY, id, &value, &binding) == FcResultMatch; ++id) {
    if (binding == FcValueBindingWeak) break;
    if (value.type != FcTypeString) continue;
    for (const FcChar8* have : families)
      if (FcStrCmpIgnoreCase(have, value.u.s) == 0) return {};
  }
  return families.empty() ? std::string() : std::string(reinterpret_cast<const char*>(families[0]));
}

std::vector<std::string> MissingCharacters(const TFont& font, const std::string& utf8) {
  const std::u32string chars = DecodeUtf8(utf8);
  std::vector<std::string> missing;
  for (const LaidGlyph& g : LayOut(font, utf8)) {
    if (g.Glyph != 0 || g.Cluster < 0 || static_cast<size_t>(g.Cluster) >= chars.size()) continue;
    const char32_t cp = chars[static_cast<size_t>(g.Cluster)];
    // Blanks and controls need no glyph.
    if (cp < 0x20 || cp == 0x7F || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200F) || cp == 0x3000 || cp == 0xFEFF)
      continue;
    std::string one;
    if (cp < 0x80) {
      one += static_cast<char>(cp);
    } else if (cp < 0x800) {
      one += static_cast<char>(0xC0 | (cp >> 6));
      one += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      one += static_cast<char>(0xE0 | (cp >> 12));
      one += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      one += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      one += static_cast<char>(0xF0 | (cp >> 18));
      one += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      one += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      one += static_cast<char>(0x80 | (cp & 0x3F));
    }
    if (std::find(missing.begin(), missing.end(), one) == missing.end()) missing.push_back(one);
  }
  return missing;
}

std::vector<LaidGlyph> LayOut(const TFont& font, const std::string& utf8) {
  Engine& e = Engine::Get();
  std::lock_guard<std::mutex> lock(e.Mutex);
  FontInstance& f = e.Instance(font);
  const Line line = PlainLine(e, f, utf8);
  std::vector<LaidGlyph> out;
  for (const PlacedGlyph& g : line.Shape->Glyphs) {
    if (g.Face < 0) continue;
    LaidGlyph l;
    l.File = f.Faces[static_cast<size_t>(g.Face)]->File;
    l.Glyph = g.Index;
    l.X = g.Pen + g.Dx;
    l.Y = g.Dy;
    l.Advance = g.Advance;
    l.Cluster = g.Cluster;
    l.Colour = e.GetGlyph(f, g.Face, g.Index).Colour;
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace kltext
