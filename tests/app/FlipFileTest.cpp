// Flip files: the exact bytes written, what the reader accepts, and that a
// failed load or write loses nothing.
#include <algorithm>
#include <filesystem>
#include <random>

#include "AppFixture.h"
#include "app/FlipFile.h"
#include "app/FlipRanges.h"
#include "cli/RenderCommand.h"
#include "app/TextFiles.h"

namespace {

// Each line gets a CRLF, the last one too, as the window writes them; an empty list gives an empty
// string.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The initial window with the lines Hello and World, as saved.
const std::vector<std::string> kHelloWorld = {
    "Alignment=Left", "Interval=50",     "FramesPerLine=14", "HingeSize=2",
    "TimePerLine=1500", "Width=757",     "Height=90",        "Bitmap=",
    "Stretch=False",  "Merge=True",      "Crop=True",        "Pallete=True",
    "BackColor=3684408", "HingeColor=0", "FontColor=54741",  "FontName=Arial",
    "FontSize=48",    "Bold=False",      "Italic=False",     "Underline=False",
    "StrikeOut=False", "Line0=Hello",    "Line1=World",      "Line2=EndOfText"};

// A complete file with the given settings lines replaced or added.
std::string FileWith(const std::vector<std::string>& extra, bool keepBase = true) {
  std::vector<std::string> lines = extra;
  // The base's text lines only when the extra lines bring none: its trailing
  // Line keys would otherwise continue their text.
  const bool ownText = std::any_of(extra.begin(), extra.end(), [](const std::string& l) { return l.rfind("Line", 0) == 0; });
  // With keepBase false only the extra lines are written, which gives a file missing every setting
  // key.
  if (keepBase)
    for (const auto& l : kHelloWorld)
      if (!ownText || l.rfind("Line", 0) != 0) lines.push_back(l);  // later duplicates lose
  return Crlf(lines);
}

}  // namespace

using FlipFileTest = AppTest;

// The fields are applied first so that the saved values are the applied ones; the exact bytes are
// compared, not parsed values.
TEST_F(FlipFileTest, InitialWindowSavesTheWorkedExampleByteForByte) {
  ApplyFields();
  Form->TextArea.SetLines({"Hello", "World"});
  const std::string path = Dir.File("hello.Flp");
  Form->SaveData(path);
  // The 24 lines of the example and nothing else: no newer setting is used
  // (the default colour mode goes unwritten).
  EXPECT_EQ(ReadAll(path), Crlf(kHelloWorld));
  EXPECT_EQ(kHelloWorld.size(), 24u);
}

