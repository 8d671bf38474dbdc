// TForm1 and the flip file: Open, Save, Save As, SaveData and LoadFlipFile.
#include <sys/stat.h>

#include <unordered_map>

#include "app/FlipFile.h"
#include "app/FlipRanges.h"
#include "app/TextFiles.h"
#include "app/main.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

std::string TForm1::FlipFileText() {
  TFlipFileData d;
  d.Alignment = tbRight.Down() ? "Right" : tbCenter.Down() ? "Center" : "Left";
  // A field whose text is not taken saves the value in use, so that every
  // file the window writes loads again.
  d.Interval = SavedText(IntervalEdit);
  d.FramesPerLine = SavedText(FramesPerLineEdit);
  d.HingeSize = SavedText(HingeSizeEdit);
  d.TimePerLine = SavedText(TimePerLineEdit);
  d.Width = SavedText(WidthEdit);
  d.Height = SavedText(HeightEdit);
  d.Bitmap = PictureFileName;
  d.Stretch = cbStretch.Checked();
  d.Merge = CheckBoxMerge.Checked();
  d.Crop = CheckBoxCrop.Checked();
  d.Palette = CheckBoxPalette.Checked();
  d.BackColor = Display->Color();
  d.HingeColor = Display->HingeColor();
  const TFont& font = Display->Font();
  d.FontColor = font.Color();
  d.FontName = font.Name();
  d.FontSize = font.Size();
  d.FontStyle = font.Style();
  d.CharacterFlaps = cbCharacterFlaps.Checked();
  d.Stagger = SavedText(StaggerEdit);
  d.Cycle = cbCycle.Checked();
  d.CycleLimit = SavedText(CycleLimitEdit);
  d.Cards = cbCards.Checked();
  d.CardColor = Display->CardColor();
  d.Bounce = cbBounce.Checked();
  d.LandTogether = cbLandTogether.Checked();
  d.Rows = SavedText(RowsEdit);
  d.Continuous = cbContinuous.Checked();
  d.Lines = TextArea.Lines();
  d.ExactColors = ExactColorsCheckBox.Checked();
  d.CubeColors = CubeColorsCheckBox.Checked();
  return FormatFlipFile(d);
}

bool TForm1::ConfirmWrite() { return FHost.KeepWrittenFile(); }

void TForm1::SaveData(const std::string& FileName) {
  const std::string text = FlipFileText();
  // The old file stays whole until the new one is completely written.
  WriteFileAtomically(
      FileName, [&text](TStream& s) { s.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); },
      [this] { return ConfirmWrite(); });
}

void TForm1::TakeFileName(const std::string& fileName) {
  FlipFileName = fileName;
  StatusBar.SetPanelText(2, FlipFileName);
  FCaption = FlipFileName + " - " + formtext::AppTitle;
  if (OnCaptionChange) OnCaptionChange();
}

void TForm1::SetFieldText(TEdit& edit, const std::string& text) {
  if (edit.Text() != text) {
    edit.SetText(text);  // runs the field's handler
  } else if (edit.OnChange) {
    // A loaded value reaches the display even when the field already shows it.
    edit.OnChange(&edit);
  }
}

namespace {

// "FILE:LINE: " (no line when 0; nothing without a file name).
std::string Place(const std::string& fileName, int line) {
  std::string w;
  if (fileName.empty()) return w;
  w = fileName;
  if (line > 0) {
    w += ':';
    w += std::to_string(line);
  }
  w += ": ";
  return w;
}

// "FILE:LINE: KEY: " before a message about a key's value.
std::string Where(const std::string& fileName, int line, const std::string& key) {
  return Place(fileName, line) + key + ": ";
}

bool IsRelativePath(const std::string& path) { return !path.empty() && path[0] != '/'; }

// Anything there at all (a device too): loading it tells what is wrong.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void TForm1::ApplyFlipText(const std::string& text, const std::string& fileName) {
  const TFlipFileReader file(text);
  if (!file.LooksLikeFlipFile())
    throw EFlipFile((fileName.empty() ? std::string("the text") : fileName) + ": " + flipmsg::NotAFlipFile);

