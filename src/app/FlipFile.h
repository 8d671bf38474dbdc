// The flip file (*.Flp): settings, colours, font, background picture path,
// optimisation switches and text lines as "key=value" lines ended by CR LF.
// TFlipFileData is what the main window writes; TFlipFileReader answers the
// reader's key lookups. The window applies the values itself (main.h).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Font.h"
#include "platform/SysUtils.h"
#include "platform/Types.h"

namespace flipkey {
inline constexpr const char* Alignment = "Alignment";
inline constexpr const char* Interval = "Interval";
inline constexpr const char* FramesPerLine = "FramesPerLine";
inline constexpr const char* HingeSize = "HingeSize";
inline constexpr const char* TimePerLine = "TimePerLine";
inline constexpr const char* Width = "Width";
inline constexpr const char* Height = "Height";
inline constexpr const char* Bitmap = "Bitmap";
inline constexpr const char* Stretch = "Stretch";
inline constexpr const char* Merge = "Merge";
inline constexpr const char* Crop = "Crop";
inline constexpr const char* Palette = "Pallete";  // the file's own spelling
inline constexpr const char* BackColor = "BackColor";
inline constexpr const char* HingeColor = "HingeColor";
inline constexpr const char* FontColor = "FontColor";
inline constexpr const char* FontName = "FontName";
inline constexpr const char* FontSize = "FontSize";
inline constexpr const char* Bold = "Bold";
inline constexpr const char* Italic = "Italic";
inline constexpr const char* Underline = "Underline";
inline constexpr const char* StrikeOut = "StrikeOut";
// The character board.
inline constexpr const char* Flaps = "Flaps";
inline constexpr const char* Stagger = "Stagger";
inline constexpr const char* Cycle = "Cycle";
inline constexpr const char* CycleLimit = "CycleLimit";
// The card look and the board's landing and rows (after the board's keys,
// written only where they differ from their initial values).
inline constexpr const char* Look = "Look";
inline constexpr const char* LookFlat = "Flat";
inline constexpr const char* LookCards = "Cards";
inline constexpr const char* CardColor = "CardColor";
inline constexpr const char* Bounce = "Bounce";
inline constexpr const char* Land = "Land";
inline constexpr const char* LandApart = "Apart";
inline constexpr const char* LandTogether = "Together";
inline constexpr const char* Rows = "Rows";
inline constexpr const char* FlapsLine = "Line";
inline constexpr const char* FlapsCharacters = "Characters";
inline constexpr const char* Continuous = "Continuous";
inline constexpr const char* LinePrefix = "Line";
inline constexpr const char* EndOfText = "EndOfText";
inline constexpr const char* True = "True";
// Written after the text: how a render maps colours. "Ramps" (the board's
// colours exactly and blends between them; also for files without the key),
// "Cube" (the 216-colour web cube) or "Exact".
inline constexpr const char* Colors = "Colors";
inline constexpr const char* ColorsRamps = "Ramps";
inline constexpr const char* ColorsCube = "Cube";
inline constexpr const char* ColorsExact = "Exact";
inline constexpr const char* False = "False";
}  // namespace flipkey

// How a setting's value is read; the same rules serve flip files and --set.
enum class TFlipValueKind {
  Alignment,  // "Left", "Center" or "Right"
  Whole,      // a whole number (its range: FlipRanges.h)
  Size,       // pixels, a decimal rounded (its range: FlipRanges.h)
  Color,      // #RRGGBB, or the stored integer (blue-green-red, system colours negative)
  Switch,     // "True" counts, anything else is false
  Text,       // any text (a font name)
  Path,       // a file path; relative ones are taken from the flip file's folder
  Choice,     // one of Choices ("A|B"), ASCII case ignored
};

// One setting key: its kind, the window's initial value (used for a key that
// a file lacks), and whether every flip file has it. Keys added after the
// original file layout are optional: they are written after the text, and
// only where they differ from their initial value, so a board that uses none
// of them saves the original layout byte for byte; files without them load
// without a warning, as they did before the key existed.
struct TFlipKeyInfo {
  const char* Key;
  TFlipValueKind Kind;
  const char* Initial = "";
  bool Required = true;
  const char* Choices = nullptr;  // Choice: the words allowed, "|" between
};