// Settings are moved away from the initial window in every kind of control (alignment button,
// numeric fields, check boxes, colours, font, text, colour mode), saved, loaded into a new window
// and saved again; the second file must equal the first byte for byte.
TEST_F(FlipFileTest, SaveLoadSaveIsIdenticalAndRestoresEveryControl) {
  Form->tbRight.Click();
  Form->IntervalEdit.SetText("70");
  Form->FramesPerLineEdit.SetText("9");
  // The field keeps its text, so the file stores "abc", while the display keeps its earlier hinge
  // size of 2.
  Form->HingeSizeEdit.SetText("abc");  // not a number: saved as typed
  Form->TimePerLineEdit.SetText("2000");
  // The file stores "640.4" as typed, and the display takes 640.
  Form->WidthEdit.SetText("640.4");
  Form->HeightEdit.SetText("120");
  Form->cbStretch.SetChecked(true);
  Form->CheckBoxCrop.SetChecked(false);
  Form->Display->SetColor(RGBColor(1, 2, 3));
  Form->Display->SetHingeColor(clBtnShadow);
  TFont font;
  font.Assign(Form->Display->Font());
  font.SetColor(clWindowText);
  font.SetName("DejaVu Sans");
  font.SetSize(30);
  font.SetStyle((1u << fsBold) | (1u << fsUnderline));
  Form->Display->Font().Assign(font);
  Form->TextArea.SetLines({"a=b=c", "", "  spaced  ", "Grüße €"});
  Form->ExactColorsCheckBox.SetChecked(true);

  const std::string first = Dir.File("first.Flp");
  Form->SaveData(first);
  const std::string bytes = ReadAll(first);
  EXPECT_NE(bytes.find("Alignment=Right\r\n"), std::string::npos);
  // System colours are stored as signed integers; -2147483640 is the signed reading of 0x80000008,
  // as the hex colour test below checks for HingeColor.
  EXPECT_NE(bytes.find("HingeColor=-2147483632\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("FontColor=-2147483640\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("Line0=a=b=c\r\nLine1=\r\nLine2=  spaced  \r\n"), std::string::npos);
  // Four text lines use Line0 to Line3, so Line4 closes the text, and the newer colour-mode key
  // follows it.
  EXPECT_NE(bytes.find("Line4=EndOfText\r\nColors=Exact\r\n"), std::string::npos);

  Recreate();
  Form->LoadFlipFile(first);
  EXPECT_TRUE(Form->tbRight.Down());
  EXPECT_FALSE(Form->tbLeft.Down());
  EXPECT_EQ(Form->Display->Alignment(), taRightJustify);
  EXPECT_EQ(Form->Display->Interval(), 70);
  EXPECT_EQ(Form->Display->Frames(), 9);
  EXPECT_EQ(Form->Display->HingeSize(), 2);  // "abc" left the display alone
  EXPECT_EQ(Form->LineTimer.Interval(), 2000);
  EXPECT_EQ(Form->Display->Width(), 640);
  EXPECT_EQ(Form->Display->Height(), 120);
  EXPECT_TRUE(Form->cbStretch.Checked());
  EXPECT_TRUE(Form->Display->Stretch());
  EXPECT_FALSE(Form->CheckBoxCrop.Checked());
  EXPECT_TRUE(Form->ExactColorsCheckBox.Checked());
  EXPECT_EQ(Form->Display->HingeColor(), clBtnShadow);
  EXPECT_EQ(Form->Display->Font().Color(), clWindowText);
  EXPECT_EQ(Form->Display->Font().Style(), (1u << fsBold) | (1u << fsUnderline));
  EXPECT_EQ(Form->TextArea.Lines(), (std::vector<std::string>{"a=b=c", "", "  spaced  ", "Grüße €"}));
  EXPECT_EQ(Form->FlipFileName, first);
  EXPECT_EQ(Form->Caption(), first + " - Klaptor");
  EXPECT_EQ(Form->StatusBar.PanelText(2), first);

  const std::string second = Dir.File("second.Flp");
  Form->SaveData(second);
  EXPECT_EQ(ReadAll(second), bytes);
}

// Each case writes a full file with an optional Colors key, loads it, saves it again and checks
// both the mode and the tail of the saved file.
TEST_F(FlipFileTest, ColorsKeyChoosesTheColourModeAndFilesWithoutItKeepTheBoardsColours) {
  using M = TForm1::TColorMode;
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    M mode;
    const char* written;  // after the text; nothing for the default
  } cases[] = {
      {"no key (older files)", {}, M::Ramps, ""},
      {"Ramps", {"Colors=Ramps"}, M::Ramps, ""},
      {"Exact", {"Colors=Exact"}, M::Exact, "Colors=Exact\r\n"},
      {"any letter case", {"colors=exact"}, M::Exact, "Colors=Exact\r\n"},
      {"Cube", {"Colors=Cube"}, M::Cube, "Colors=Cube\r\n"},
      {"an unknown value (warned)", {"Colors=Dithered"}, M::Ramps, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Dir.File("colors.Flp");
    // Start from another state, so that loading must set it.
    Form->ExactColorsCheckBox.SetChecked(c.mode != M::Exact);
    WriteAll(path, FileWith(c.extra));
    Form->LoadFlipFile(path);
    EXPECT_EQ(Form->ColorMode(), c.mode);
    // The two colour-mode boxes are never both checked.
    EXPECT_FALSE(Form->ExactColorsCheckBox.Checked() && Form->CubeColorsCheckBox.Checked());
    Form->SaveData(path);
    const std::string bytes = ReadAll(path);
    // The saved file must end with the text terminator followed by the Colors line only when the
    // mode differs from Ramps.
    const std::string want = std::string("=EndOfText\r\n") + c.written;
    ASSERT_GE(bytes.size(), want.size());
    EXPECT_EQ(bytes.substr(bytes.size() - want.size()), want);
  }
}

// Key names are matched in any letter case and any order, but a boolean counts as true only when
// written exactly "True": stretch=true, merge=TRUE and Bold=true all load as false, while
// Italic=True sets italic.
TEST_F(FlipFileTest, KeysAreFoundInAnyOrderAndLetterCaseButTrueOnlyAsWritten) {
  const std::string path = Dir.File("mixed.Flp");
  WriteAll(path, Crlf({"line1=second", "FONTSIZE=20", "stretch=true", "merge=TRUE", "Crop=True",
                       "pallete=True", "backcolor=255", "HingeColor=0", "fontcolor=65280",
                       "fontname=DejaVu Sans", "LINE0=first", "alignment=Center", "Line2=EndOfText",
                       "interval=40", "Bold=true", "Italic=True"}));
  Form->LoadFlipFile(path);
  EXPECT_EQ(Form->Display->Color(), 255);
  EXPECT_EQ(Form->Display->Font().Color(), 65280);
  EXPECT_EQ(Form->Display->Font().Size(), 20);
  EXPECT_EQ(Form->Display->Font().Name(), "DejaVu Sans");
  EXPECT_EQ(Form->Display->Interval(), 40);
  EXPECT_TRUE(Form->tbCenter.Down());
  EXPECT_EQ(Form->Display->Alignment(), taCenter);
  EXPECT_FALSE(Form->cbStretch.Checked());
  EXPECT_FALSE(Form->CheckBoxMerge.Checked());
  EXPECT_TRUE(Form->CheckBoxCrop.Checked());
  EXPECT_TRUE(Form->CheckBoxPalette.Checked());
  EXPECT_EQ(Form->Display->Font().Style(), 1u << fsItalic);
  // line1 comes before LINE0 in the file, yet the lines are ordered by their numbers.
  EXPECT_EQ(Form->TextArea.Lines(), (std::vector<std::string>{"first", "second"}));
  // A key that is missing takes the window's initial value, with a warning
  // naming it (once, however often the load looks at it).
  EXPECT_EQ(Form->FramesPerLineEdit.Text(), "14");
  EXPECT_EQ(Form->Display->Frames(), 14);
  EXPECT_EQ(std::count(Host.Warnings.begin(), Host.Warnings.end(),
                       path + ": FramesPerLine: missing; using the initial value '14'"),
            1);
  // The file lacks 8 of the 21 setting keys, giving one warning for each.
  EXPECT_EQ(Host.Warnings.size(), 8u)
      << "FramesPerLine, HingeSize, TimePerLine, Width, Height, Bitmap, Underline, StrikeOut";
}

// The initial values a file without a key gets are the window's own: a fresh
// window saves exactly them.
TEST_F(FlipFileTest, MissingKeysTakeTheFreshWindowsValues) {
  ApplyFields();
  // A fresh window's own file is parsed as the reference values for the key table.
  const TFlipFileReader fresh(Form->FlipFileText());
  for (const TFlipKeyInfo& k : FlipKeyTable()) {
    SCOPED_TRACE(k.Key);
    // Required keys are always written and must equal their initial value; optional keys may be
    // left out, but when present they must equal it too.
    if (k.Required) {
      EXPECT_EQ(fresh.Value(k.Key), k.Initial);
    } else if (fresh.Has(k.Key)) {
      EXPECT_EQ(fresh.Value(k.Key), k.Initial) << "an optional key, when written";
    }
  }
  // A file with only text lines loads whole and renders with those values.
  const std::string path = Dir.File("lines-only.Flp");
  WriteAll(path, Crlf({"Line0=just text", "Line1=EndOfText"}));
  // The colour is set to red beforehand, so the load has to put back the initial value rather than
  // keep what the window showed.
  Form->Display->SetColor(clRed);
  ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); })) << Host.Errors[0];
  // 3684408 is the BackColor of the initial window, as in kHelloWorld.
  EXPECT_EQ(Form->Display->Color(), 3684408);
  EXPECT_EQ(Form->TextArea.Lines(), std::vector<std::string>{"just text"});
  // Each of the 21 setting keys is missing, and each gives one warning; Alignment is the first of
  // them.
  EXPECT_EQ(Host.Warnings.size(), 21u);
  EXPECT_EQ(Host.Warnings[0], path + ": Alignment: missing; using the initial value 'Left'");
}

