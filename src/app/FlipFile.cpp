/*
 * Keeps every flip-file key in one table and uses it both to write and to read files. FlipKeyTable
 * gives each key's kind, initial value and whether every file has it; FindFlipKey, FlipSettingKeys
 * and the choice helpers answer from it. FormatFlipFile writes the required keys in a fixed order,
 * then Line0, Line1, ... closed by an EndOfText line, then only those optional keys whose value
 * differs from the table's initial value. TFlipFileReader indexes a file's text by lower-cased
 * key, keeping each key's first value and its line number, and rebuilds the text lines from the
 * Line keys.
 */
#include "app/FlipFile.h"

#include "app/TextFiles.h"
#include "platform/SysUtils.h"

#include <string>

// Required keys come first, in the order FormatFlipFile writes them; the fourth field false marks
// an optional key. The static table is built once, so row pointers from FindFlipKey stay valid for
// the whole run.
const std::vector<TFlipKeyInfo>& FlipKeyTable() {
  using K = TFlipValueKind;
  // Initial values: the window's as it starts (colours as stored integers).
  static const std::vector<TFlipKeyInfo> table = {
      {flipkey::Alignment, K::Alignment, "Left"},
      {flipkey::Interval, K::Whole, "50"},
      {flipkey::FramesPerLine, K::Whole, "14"},
      {flipkey::HingeSize, K::Whole, "2"},
      {flipkey::TimePerLine, K::Whole, "1500"},
      {flipkey::Width, K::Size, "757"},
      {flipkey::Height, K::Size, "90"},
      {flipkey::Bitmap, K::Path, ""},
      {flipkey::Stretch, K::Switch, flipkey::False},
      {flipkey::Merge, K::Switch, flipkey::True},
      {flipkey::Crop, K::Switch, flipkey::True},
      {flipkey::Palette, K::Switch, flipkey::True},
      {flipkey::BackColor, K::Color, "3684408"},
      {flipkey::HingeColor, K::Color, "0"},
      {flipkey::FontColor, K::Color, "54741"},
      {flipkey::FontName, K::Text, "Arial"},
      {flipkey::FontSize, K::Whole, "48"},
      {flipkey::Bold, K::Switch, flipkey::False},
      {flipkey::Italic, K::Switch, flipkey::False},
      {flipkey::Underline, K::Switch, flipkey::False},
      {flipkey::StrikeOut, K::Switch, flipkey::False},
      // Keys beyond the original layout.
      {flipkey::Continuous, K::Switch, flipkey::False, false},
      {flipkey::Colors, K::Choice, flipkey::ColorsRamps, false, "Ramps|Cube|Exact"},
      {flipkey::Flaps, K::Choice, flipkey::FlapsLine, false, "Line|Characters"},
      {flipkey::Stagger, K::Whole, "0", false},
      {flipkey::Cycle, K::Switch, flipkey::False, false},
      {flipkey::CycleLimit, K::Whole, "3", false},
      {flipkey::Look, K::Choice, flipkey::LookFlat, false, "Flat|Cards"},
      {flipkey::CardColor, K::Color, "", false},
      {flipkey::Bounce, K::Switch, flipkey::False, false},
      {flipkey::Land, K::Choice, flipkey::LandApart, false, "Apart|Together"},
      {flipkey::Rows, K::Whole, "1", false},
  };
  return table;
}

// A linear scan with SameText, so "interval" and "INTERVAL" both find the Interval row.
const TFlipKeyInfo* FindFlipKey(const std::string& key) {
  for (const TFlipKeyInfo& k : FlipKeyTable())
    if (SameText(k.Key, key)) return &k;
  return nullptr;
}

const std::vector<std::string>& FlipSettingKeys() {
  // Built once from the table, in table order, by the lambda run at first use.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const TFlipKeyInfo& info : FlipKeyTable()) k.push_back(info.Key);
    return k;
  }();
  return keys;
}