  // Each setting's value; a key the file lacks takes the window's initial
  // value (with a warning), so that nothing is left empty for later.
  std::vector<std::string> warnings;
  for (const TFlipKeyInfo& k : FlipKeyTable())
    if (k.Required && !file.Has(k.Key))
      warnings.push_back(Where(fileName, 0, k.Key) + flipmsg::MissingKey + " '" + k.Initial + "'");
  auto where = [&](const char* key) { return Where(fileName, file.LineOf(key), key); };
  // Values the board cannot take as they stand are not a reason to refuse
  // the file: a number outside its setting's range is brought into it, a
  // word that is none of a setting's choices gives way to the initial value,
  // each with one warning that says where, in the words --set uses.
  std::unordered_map<std::string, std::string> adjusted;
  for (const TFlipKeyInfo& k : FlipKeyTable()) {
    if (!file.Has(k.Key)) continue;
    const std::string v = file.Value(k.Key);
    std::string use, want;
    if (ClampFlipFileValue(k.Key, v, use)) {
      want = FlipRangeText(*FlipRangeOf(k.Key));
    } else if (k.Kind == TFlipValueKind::Choice && !IsFlipChoice(k, v)) {
      use = k.Initial;
      want = FlipChoiceList(k);
    } else if (!k.Required && k.Kind == TFlipValueKind::Switch && !SameText(v, flipkey::True) &&
               !SameText(v, flipkey::False)) {
      use = k.Initial;
      want = "True or False";
    } else {
      continue;
    }
    adjusted[k.Key] = use;
    warnings.push_back(Place(fileName, file.LineOf(k.Key)) + k.Key + "='" + v + "': " + want + "; using " + use);
  }
  auto value = [&](const char* key) -> std::string {
    if (auto it = adjusted.find(key); it != adjusted.end()) return it->second;
    if (file.Has(key)) return file.Value(key);
    const TFlipKeyInfo* info = FindFlipKey(key);
    return info == nullptr ? std::string() : info->Initial;
  };
  auto color = [&](const char* key) {
    const std::string v = value(key);
    TColor c;
    if (!ParseFlipColor(v, c)) throw EFlipFile(where(key) + "'" + v + "' is not a valid integer value");
    return c;
  };

  // Everything that can refuse the file is checked before anything changes, so
  // a file that is no flip file (or a damaged one) leaves the window as it was.
  const TColor backColor = color(flipkey::BackColor);
  const TColor hingeColor = color(flipkey::HingeColor);
  const TColor fontColor = color(flipkey::FontColor);
  // No card colour: a shade of the background.
  const TColor cardColor = value(flipkey::CardColor).empty() ? clNone : color(flipkey::CardColor);
  const std::string fontSizeText = value(flipkey::FontSize);
  int fontSize;
  if (!TryStrToInt(fontSizeText, fontSize))
    throw EFlipFile(where(flipkey::FontSize) + "'" + fontSizeText + "' is not a valid integer value");
  if (StrictFlipFields) {
    for (const TFlipKeyInfo& k : FlipKeyTable()) {
      if (k.Kind != TFlipValueKind::Whole && k.Kind != TFlipValueKind::Size) continue;
      const std::string v = value(k.Key);
      int i;
      double d;
      if (k.Kind == TFlipValueKind::Whole && !TryStrToInt(v, i))
        throw EFlipFile(where(k.Key) + "'" + v + "' is not a valid integer value");
      if (k.Kind == TFlipValueKind::Size && !TryStrToFloat(v, d))
        throw EFlipFile(where(k.Key) + "'" + v + "' is not a valid number");
    }
  }
  // A relative picture path starts from the flip file's folder, so that a
  // board moved together with its picture still finds it; a picture that is
  // gone leaves the board without one, and a warning.
  std::string bitmap = value(flipkey::Bitmap);
  TBitmap picture;
  bool havePicture = false;
  if (!bitmap.empty()) {
    std::string path = bitmap;
    if (IsRelativePath(bitmap) && !fileName.empty() && PathExists(FolderOf(fileName) + bitmap))
      path = FolderOf(fileName) + bitmap;
    if (PathExists(path)) {
      try {
        picture.LoadFromFile(path);
      } catch (const Exception& e) {
        throw EFlipFile(where(flipkey::Bitmap) + e.Message());
      }
      havePicture = true;
      bitmap = path;
    } else {
      warnings.push_back(where(flipkey::Bitmap) + "'" + bitmap + "': " + flipmsg::PictureMissing);
    }
  }

  Display->Setpicture(nullptr);

  const std::string alignment = value(flipkey::Alignment);
  if (alignment == "Left") {
    SetAlignment(taLeftJustify);
    tbLeft.SetDown(true);
  } else if (alignment == "Center") {
    SetAlignment(taCenter);
    tbCenter.SetDown(true);
  } else if (alignment == "Right") {
    SetAlignment(taRightJustify);
    tbRight.SetDown(true);
  }