// A value of "#" followed by six hex digits is read as red, green, blue and saved back as the
// stored integer, red in the low byte: #FF0000 saves as 255, and #00ff80 as 0x80FF00.
TEST_F(FlipFileTest, ColoursAsRRGGBBAreReadAndWrittenAsStoredIntegers) {
  const std::string path = Dir.File("hex.Flp");
  WriteAll(path, FileWith({"BackColor=#FF0000", "FontColor=#00ff80", "HingeColor=-2147483640"}));
  ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); })) << Host.Errors[0];
  EXPECT_EQ(Form->Display->Color(), RGBColor(255, 0, 0));
  EXPECT_EQ(Form->Display->Font().Color(), RGBColor(0, 255, 128));
  EXPECT_EQ(Form->Display->HingeColor(), static_cast<TColor>(0x80000008));
  const TFlipFileReader saved(Form->FlipFileText());
  EXPECT_EQ(saved.Value("BackColor"), "255");
  EXPECT_EQ(saved.Value("FontColor"), std::to_string(0x80FF00));
  for (const char* bad : {"#FF00", "#GG0000", "FF0000", "#FF00001"}) {
    SCOPED_TRACE(bad);
    WriteAll(path, FileWith({std::string("BackColor=") + bad}));
    Host.Errors.clear();
    EXPECT_FALSE(Form->Perform([&] { Form->LoadFlipFile(path); }));
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_EQ(Host.Errors[0], path + ":1: BackColor: '" + bad + "' is not a valid integer value");
  }
}

// A relative Bitmap path is resolved against the flip file's folder; a picture that is missing
// gives a warning rather than refusing the file.
TEST_F(FlipFileTest, ARelativePictureIsFoundBesideTheFlipFileAndAMissingOneOnlyWarns) {
  const std::string folder = Dir.File("board");
  std::filesystem::create_directories(folder + "/pics");
  TBitmap picture(4, 3, pf24bit);
  picture.SaveToFile(folder + "/pics/back.bmp");
  const std::string path = folder + "/board.Flp";
  WriteAll(path, FileWith({"Bitmap=pics/back.bmp"}));
  // The working folder is not the file's: the path is taken from the file's.
  ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); })) << Host.Errors[0];
  EXPECT_TRUE(Host.Warnings.empty());
  EXPECT_EQ(Form->PictureFileName, folder + "/pics/back.bmp");
  EXPECT_EQ(Form->Display->picture().Width(), 4);

  // Interval=33 proves that the keys after the missing picture still load.
  WriteAll(path, FileWith({"Bitmap=pics/gone.bmp", "Interval=33"}));
  ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); })) << Host.Errors[0];
  ASSERT_EQ(Host.Warnings.size(), 1u);
  EXPECT_EQ(Host.Warnings[0], path + ":1: Bitmap: 'pics/gone.bmp': picture not found; the board is shown without it");
  EXPECT_EQ(Form->Display->picture().Width(), 0);
  EXPECT_EQ(Form->Display->Interval(), 33) << "everything else loaded";
  // The path is kept as written in the file, so saving writes the same relative reference again.
  EXPECT_EQ(Form->PictureFileName, "pics/gone.bmp") << "saving keeps the reference";
}

