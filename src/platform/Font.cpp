// TFont value handling. Rendering lives in Text.cpp.
#include "platform/Font.h"

#include "platform/SysUtils.h"
#include "platform/TextEngine.h"

namespace {
// Base for converting points to pixel height: SetSize(8) gives Height -MulDiv(8, 96, 72) = -11,
// and Size() turns -11 back into 8.
constexpr int kPixelsPerInch = 96;
}

TFont::TFont(const TFont& other)
    : FName(other.FName),
      FHeight(other.FHeight),
      FColor(other.FColor),
      FStyle(other.FStyle),
      FCharset(other.FCharset) {
  // OnChange belongs to the owner of each font, so a copy starts without one.
}

// Goes through Assign, so the target keeps its own OnChange and fires it only when a value really
// differs.
TFont& TFont::operator=(const TFont& other) {
  Assign(other);
  return *this;
}

void TFont::Changed() {
  if (OnChange) OnChange();
}

void TFont::SetName(const std::string& value) {
  // An empty name is dropped and the old face stays.
  if (value.empty() || value == FName) return;
  FName = value;
  Changed();
}

void TFont::SetHeight(int value) {
  if (value == FHeight) return;
  FHeight = value;
  Changed();
}

// The sign flip gives positive points for an em height; a positive cell height gives a negative
// size.
int TFont::Size() const { return -MulDiv(FHeight, 72, kPixelsPerInch); }

void TFont::SetSize(int points) { SetHeight(-MulDiv(points, kPixelsPerInch, 72)); }

void TFont::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TFont::SetStyle(TFontStyles value) {
  // Unknown bits are cleared first: (1u << fsBold) | (1u << 7) is stored as 1u << fsBold.
  value &= (1u << fsBold) | (1u << fsItalic) | (1u << fsUnderline) | (1u << fsStrikeOut);
  if (value == FStyle) return;
  FStyle = value;
  Changed();
}

void TFont::SetCharset(TFontCharset value) {
  if (value == FCharset) return;
  FCharset = value;
  Changed();
}

// All five values are compared before copying, so an identical font triggers no OnChange.
void TFont::Assign(const TFont& source) {
  if (&source == this) return;
  const bool same = FName == source.FName && FHeight == source.FHeight &&
                    FColor == source.FColor && FStyle == source.FStyle &&
                    FCharset == source.FCharset;
  if (same) return;
  FName = source.FName;
  FHeight = source.FHeight;
  FColor = source.FColor;
  FStyle = source.FStyle;
  FCharset = source.FCharset;
  Changed();
}

std::string SubstituteFamily(const TFont& font) { return kltext::SubstituteFamily(font); }

std::vector<std::string> CharactersNoFontDraws(const TFont& font, const std::string& utf8) {
  return kltext::MissingCharacters(font, utf8);
}