bool IsFlipChoice(const TFlipKeyInfo& Key, const std::string& Value) {
  if (Key.Choices == nullptr) return false;
  const std::string choices = Key.Choices;
  // When no bar is left, find gives npos and substr takes the rest. For example "Line|Characters"
  // against "characters": "Line" fails, start moves to 5, and "Characters" matches.
  for (size_t start = 0;;) {
    const size_t bar = choices.find('|', start);
    if (SameText(choices.substr(start, bar - start), Value)) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

std::string FlipChoiceList(const TFlipKeyInfo& Key) {
  std::string list = Key.Choices == nullptr ? "" : Key.Choices;
  // The last bar becomes " or " first, then the others ", ", so "Ramps|Cube|Exact" reads "Ramps,
  // Cube or Exact". One word stays as is, and a null list gives "".
  const size_t last = list.rfind('|');
  if (last != std::string::npos) list.replace(last, 1, " or ");
  for (size_t bar; (bar = list.find('|')) != std::string::npos;) list.replace(bar, 1, ", ");
  return list;
}

bool ParseFlipColor(const std::string& text, TColor& color) {
  // Only '#' plus exactly six hex digits takes this branch, so stoul cannot throw. "#FF8000" gives
  // red 255, green 128, blue 0. Anything else must be a whole number, negatives included.
  if (text.size() == 7 && text[0] == '#' &&
      text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
    const auto rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    color = RGBColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    return true;
  }
  int v;
  if (!TryStrToInt(text, v)) return false;
  color = static_cast<TColor>(v);
  return true;
}

namespace {

const char* Bool(bool b) { return b ? flipkey::True : flipkey::False; }

void Put(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += '=';
  out += value;
  out += "\r\n";
}

}  // namespace

std::string FormatFlipFile(const TFlipFileData& d) {
  std::string out;
  Put(out, flipkey::Alignment, d.Alignment);
  Put(out, flipkey::Interval, d.Interval);
  Put(out, flipkey::FramesPerLine, d.FramesPerLine);
  Put(out, flipkey::HingeSize, d.HingeSize);
  Put(out, flipkey::TimePerLine, d.TimePerLine);
  Put(out, flipkey::Width, d.Width);
  Put(out, flipkey::Height, d.Height);
  Put(out, flipkey::Bitmap, d.Bitmap);
  Put(out, flipkey::Stretch, Bool(d.Stretch));
  Put(out, flipkey::Merge, Bool(d.Merge));
  Put(out, flipkey::Crop, Bool(d.Crop));
  Put(out, flipkey::Palette, Bool(d.Palette));
  // TColor is signed: system colours (top bit set) come out negative.
  Put(out, flipkey::BackColor, IntToStr(d.BackColor));
  Put(out, flipkey::HingeColor, IntToStr(d.HingeColor));
  Put(out, flipkey::FontColor, IntToStr(d.FontColor));
  Put(out, flipkey::FontName, d.FontName);
  Put(out, flipkey::FontSize, IntToStr(d.FontSize));
  // Each style is one bit at its enum position in FontStyle.
  Put(out, flipkey::Bold, Bool(d.FontStyle & (1u << fsBold)));
  Put(out, flipkey::Italic, Bool(d.FontStyle & (1u << fsItalic)));
  Put(out, flipkey::Underline, Bool(d.FontStyle & (1u << fsUnderline)));
  Put(out, flipkey::StrikeOut, Bool(d.FontStyle & (1u << fsStrikeOut)));
  // Two text lines give Line0, Line1 and then Line2=EndOfText; no lines give only Line0=EndOfText.
  for (size_t n = 0; n < d.Lines.size(); ++n)
    Put(out, (std::string(flipkey::LinePrefix) + std::to_string(n)).c_str(), d.Lines[n]);
  Put(out, (std::string(flipkey::LinePrefix) + std::to_string(d.Lines.size())).c_str(),
      flipkey::EndOfText);
  // Keys newer than the original layout come after the text (older readers
  // ignore them), each only where it differs from its initial value in the
  // key table: a board that uses none of them saves the original layout.
  const std::unordered_map<std::string, std::string> newer = {
      {flipkey::Continuous, Bool(d.Continuous)},
      {flipkey::Colors, d.ExactColors ? flipkey::ColorsExact
                       : d.CubeColors ? flipkey::ColorsCube
                                      : flipkey::ColorsRamps},
      {flipkey::Flaps, d.CharacterFlaps ? flipkey::FlapsCharacters : flipkey::FlapsLine},
      {flipkey::Stagger, d.Stagger},
      {flipkey::Cycle, Bool(d.Cycle)},
      {flipkey::CycleLimit, d.CycleLimit},
      {flipkey::Look, d.Cards ? flipkey::LookCards : flipkey::LookFlat},
      {flipkey::CardColor, d.CardColor == clNone ? std::string() : IntToStr(d.CardColor)},
      {flipkey::Bounce, Bool(d.Bounce)},
      {flipkey::Land, d.LandTogether ? flipkey::LandTogether : flipkey::LandApart},
      {flipkey::Rows, d.Rows},
  };
  // Walking the table rather than the map puts optional keys in table order, since unordered_map
  // order is unspecified. Stagger "0" equals its initial value and is left out, while "2" writes
  // Stagger=2. CardColor clNone gives "", equal to its initial value, so it is omitted.
  for (const TFlipKeyInfo& k : FlipKeyTable()) {
    if (k.Required) continue;
    const auto it = newer.find(k.Key);
    if (it != newer.end() && it->second != k.Initial) Put(out, k.Key, it->second);
  }
  return out;
}

// number counts every line from 1, including lines without '='. A repeated key fails emplace, so
// both its value and its line number stay those of its first line.
TFlipFileReader::TFlipFileReader(std::string_view text) {
  int number = 0;
  for (const std::string& line : SplitLines(text)) {
    ++number;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first line with a key wins.
    const std::string key = LowerCase(line.substr(0, eq));
    if (FValues.emplace(key, line.substr(eq + 1)).second) FLines.emplace(key, number);
  }
}

// Gives 0 for an absent key, which Place in the form's messages prints as no line at all.
int TFlipFileReader::LineOf(const std::string& key) const {
  auto it = FLines.find(LowerCase(key));
  return it == FLines.end() ? 0 : it->second;
}

bool TFlipFileReader::LooksLikeFlipFile() const {
  // Line keys are not in the table, so a file holding only text is recognised here.
  if (Has(std::string(flipkey::LinePrefix) + "0")) return true;
  for (const TFlipKeyInfo& k : FlipKeyTable())
    if (Has(k.Key)) return true;
  return false;
}

bool TFlipFileReader::Has(const std::string& key) const {
  return FValues.count(LowerCase(key)) != 0;
}

std::string TFlipFileReader::Value(const std::string& key) const {
  auto it = FValues.find(LowerCase(key));
  return it == FValues.end() ? std::string() : it->second;
}

std::vector<std::string> TFlipFileReader::TextLines() const {
  std::vector<std::string> lines;
  for (size_t n = 0;; ++n) {
    // The literal is lower-case because FValues keys are stored lower-cased. The loop also stops
    // at the first missing index, so a file cut short still ends.
    auto it = FValues.find("line" + std::to_string(n));
    if (it == FValues.end()) break;
    // The end mark is the last Line key; a text line that happens to read
    // "EndOfText" has further Line keys after it and is kept.
    if (it->second == flipkey::EndOfText && !Has(flipkey::LinePrefix + std::to_string(n + 1))) break;
    lines.push_back(it->second);
  }
  return lines;
}