// Keys newer than the original layout are written after the text, in the
// key table's order, and only where they differ from their initial values;
// a file without one of them means that initial value (whatever the window
// showed before), so that what was saved comes back.
TEST_F(FlipFileTest, NewerKeysAreWrittenAfterTheTextOnlyWhereTheyDiffer) {
  // With every newer setting left at its initial value, the file is exactly the 24 original lines.
  ApplyFields();
  Form->TextArea.SetLines({"Hello", "World"});
  const std::string plain = Form->FlipFileText();
  EXPECT_EQ(plain, Crlf(kHelloWorld));
  Form->cbContinuous.SetChecked(true);
  Form->ExactColorsCheckBox.SetChecked(true);
  Form->cbCharacterFlaps.SetChecked(true);
  Form->StaggerEdit.SetText("4");
  Form->cbCycle.SetChecked(true);
  Form->CycleLimitEdit.SetText("7");
  Form->cbCards.SetChecked(true);
  Form->Display->SetCardColor(RGBColor(1, 2, 3));
  Form->cbBounce.SetChecked(true);
  Form->cbLandTogether.SetChecked(true);
  Form->RowsEdit.SetText("2");
  const std::string all = Form->FlipFileText();
  // Every newer key is written after the text in the key table's order; 197121 is 3 * 65536 + 2 *
  // 256 + 1, the number for RGBColor(1, 2, 3).
  EXPECT_EQ(all, Crlf(kHelloWorld) + Crlf({"Continuous=True", "Colors=Exact", "Flaps=Characters", "Stagger=4",
                                           "Cycle=True", "CycleLimit=7", "Look=Cards", "CardColor=197121",
                                           "Bounce=True", "Land=Together", "Rows=2"}));
  // Every optional key must show up in this file; a key with no setting here that leaves its
  // initial value could not be tested this way.
  for (const TFlipKeyInfo& k : FlipKeyTable())
    if (!k.Required) {
      EXPECT_NE(all.find(std::string("\r\n") + k.Key + "="), std::string::npos) << k.Key << " is never written";
    }

  const std::string path = Dir.File("plain.Flp");
  WriteAll(path, plain);
  // Loading the plain file right after the full one must reset each newer setting to its initial
  // value, with no warning, and save as the plain text again.
  ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); }));
  EXPECT_TRUE(Host.Warnings.empty()) << "a newer key missing is no news";
  EXPECT_FALSE(Form->cbContinuous.Checked());
  EXPECT_FALSE(Form->ExactColorsCheckBox.Checked());
  EXPECT_FALSE(Form->cbCharacterFlaps.Checked());
  EXPECT_FALSE(Form->cbCycle.Checked());
  EXPECT_FALSE(Form->cbCards.Checked() || Form->cbBounce.Checked() || Form->cbLandTogether.Checked());
  EXPECT_EQ(Form->FlipFileText(), plain);
  WriteAll(path, all);
  ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); }));
  EXPECT_EQ(Form->FlipFileText(), all);
}

// Each case puts a few setting lines before its Line keys and checks which text lines the load
// keeps.
TEST_F(FlipFileTest, TextLinesEndAtEndOfTextOrAtTheFirstMissingLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // Only the last Line key ends the text: a line reading EndOfText survives.
      {"EndOfText inside the text", {"Line0=a", "Line1=EndOfText", "Line2=c", "Line3=EndOfText"},
       {"a", "EndOfText", "c"}},
      {"EndOfText as the last line", {"Line0=a", "Line1=EndOfText", "Line2=EndOfText"}, {"a", "EndOfText"}},
      {"no EndOfText at all", {"Line0=a", "Line1=b", "Line3=d"}, {"a", "b"}},
      {"no lines", {}, {}},
      {"first key wins", {"Line0=a", "LINE0=b", "Line1=EndOfText"}, {"a"}},
      {"EndOfText only exactly", {"Line0=endoftext", "Line1=EndOfText "}, {"endoftext", "EndOfText "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {"BackColor=0", "HingeColor=0", "FontColor=0", "FontSize=10"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const std::string path = Dir.File("lines.Flp");
    WriteAll(path, Crlf(lines));
    ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); }));
    EXPECT_EQ(Form->TextArea.Lines(), c.want);
  }
}

// A text line reading "EndOfText" is text: it survives a save and a load.
TEST_F(FlipFileTest, LinesReadingEndOfTextSurviveSaveAndLoad) {
  for (const std::vector<std::string>& text : {std::vector<std::string>{"EndOfText"},
                                               std::vector<std::string>{"a", "EndOfText", "b"},
                                               std::vector<std::string>{"EndOfText", "EndOfText"}}) {
    Form->TextArea.SetLines(text);
    const std::string path = Dir.File("end.Flp");
    Form->SaveData(path);
    Recreate({path});
    EXPECT_EQ(Form->TextArea.Lines(), text);
  }
}

// A file may mix LF, CR and CRLF breaks and may leave the last line unterminated; the empty line
// from "\n\n" is skipped.
TEST_F(FlipFileTest, LineBreaksOfAnyKindSplitTheFile) {
  const std::string path = Dir.File("breaks.Flp");
  WriteAll(path, "BackColor=1\nHingeColor=2\rFontColor=3\r\nFontSize=12\n\nLine0=x\rLine1=EndOfText");
  Form->LoadFlipFile(path);
  EXPECT_EQ(Form->Display->Color(), 1);
  EXPECT_EQ(Form->Display->HingeColor(), 2);
  EXPECT_EQ(Form->Display->Font().Color(), 3);
  EXPECT_EQ(Form->TextArea.Lines(), std::vector<std::string>{"x"});
}

// A file that is not valid UTF-8 is decoded as Windows-1252, so its accented text arrives as the
// UTF-8 string shown.
TEST_F(FlipFileTest, AWindows1252FileKeepsItsAccents) {
  const std::string path = Dir.File("old.Flp");
  WriteAll(path, FileWith({"Line0=Caf\xE9 \x80 \x93ok\x94", "Line1=EndOfText"}));
  Form->LoadFlipFile(path);
  EXPECT_EQ(Form->TextArea.Lines(), std::vector<std::string>{"Café € “ok”"});
}