// Every setting key, in the order of FlipSettingKeys.
const std::vector<TFlipKeyInfo>& FlipKeyTable();
// The row for `key` (ASCII case ignored), or null.
const TFlipKeyInfo* FindFlipKey(const std::string& key);

// The settings keys in the order they are written (the "Line" keys follow).
const std::vector<std::string>& FlipSettingKeys();

// Whether Value is one of a Choice key's words (ASCII case ignored), and the
// words as a message lists them ("Line or Characters").
bool IsFlipChoice(const TFlipKeyInfo& Key, const std::string& Value);
std::string FlipChoiceList(const TFlipKeyInfo& Key);

// Messages about a flip file's content, after "FILE:LINE: KEY: ".
namespace flipmsg {
inline constexpr const char* NotAFlipFile =
    "not a flip file (none of its lines is a flip-file setting such as Interval=50 or Line0=...)";
inline constexpr const char* MissingKey = "missing; using the initial value";
inline constexpr const char* PictureMissing = "picture not found; the board is shown without it";
}  // namespace flipmsg

// A colour value as flip files and --set write it: "#RRGGBB" (red first, as
// people write colours) or the stored signed integer. False for anything else.
bool ParseFlipColor(const std::string& text, TColor& color);

// A flip file that cannot be used; the message says where ("FILE:LINE: KEY: ...").
class EFlipFile : public Exception {
 public:
  using Exception::Exception;
};

struct TFlipFileData {
  std::string Alignment = "Left";  // "Left", "Center" or "Right"
  // Settings fields' texts, written as typed.
  std::string Interval;
  std::string FramesPerLine;
  std::string HingeSize;
  std::string TimePerLine;
  std::string Width;
  std::string Height;
  std::string Bitmap;
  bool Stretch = false;
  bool Merge = true;
  bool Crop = true;
  bool Palette = true;
  TColor BackColor = 0;
  TColor HingeColor = 0;
  TColor FontColor = 0;
  std::string FontName;
  int FontSize = 0;
  TFontStyles FontStyle = 0;
  // The character board.
  bool CharacterFlaps = false;
  std::string Stagger = "0";
  bool Cycle = false;
  std::string CycleLimit = "3";
  // The card look; CardColor clNone: a shade of the background.
  bool Cards = false;
  TColor CardColor = clNone;
  bool Bounce = false;
  bool LandTogether = false;
  std::string Rows = "1";
  bool Continuous = false;
  std::vector<std::string> Lines;
  bool ExactColors = false;  // Colors=Exact
  bool CubeColors = false;   // Colors=Cube
};

// The file's bytes: every line ended by CR LF, colours as signed decimals.
std::string FormatFlipFile(const TFlipFileData& data);

// Key lookup over a flip file's text: the value of the first line whose part
// before its first "=" equals the key without regard to ASCII letter case; the
// value is everything after that "=", untrimmed. Lines without "=" are no keys.
class TFlipFileReader {
 public:
  // `text` is already decoded to UTF-8 (see DecodeText).
  explicit TFlipFileReader(std::string_view text);
  bool Has(const std::string& key) const;
  // Empty when no line has the key.
  std::string Value(const std::string& key) const;
  // 1-based line of the key's value; 0 when no line has it.
  int LineOf(const std::string& key) const;
  // True when at least one line holds a setting key or a "Line" key: a text
  // file or a picture opened by mistake has none.
  bool LooksLikeFlipFile() const;
  // The text lines: "Line0", "Line1" ... up to "EndOfText" or the first
  // missing "Line" key (a file cut short still ends).
  std::vector<std::string> TextLines() const;

 private:
  std::unordered_map<std::string, std::string> FValues;  // lower-case key -> value
  std::unordered_map<std::string, int> FLines;           // lower-case key -> line
};