  SetFieldText(IntervalEdit, value(flipkey::Interval));
  SetFieldText(FramesPerLineEdit, value(flipkey::FramesPerLine));
  SetFieldText(HingeSizeEdit, value(flipkey::HingeSize));
  SetFieldText(TimePerLineEdit, value(flipkey::TimePerLine));
  SetFieldText(WidthEdit, value(flipkey::Width));
  SetFieldText(HeightEdit, value(flipkey::Height));

  if (havePicture) Display->Setpicture(&picture);
  PictureFileName = bitmap;

  const bool stretch = value(flipkey::Stretch) == flipkey::True;
  cbStretch.SetChecked(stretch);
  Display->SetStretch(stretch);
  CheckBoxMerge.SetChecked(value(flipkey::Merge) == flipkey::True);
  CheckBoxCrop.SetChecked(value(flipkey::Crop) == flipkey::True);
  CheckBoxPalette.SetChecked(value(flipkey::Palette) == flipkey::True);
  // Keys beyond the original layout are written only where they differ from
  // their initial values, so a file without one means the initial value.
  cbContinuous.SetChecked(SameText(value(flipkey::Continuous), flipkey::True));
  ExactColorsCheckBox.SetChecked(SameText(value(flipkey::Colors), flipkey::ColorsExact));
  CubeColorsCheckBox.SetChecked(SameText(value(flipkey::Colors), flipkey::ColorsCube));

  Display->SetColor(backColor);
  Display->SetHingeColor(hingeColor);
  TFont font;
  font.Assign(Display->Font());
  font.SetColor(fontColor);
  font.SetName(value(flipkey::FontName));
  font.SetSize(fontSize);
  TFontStyles style = 0;
  if (value(flipkey::Bold) == flipkey::True) style |= 1u << fsBold;
  if (value(flipkey::Italic) == flipkey::True) style |= 1u << fsItalic;
  if (value(flipkey::Underline) == flipkey::True) style |= 1u << fsUnderline;
  if (value(flipkey::StrikeOut) == flipkey::True) style |= 1u << fsStrikeOut;
  font.SetStyle(style);
  Display->Font().Assign(font);

  // The character board; a file without its keys folds whole lines.
  cbCharacterFlaps.SetChecked(SameText(value(flipkey::Flaps), flipkey::FlapsCharacters));
  SetFieldText(StaggerEdit, value(flipkey::Stagger));
  cbCycle.SetChecked(SameText(value(flipkey::Cycle), flipkey::True));
  SetFieldText(CycleLimitEdit, value(flipkey::CycleLimit));

  // The card look, the landing and the rows; files without them stay flat.
  cbCards.SetChecked(SameText(value(flipkey::Look), flipkey::LookCards));
  Display->SetCardColor(cardColor);
  cbBounce.SetChecked(SameText(value(flipkey::Bounce), flipkey::True));
  cbLandTogether.SetChecked(SameText(value(flipkey::Land), flipkey::LandTogether));
  SetFieldText(RowsEdit, value(flipkey::Rows));

  // The lines arrive as if appended one by one: the caret ends after the last
  // one, so the display turns to it.
  TMemo lines;
  lines.SetLines(file.TextLines());
  TextArea.UserEdit(lines.Text(), static_cast<int>(lines.Text().size()));

  for (const std::string& w : warnings) Warn(w);
}

void TForm1::LoadFlipFile(const std::string& FileName) {
  const std::string text = DecodeText(ReadFileBytes(FileName));
  ApplyFlipText(text, FileName);
  // Only a file that loaded becomes the current one, so that Save never
  // writes flip data over a file that was opened by mistake.
  TakeFileName(FileName);
}

void TForm1::tbOpenClick(void*) {
  if (FHost.Execute(OpenFlipDialog)) LoadFlipFile(OpenFlipDialog.FileName);
}

void TForm1::tbSaveClick(void* Sender) {
  if (!FlipFileName.empty())
    SaveData(FlipFileName);
  else
    SaveAsClick(Sender);
}

void TForm1::SaveAsClick(void*) {
  if (!FHost.Execute(SaveFlipDialog)) return;
  SaveData(SaveFlipDialog.FileName);
  TakeFileName(SaveFlipDialog.FileName);
}