// A good file is loaded and the window then changed, so any partial load from the bad files would
// show up in the saved text.
TEST_F(FlipFileTest, ARefusedFileChangesNothingAndIsNotTakenAsTheCurrentFile) {
  const std::string good = Dir.File("good.Flp");
  Form->SaveData(good);
  Form->LoadFlipFile(good);
  Form->IntervalEdit.SetText("77");
  const std::string before = Form->FlipFileText();

  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a text file opened by mistake", "Dear diary,\r\ntoday I rendered a GIF.\r\n",
       std::string(": ") + flipmsg::NotAFlipFile},
      {"a picture opened by mistake", std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14),
       std::string(": ") + flipmsg::NotAFlipFile},
      {"non-numeric BackColor", FileWith({"BackColor=grey"}), ":1: BackColor: 'grey' is not a valid integer value"},
      {"non-numeric FontSize", FileWith({"Line0=x", "FontSize=12pt"}),
       ":2: FontSize: '12pt' is not a valid integer value"},
  };
  const std::string bad = Dir.File("bad.Flp");
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.error = bad + c.error;
    WriteAll(bad, c.bytes);
    Host.Errors.clear();
    EXPECT_FALSE(Form->Perform([&] { Form->LoadFlipFile(bad); }));
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_EQ(Host.Errors[0], c.error);
    // After each refusal the current file, the caption and every setting stay as they were.
    EXPECT_EQ(Form->FlipFileName, good);
    EXPECT_EQ(Form->Caption(), good + " - Klaptor");
    EXPECT_EQ(Form->FlipFileText(), before);
    // Save still goes to the good file and leaves the bad one alone.
    Form->tbSaveClick(nullptr);
    // The toolbar save writes to the good file, not the refused one, which keeps its bytes.
    EXPECT_EQ(ReadAll(bad), c.bytes);
    EXPECT_EQ(ReadAll(good), before);
  }
}

// Loading a file that does not exist gives one error naming the path; the window takes no current
// file and keeps its bare caption.
TEST_F(FlipFileTest, AMissingFileIsAFileErrorNamingIt) {
  const std::string missing = Dir.File("missing.Flp");
  EXPECT_FALSE(Form->Perform([&] { Form->LoadFlipFile(missing); }));
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_NE(Host.Errors[0].find(missing), std::string::npos) << Host.Errors[0];
  EXPECT_EQ(Form->FlipFileName, "");
  EXPECT_EQ(Form->Caption(), "Klaptor");
}

TEST_F(FlipFileTest, BackgroundPictureIsLoadedSavedAndCleared) {
  const std::string bmp = Dir.File("back.bmp");
  TBitmap picture(8, 4, pf24bit);
  picture.SaveToFile(bmp);
  const std::string path = Dir.File("pic.Flp");
  WriteAll(path, FileWith({"Bitmap=" + bmp}));
  Form->LoadFlipFile(path);
  EXPECT_EQ(Form->PictureFileName, bmp);
  EXPECT_EQ(Form->Display->picture().Width(), 8);
  Form->SaveData(Dir.File("again.Flp"));
  EXPECT_NE(ReadAll(Dir.File("again.Flp")).find("Bitmap=" + bmp + "\r\n"), std::string::npos);

  // An empty Bitmap value removes the picture.
  Form->LoadFlipFile(Dir.File("again.Flp"));
  WriteAll(path, FileWith({}));
  Form->LoadFlipFile(path);
  EXPECT_EQ(Form->PictureFileName, "");
  EXPECT_EQ(Form->Display->picture().Width(), 0);

  // A Bitmap that is no bitmap refuses the file.
  WriteAll(Dir.File("not.bmp"), "plain text");
  WriteAll(path, FileWith({"Bitmap=" + Dir.File("not.bmp"), "Interval=33"}));
  EXPECT_FALSE(Form->Perform([&] { Form->LoadFlipFile(path); }));
  EXPECT_EQ(Form->Display->Interval(), 50);
}

// The first save shows the save dialog and takes its answer as the current file; later saves write
// there without asking.
TEST_F(FlipFileTest, SaveAsksForANameOnceThenWritesThere) {
  const std::string path = Dir.File("chosen.Flp");
  Host.FileAnswers.push_back(path);
  Form->tbSave.Click();
  EXPECT_EQ(Host.DialogsShown, std::vector<std::string>{"SaveFlipDialog"});
  EXPECT_EQ(Form->FlipFileName, path);
  EXPECT_EQ(Form->Caption(), path + " - Klaptor");
  EXPECT_EQ(Form->StatusBar.PanelText(2), path);
  Form->TextArea.SetLines({"changed"});
  Form->tbSave.Click();
  EXPECT_EQ(Host.DialogsShown.size(), 1u);
  EXPECT_NE(ReadAll(path).find("Line0=changed\r\n"), std::string::npos);
  // Save As with the dialog cancelled changes nothing.
  Form->SaveAsClick(nullptr);
  EXPECT_EQ(Form->FlipFileName, path);
}

TEST_F(FlipFileTest, OpenGoesThroughItsDialog) {
  const std::string path = Dir.File("open.Flp");
  WriteAll(path, FileWith({"Line0=opened", "Line1=EndOfText"}));
  // With no queued answer the open dialog is cancelled, and nothing loads.
  Form->tbOpen.Click();  // cancelled
  EXPECT_EQ(Form->FlipFileName, "");
  Host.FileAnswers.push_back(path);
  Form->tbOpen.Click();
  EXPECT_EQ(Host.DialogsShown, (std::vector<std::string>{"OpenFlipDialog", "OpenFlipDialog"}));
  EXPECT_EQ(Form->TextArea.Lines(), std::vector<std::string>{"opened"});
  EXPECT_EQ(Form->OpenFlipDialog.DefaultExt, "FLP");
  EXPECT_EQ(Form->OpenFlipDialog.Filter, "FlipFile|*.Flp|All Files|*.*");
}

// A readable first argument loads like Open; a missing one gives one error and the welcome text
// stays.
TEST_F(FlipFileTest, TheFirstCommandLineArgumentIsLoadedAtStart) {
  const std::string path = Dir.File("start.Flp");
  WriteAll(path, FileWith({"Line0=from the command line", "Line1=EndOfText", "Interval=60"}));
  Recreate({path});
  EXPECT_TRUE(Host.Errors.empty());
  EXPECT_EQ(Form->TextArea.Lines(), std::vector<std::string>{"from the command line"});
  EXPECT_EQ(Form->Display->Interval(), 60);
  EXPECT_EQ(Form->Caption(), path + " - Klaptor");

  Recreate({Dir.File("nothing here.Flp")});
  EXPECT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Form->TextArea.Lines(), WelcomeText());
}

// The old file must survive both a write that the host rejects at the end and a write to a folder
// that does not exist, and no temporary file may be left beside it.
TEST_F(FlipFileTest, AFailedOrAbandonedWriteLeavesTheOldFileWhole) {
  const std::string path = Dir.File("keep.Flp");
  WriteAll(path, "old contents");

  // The host says no at the last moment (the command line after Ctrl+C).
  struct RefusingHost : TScriptedHost {
    // Rejects every finished write, so the save has to leave the old file in place.
    bool KeepWrittenFile() override { return false; }
  } refusing;
  {
    TForm1 form(refusing);
    form.SaveData(path);
  }
  EXPECT_EQ(ReadAll(path), "old contents");
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"keep.Flp"});

  // A folder that does not exist.
  const std::string nowhere = Dir.File("no/such/dir.Flp");
  EXPECT_FALSE(Form->Perform([&] { Form->SaveData(nowhere); }));
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_NE(Host.Errors[0].find(nowhere), std::string::npos) << Host.Errors[0];

  // A save that succeeds replaces the file and leaves nothing else behind.
  Form->SaveData(path);
  // The first 15 bytes are the first key line up to its CR, which shows that the new contents
  // replaced the old.
  EXPECT_EQ(ReadAll(path).substr(0, 15), "Alignment=Left\r");
  EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"keep.Flp"});
}

// The key is everything before the first "=" and is matched in any case; the value keeps what
// follows, spaces and further signs included. A line with no "=" sets no key, and a key that is
// not there reads as "".
TEST(FlipFileFormat, ReaderTakesEverythingAfterTheFirstEqualsSign) {
  const TFlipFileReader r("A=1=2\r\nb= spaced \r\nnoequals\r\n=empty key\r\nB=second\r\n");
  EXPECT_EQ(r.Value("a"), "1=2");
  EXPECT_EQ(r.Value("B"), " spaced ");
  EXPECT_EQ(r.Value(""), "empty key");
  EXPECT_EQ(r.Value("noequals"), "");
  EXPECT_FALSE(r.Has("noequals"));
  EXPECT_EQ(r.Value("missing"), "");
}

// Valid UTF-8 is kept and a leading byte order mark is dropped; any other input is read byte by
// byte as Windows-1252, where bytes that code page leaves unassigned keep their value as code
// points, and truncated, overlong or surrogate UTF-8 falls back to that reading too.
TEST(TextDecoding, Utf8IsKeptAndAnythingElseIsWindows1252) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ascii", "plain", "plain"},
      {"utf-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Grüße € 😀"},
      {"byte order mark dropped", "\xEF\xBB\xBFok", "ok"},
      {"latin accents", "Caf\xE9", "Café"},
      {"0x80..0x9F block", "\x80\x85\x8A\x99\x9F", "€…Š™Ÿ"},
      {"unassigned bytes keep their value", "\x81\x8D", "\xC2\x81\xC2\x8D"},
      {"truncated utf-8 sequence", "ab\xC3", "abÃ"},
      {"overlong utf-8", "\xC0\xAF", "À¯"},
      {"utf-8 surrogate", "\xED\xA0\x80", "í\xC2\xA0€"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeText(c.in), c.want);
  }
}

// CRLF is one break, while CR and LF each break alone; "\n\r" is two breaks and so three empty
// lines, a trailing break leaves an empty last line, and an empty input has no lines at all.
TEST(TextDecoding, SplitLinesAtEveryKindOfBreak) {
  EXPECT_EQ(SplitLines(""), std::vector<std::string>{});
  EXPECT_EQ(SplitLines("a"), std::vector<std::string>{"a"});
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitLines("\n\r"), (std::vector<std::string>{"", "", ""}));
}

// The example shipped in the source tree must equal what a fresh window saves.
TEST_F(FlipFileTest, TheWelcomeExampleIsTheInitialWindow) {
  ApplyFields();
  EXPECT_EQ(Form->FlipFileText(), ReadAll(std::string(KLAPTOR_SOURCE_DIR) + "/examples/welcome.Flp"));
}

TEST_F(FlipFileTest, GeneratedFilesLoadOrFailCleanlyAndWhatLoadsSavesStably) {
  // The fixed seed makes each run generate the same 150 files.
  std::mt19937 rng(20261211);
  auto pick = [&](std::initializer_list<const char*> options) {
    auto it = options.begin();
    std::advance(it, static_cast<long>(rng() % options.size()));
    return std::string(*it);
  };
  // The number generator gives small positive or negative ints, strings that are not plain
  // integers or lie just outside the int range, and full 32-bit values.
  auto number = [&]() -> std::string {
    switch (rng() % 6) {
      case 0: return std::to_string(static_cast<int>(rng() % 2000));
      case 1: return std::to_string(-static_cast<int>(rng() % 2000));
      case 2: return pick({"", "abc", "1.5", " 7", "$1F", "-2147483648", "2147483648", "0x10"});
      case 3: return std::to_string(static_cast<int32_t>(rng()));
      default: return std::to_string(static_cast<int>(rng() % 100));
    }
  };
  auto text = [&]() {
    std::string s;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i)
      s += pick({"a", "Z", " ", "=", "é", "€", "\xE9", "\x80", "EndOfText", "&", "\t", "Line0="});
    return s;
  };
  int loaded = 0, refused = 0;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> lines;
    // In one key of four the letters are upper- or lower-cased at random, to exercise the
    // case-insensitive lookup.
    auto key = [&](const std::string& k) {
      std::string out = k;
      if (rng() % 4 == 0)
        for (char& c : out) c = static_cast<char>(rng() % 2 ? std::toupper(c) : std::tolower(c));
      return out;
    };
    for (const std::string& k : FlipSettingKeys()) {
      // About one key in ten is left out, and the load has to warn about it and use the initial
      // value.
      if (rng() % 10 == 0) continue;  // missing key
      std::string v;
      if (k == "Alignment") v = pick({"Left", "Center", "Right", "right", "middle", ""});
      else if (k == "Bitmap") v = rng() % 15 == 0 ? Dir.File("no-picture.bmp") : "";
      else if (k == "FontName") v = pick({"Arial", "DejaVu Sans", "", "No Such Face"});
      else if (k == "Stretch" || k == "Merge" || k == "Crop" || k == "Pallete" || k == "Bold" ||
               k == "Italic" || k == "Underline" || k == "StrikeOut")
        v = pick({"True", "False", "true", "TRUE", "", "1"});
      else if (k == "Width" || k == "Height")
        v = rng() % 10 == 0 ? pick({"0", "9000"}) : pick({"640", "64.6", "abc", "1e3", "2.5"});
      else if (k == "BackColor" || k == "HingeColor" || k == "FontColor")
        v = rng() % 8 == 0 ? pick({"", "red", "1.0"}) : number();
      else if (const TFlipRange* range = FlipRangeOf(k); range != nullptr && rng() % 10 != 0)
        // Mostly numbers of the setting's range (others refuse the file).
        v = rng() % 8 == 0 ? pick({"", "abc", "1.5", " 7", "$1F", "0x10"})
                           : std::to_string(range->Min + static_cast<int>(rng() % std::min(range->Max - range->Min + 1, 2000)));
      else v = number();
      lines.push_back(key(k) + "=" + v);
    }
    const int count = static_cast<int>(rng() % 6);
    for (int n = 0; n < count; ++n)
      if (rng() % 8) lines.push_back(key("Line" + std::to_string(n)) + "=" + text());
    if (rng() % 3) lines.push_back("Line" + std::to_string(count) + "=EndOfText");
    if (rng() % 4 == 0) lines.push_back("garbage without equals");
    // Lines are shuffled and each gets a random line break, since the reader has to accept any
    // order and any kind of break.
    std::shuffle(lines.begin(), lines.end(), rng);
    std::string bytes;
    for (const auto& l : lines) bytes += l + pick({"\r\n", "\n", "\r"});

    const std::string path = Dir.File("gen.Flp");
    WriteAll(path, bytes);
    Recreate();
    Host.Errors.clear();
    // A refusal must report exactly one error and leave the new window with no current file.
    if (!Form->Perform([&] { Form->LoadFlipFile(path); })) {
      ++refused;
      ASSERT_EQ(Host.Errors.size(), 1u);
      EXPECT_EQ(Form->FlipFileName, "");
      continue;
    }
    ++loaded;
    // A file that loads must save, reload in a new window and save again to the same text.
    const std::string first = Form->FlipFileText();
    const std::string again = Dir.File("again.Flp");
    Form->SaveData(again);
    Recreate();
    ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(again); })) << Host.Errors.back();
    EXPECT_EQ(Form->FlipFileText(), first);
  }
  // Both thresholds show that the generator makes many files of each outcome.
  EXPECT_GT(loaded, 20);
  EXPECT_GT(refused, 20);
}

// A number outside its setting's range does not refuse the file: it is
// brought to the range's nearest end (a hinge of 0 pixels or less stays:
// it means no hinge line), with one warning naming file, line, key, value
// and range. --set still refuses it. Text that is no number is taken into
// the field as typed, as before.
TEST_F(FlipFileTest, NumbersOutsideTheirRangeLoadClampedWithOneWarning) {
  struct Case {
    const char* Key;
    const char* Value;
    const char* Field;  // the field's text afterwards
    const char* Range;  // the warning's range; null: no warning
  };
  // Values at the ends of a range load without a warning; outside it they are clamped: for example
  // FramesPerLine=0 becomes 1, and the warning gives the range "frames from 1 to 1000" and "using
  // 1". Width=0.6 keeps its text with no warning.
  const Case cases[] = {
      {"Interval", "0", "0", nullptr},
      {"Interval", "655350", "655350", nullptr},
      {"Interval", "-1", "0", "milliseconds from 0 to 655350"},
      {"Interval", "655351", "655350", "milliseconds from 0 to 655350"},
      {"FramesPerLine", "0", "1", "frames from 1 to 1000"},
      {"FramesPerLine", "2147483647", "1000", "frames from 1 to 1000"},
      {"HingeSize", "-1", "-1", nullptr},
      {"HingeSize", "8193", "8192", "pixels from 0 to 8192"},
      {"TimePerLine", "-1", "0", "milliseconds from 0 to 6553500"},
      {"Width", "0.6", "0.6", nullptr},
      {"Width", "0", "1", "whole pixels from 1 to 8192"},
      {"Width", "8192.6", "8192", "whole pixels from 1 to 8192"},
      {"Height", "1e300", "8192", "whole pixels from 1 to 8192"},
      {"FontSize", "0", "1", "points from 1 to 1000"},
      {"Stagger", "1001", "1000", "frames from 0 to 1000"},
      {"CycleLimit", "-1", "0", "characters from 0 to 100"},
  };
  const std::string path = Dir.File("range.Flp");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
    Host.Warnings.clear();
    WriteAll(path, FileWith({std::string(c.Key) + "=" + c.Value}));
    ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); })) << Host.Errors.back();
    EXPECT_EQ(TFlipFileReader(Form->FlipFileText()).Value(c.Key), c.Field);
    if (c.Range == nullptr) {
      EXPECT_TRUE(Host.Warnings.empty()) << Host.Warnings.front();
    } else {
      EXPECT_EQ(Host.Warnings, std::vector<std::string>{path + ":1: " + c.Key + "='" + c.Value + "': " + c.Range +
                                                        "; using " + c.Field});
      EXPECT_THROW(CheckSetting(c.Key, c.Value), ECommandLine);
    }
  }
  // What the display does with them.
  Host.Warnings.clear();
  // HingeSize=-1 stays as it is with no warning, while FramesPerLine and Width give the two
  // warnings.
  WriteAll(path, FileWith({"HingeSize=-1", "FramesPerLine=0", "Width=0"}));
  ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); }));
  EXPECT_EQ(Form->Display->HingeSize(), -1);
  EXPECT_EQ(Form->Display->Frames(), 1);
  EXPECT_EQ(Form->Display->Width(), 1);
  EXPECT_EQ(Host.Warnings.size(), 2u);

  // A value that is no number loads into the field as typed.
  WriteAll(path, FileWith({"FramesPerLine=many"}));
  EXPECT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); }));
  EXPECT_EQ(Form->FramesPerLineEdit.Text(), "many");
}

// A word that is none of a newer setting's choices gives way to its initial
// value, with a warning in the words --set refuses it with.
TEST_F(FlipFileTest, UnknownWordsWarnWithFileAndLineAndTakeTheInitialValue) {
  struct Case {
    const char* Line;
    const char* Warning;
  };
  const Case cases[] = {
      {"Flaps=Bogus", "Flaps='Bogus': Line or Characters; using Line"},
      {"Colors=bogus", "Colors='bogus': Ramps, Cube or Exact; using Ramps"},
      {"Continuous=yes", "Continuous='yes': True or False; using False"},
      {"Cycle=1", "Cycle='1': True or False; using False"},
  };
  const std::string path = Dir.File("words.Flp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    // Every box is checked beforehand, so the warning's initial value has to clear it.
    Form->cbCharacterFlaps.SetChecked(true);
    Form->ExactColorsCheckBox.SetChecked(true);
    Form->cbContinuous.SetChecked(true);
    Form->cbCycle.SetChecked(true);
    Host.Warnings.clear();
    WriteAll(path, FileWith({"Line0=x", "Line1=EndOfText", c.Line}));
    ASSERT_TRUE(Form->Perform([&] { Form->LoadFlipFile(path); })) << Host.Errors.back();
    EXPECT_EQ(Host.Warnings, std::vector<std::string>{path + ":3: " + c.Warning});
    EXPECT_FALSE(Form->cbCharacterFlaps.Checked() || Form->ExactColorsCheckBox.Checked() ||
                 Form->CubeColorsCheckBox.Checked() || Form->cbContinuous.Checked() || Form->cbCycle.Checked());
    const size_t eq = std::string(c.Line).find('=');
    // --set refuses the same key and value pair.
    EXPECT_THROW(CheckSetting(std::string(c.Line).substr(0, eq), std::string(c.Line).substr(eq + 1)), ECommandLine);
  }
}

// A picture path that names no plain file (a device, a folder) is no
// picture: the load says so, naming the file, its line and the path.
TEST_F(FlipFileTest, APicturePathThatIsNoFileIsReported) {
  const std::string path = Dir.File("device.Flp");
  // One path is a device and the other is Dir.File with an empty name.
  for (const std::string& bitmap : {std::string("/dev/null"), Dir.File("")}) {
    SCOPED_TRACE(bitmap);
    Host.Errors.clear();
    WriteAll(path, FileWith({"Bitmap=" + bitmap}));
    EXPECT_FALSE(Form->Perform([&] { Form->LoadFlipFile(path); }));
    ASSERT_EQ(Host.Errors.size(), 1u);
    EXPECT_EQ(Host.Errors[0].rfind(path + ":1: Bitmap: ", 0), 0u) << Host.Errors[0];
    EXPECT_NE(Host.Errors[0].find("Not a regular file"), std::string::npos) << Host.Errors[0];
  }
}
