// The main window's settings handlers and the live display on the virtual clock.
#include "AppFixture.h"
#include "app/WordWrap.h"

namespace {

// Captions the display showed, each with the time it first appeared, sampled
// every `step` ms until `until`.
std::vector<std::pair<int64_t, std::string>> CaptionsOverTime(THeadlessLoop& loop, TFlipLabel& d,
                                                               int64_t until, int64_t step = 100) {
  // The first entry is the caption already showing at the start; after that a caption is recorded
  // only when it differs from the last one recorded. Its time is the sample time, so it can lag
  // the real change by up to step ms, and a caption replaced within one step is never seen.
  std::vector<std::pair<int64_t, std::string>> seen = {{loop.Now(), d.Caption()}};
  while (loop.Now() < until) {
    loop.AdvanceTime(step);
    // Comparing with the last entry, not with every entry, keeps a caption that comes back in a
    // cycle, such as a, b, c, a.
    if (d.Caption() != seen.back().second) seen.emplace_back(loop.Now(), d.Caption());
  }
  return seen;
}

// Drops the times so that a test can compare the order of captions on its own.
std::vector<std::string> Texts(const std::vector<std::pair<int64_t, std::string>>& seen) {
  std::vector<std::string> t;
  for (const auto& s : seen) t.push_back(s.second);
  return t;
}

}  // namespace

using WindowTest = AppTest;

TEST_F(WindowTest, StartsWithTheStatedInitialValues) {
  TFlipLabel& d = *Form->Display;
  EXPECT_EQ(Form->Caption(), "Klaptor");
  EXPECT_EQ(d.Width(), 757);
  EXPECT_EQ(d.Height(), 90);
  EXPECT_TRUE(d.AutoAnimate());
  EXPECT_TRUE(d.Center());
  EXPECT_EQ(d.Color(), 3684408);
  EXPECT_EQ(d.Font().Height(), -64);
  EXPECT_EQ(d.Font().Color(), 54741);
  EXPECT_EQ(d.Font().Name(), "Arial");
  // The display uses what the fields show from the start.
  EXPECT_EQ(d.Interval(), 50);
  EXPECT_EQ(d.Frames(), 14);
  EXPECT_EQ(d.HingeSize(), 2);
  EXPECT_EQ(Form->IntervalEdit.Text(), "50");
  EXPECT_EQ(Form->FramesPerLineEdit.Text(), "14");
  EXPECT_EQ(Form->HingeSizeEdit.Text(), "2");
  EXPECT_EQ(Form->TimePerLineEdit.Text(), "1500");
  EXPECT_EQ(Form->LineTimer.Interval(), 1500);
  EXPECT_TRUE(Form->LineTimer.Enabled());
  EXPECT_TRUE(Form->tbAnimate.Down());
  EXPECT_TRUE(Form->tbLeft.Down());
  // Each tape shows a tenth of the pixel size: 757 wide gives 75.7, and 90 high gives 9.
  EXPECT_DOUBLE_EQ(Form->WidthTape.Start(), 75.7);
  EXPECT_DOUBLE_EQ(Form->HeightTape.Start(), 9);
  EXPECT_EQ(Form->StatusBar.PanelText(0), "Animating");
  EXPECT_EQ(Form->TextArea.Line(0), "Welcome to Klaptor V1.0");
  EXPECT_TRUE(Form->CheckBoxMerge.Checked() && Form->CheckBoxCrop.Checked() &&
              Form->CheckBoxPalette.Checked());
  EXPECT_FALSE(Form->cbContinuous.Checked() || Form->cbStretch.Checked());
  EXPECT_NE(Form->GIFDocument, nullptr);
  // The fixture's host collects error reports, so this also shows that building the window
  // reported nothing.
  EXPECT_TRUE(Host.Errors.empty());
}

TEST_F(WindowTest, IntegerFieldsApplyNumbersAndIgnoreEverythingElse) {
  struct Case {
    std::string text;
    int want;
  };
  // A rejected text keeps the value before it, so every want from "$10" to "99999999999" stays 16.
  // "$10" is read as hexadecimal 16, and a leading blank, a decimal point or a number too large
  // for an int is rejected.
  const std::vector<Case> cases = {{"70", 70}, {"+7", 7}, {"$10", 16}, {"abc", 16}, {"", 16},
                                   {" 5", 16}, {"5.0", 16}, {"99999999999", 16}, {"40", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE("IntervalEdit = '" + c.text + "'");
    Form->IntervalEdit.SetText(c.text);
    EXPECT_EQ(Form->Display->Interval(), c.want);
  }
  Form->FramesPerLineEdit.SetText("12");
  Form->FramesPerLineEdit.SetText("0");  // a fold needs at least one step
  Form->FramesPerLineEdit.SetText("-3");
  Form->HingeSizeEdit.SetText("3");
  Form->TimePerLineEdit.SetText("900");
  // "0" and "-3" were both rejected, so the 12 typed before them remains.
  EXPECT_EQ(Form->Display->Frames(), 12);
  EXPECT_EQ(Form->Display->HingeSize(), 3);
  EXPECT_EQ(Form->LineTimer.Interval(), 900);
  EXPECT_TRUE(Host.Errors.empty());
}

TEST_F(WindowTest, SizeFieldsTakeWholePixelsFrom1To8192) {
  struct Case {
    std::string text;
    int want;  // the width afterwards
  };
  // Accepted values are rounded half to even and kept only from 1 to 8192; a rejected text leaves
  // the previous width. So "2.5" gives 2, "3.5" gives 4, "0.5" rounds to 0 and keeps 4, and "1e9"
  // keeps 8192. Unlike the integer fields, surrounding blanks are accepted here, while "nan" and
  // "1e400" leave 1.
  const std::vector<Case> cases = {
      {"800", 800}, {"64.6", 65}, {"2.5", 2},  {"3.5", 4},     {"0.5", 4},   {"0", 4},
      {"-5", 4},    {"8193", 4},  {"8192", 8192}, {"1e9", 8192}, {"abc", 8192}, {"", 8192},
      {" 300 ", 300}, {"1", 1},   {"nan", 1},  {"1e400", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("WidthEdit = '" + c.text + "'");
    Form->WidthEdit.SetText(c.text);
    EXPECT_EQ(Form->Display->Width(), c.want);
    // The tape follows every width, accepted or kept, at a tenth of it.
    EXPECT_DOUBLE_EQ(Form->WidthTape.Start(), c.want * 0.1);
  }
}

TEST_F(WindowTest, TapesAndFieldsFollowEachOther) {
  // A scroll to 80 on the tape sets 800 pixels: the tape value times ten goes both into the field
  // and into the display.
  Form->WidthTape.Scroll(80);
  EXPECT_EQ(Form->WidthEdit.Text(), "800");
  EXPECT_EQ(Form->Display->Width(), 800);
  Form->HeightEdit.SetText("64.6");
  EXPECT_EQ(Form->Display->Height(), 65);
  EXPECT_DOUBLE_EQ(Form->HeightTape.Start(), 6.5);
  Form->HeightTape.Scroll(4.25);  // 42.5 rounds to even
  EXPECT_EQ(Form->HeightEdit.Text(), "42");
  EXPECT_EQ(Form->Display->Height(), 42);
  Form->HeightTape.Scroll(-3);  // held at the tape's lower limit
  EXPECT_EQ(Form->HeightEdit.Text(), "1");
  EXPECT_EQ(Form->Display->Height(), 1);

  struct Tick {
    double value;
    const char* label;
  };
  // A label is ten times the tick value, rounded half to even, and a tick that rounds to zero gets
  // no label: 0.05 gives 0.5, which rounds to 0, so its label is empty, while 0.25 gives "2" and
  // 0.35 gives "4". Both tapes use the same rule.
  for (const Tick& t : {Tick{0, ""}, Tick{75.7, "757"}, Tick{9, "90"}, Tick{0.05, ""},
                        Tick{0.25, "2"}, Tick{0.35, "4"}, Tick{100, "1000"}}) {
    SCOPED_TRACE(t.value);
    EXPECT_EQ(Form->HeightTape.TickLabel(t.value), t.label);
    EXPECT_EQ(Form->WidthTape.TickLabel(t.value), t.label);
  }
}

TEST_F(WindowTest, AlignmentButtonsFormOneGroup) {
  Form->tbCenter.Click();
  EXPECT_TRUE(Form->tbCenter.Down());
  EXPECT_FALSE(Form->tbLeft.Down());
  // Only one alignment button is down at a time: pressing one releases the other two.
  EXPECT_EQ(Form->Display->Alignment(), taCenter);
  Form->tbRight.Click();
  EXPECT_EQ(Form->Display->Alignment(), taRightJustify);
  Form->tbRight.Click();  // a pressed button of the group stays pressed
  EXPECT_TRUE(Form->tbRight.Down());
  Form->tbLeft.Click();
  EXPECT_EQ(Form->Display->Alignment(), taLeftJustify);
  EXPECT_FALSE(Form->tbRight.Down() || Form->tbCenter.Down());
}

TEST_F(WindowTest, DialogsChangeTheDisplayOnlyWhenConfirmed) {
  TFlipLabel& d = *Form->Display;
  Form->tbBackColor.Click();  // cancelled
  EXPECT_EQ(d.Color(), 3684408);
  // The answers are taken in click order: red for the background, blue for the hinge, lime for the
  // font.
  Host.ColorAnswers = {clRed, clBlue, clLime};
  Form->tbBackColor.Click();
  Form->tbHingeColor.Click();
  Form->FontColorButton.Click();
  EXPECT_EQ(d.Color(), clRed);
  EXPECT_EQ(d.HingeColor(), clBlue);
  EXPECT_EQ(d.Font().Color(), clLime);

  TFont font;
  font.SetName("DejaVu Serif");
  font.SetSize(20);
  // The font dialog takes its answer from a separate queue, and only the name and size set here
  // are checked.
  Host.FontAnswers.push_back(font);
  Form->tbFont.Click();
  EXPECT_EQ(d.Font().Name(), "DejaVu Serif");
  EXPECT_EQ(d.Font().Size(), 20);

  Form->cbStretch.Click();
  // The stretch box sets the display's stretch at once, with no dialog.
  EXPECT_TRUE(d.Stretch());
}

TEST_F(WindowTest, BackgroundPictureButtons) {
  const std::string bmp = Dir.File("p.bmp");
  TBitmap(5, 3, pf24bit).SaveToFile(bmp);
  // The two file answers are taken in order: the first load gets the bitmap, and the second gets a
  // file that does not exist.
  Host.FileAnswers = {bmp, Dir.File("missing.bmp")};
  Form->LoadPictureButton.Click();
  EXPECT_EQ(Form->PictureFileName, bmp);
  EXPECT_EQ(Form->Display->picture().Width(), 5);
  // A picture that cannot be read leaves the one shown and its name.
  EXPECT_FALSE(Form->Perform([&] { Form->LoadPictureClick(nullptr); }));
  EXPECT_EQ(Form->PictureFileName, bmp);
  EXPECT_EQ(Form->Display->picture().Width(), 5);
  Form->ClearPictureButton.Click();
  EXPECT_EQ(Form->PictureFileName, "");
  EXPECT_EQ(Form->Display->picture().Width(), 0);
}

TEST_F(WindowTest, TextAreaButtonsClearAndLoad) {
  const std::string txt = Dir.File("lines.txt");
  // The CRLF breaks must come back as line ends, and the one non-ASCII byte must come back as the
  // ö of the expected line.
  WriteAll(txt, "one\r\ntw\xF6\r\nthree\r\n");
  Host.FileAnswers.push_back(txt);
  Form->LoadTextButton.Click();
  EXPECT_EQ(Form->TextArea.Lines(), (std::vector<std::string>{"one", "twö", "three"}));
  Form->ClearTextButton.Click();
  EXPECT_EQ(Form->TextArea.LineCount(), 0);
  // Clearing the text also empties the caption on the display.
  EXPECT_EQ(Form->Display->Caption(), "");

  // A file that cannot be read leaves the text as it was.
  Form->TextArea.SetLines({"keep", "me"});
  Host.FileAnswers.push_back(Dir.File("missing.txt"));
  EXPECT_FALSE(Form->Perform([&] { Form->LoadTextClick(nullptr); }));
  EXPECT_EQ(Host.Errors.size(), 1u);
  EXPECT_EQ(Form->TextArea.Lines(), (std::vector<std::string>{"keep", "me"}));
}

// The board shows its first line from the start, and the first fold turns
// from it to the second line: the display is never black (row 0 is always
// the board's background, above the text and clear of the hinge).
TEST_F(WindowTest, TheBoardShowsTheFirstLineAtOnceAndNeverStartsFromBlack) {
  TFlipLabel& d = *Form->Display;
  // Advancing by zero runs whatever is already due at the start before anything is checked.
  Loop.AdvanceTime(0);
  EXPECT_EQ(d.Caption(), WelcomeText()[0]);
  // Compares every third pixel in each direction; the const_casts are there because Canvas() is
  // taken from a non-const bitmap.
  auto same = [](const TBitmap& a, const TBitmap& b) {
    for (int y = 0; y < a.Height(); y += 3)
      for (int x = 0; x < a.Width(); x += 3)
        if (const_cast<TBitmap&>(a).Canvas().Pixels(x, y) != const_cast<TBitmap&>(b).Canvas().Pixels(x, y))
          return false;
    return true;
  };
  EXPECT_TRUE(same(d.Surface(), d.ArrivingImage())) << "the first line is not on the board";
  EXPECT_TRUE(same(d.LeavingImage(), d.ArrivingImage()));
  // Samples both top corners every 25 ms from 0 to 2500 ms, past the 1500 ms line timer, so the
  // whole first fold is covered.
  for (int t = 0; t <= 2500; t += 25) {
    ASSERT_EQ(d.Surface().Canvas().Pixels(0, 0), d.Color()) << "at " << t << " ms";
    ASSERT_EQ(d.Surface().Canvas().Pixels(d.Width() - 1, 0), d.Color()) << "at " << t << " ms";
    Loop.AdvanceTime(25);
  }
  // After 2525 ms the timer has fired once, and the fold has reached the second line.
  EXPECT_EQ(d.Caption(), WelcomeText()[1]);
}

TEST_F(WindowTest, TimedModeShowsALineEveryTimePerLineAndCycles) {
  Form->TextArea.SetLines({"a", "b", "c"});
  const auto seen = CaptionsOverTime(Loop, *Form->Display, 7500);
  // Editing showed line 0 at once; the board showed the first line from the
  // start, so the timer goes on with line 1 and then cycles.
  EXPECT_EQ(Texts(seen), (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
  // a shows from 0, then b at 1500, c at 3000, a at 4500, b at 6000 and c at 7500; the sampling
  // stops at 7500, so there are exactly six entries.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[1].first, 1500);
  EXPECT_EQ(seen[2].first, 3000);
  EXPECT_EQ(seen[3].first, 4500);
}

// With no lines, the timer's ticks neither show a caption nor move the line index.
TEST_F(WindowTest, AnEmptyTextShowsNothingAndKeepsLineIndexAtZero) {
  Form->TextArea.Clear();
  Loop.AdvanceTime(4500);
  EXPECT_EQ(Form->Display->Caption(), "");
  EXPECT_EQ(Form->LineIndex, 0);
}

TEST_F(WindowTest, StartAndStopInTimedMode) {
  Form->tbAnimate.Click();
  EXPECT_FALSE(Form->tbAnimate.Down());
  EXPECT_FALSE(Form->LineTimer.Enabled());
  EXPECT_FALSE(Form->Display->AutoAnimate());
  EXPECT_EQ(Form->StatusBar.PanelText(0), "");
  const std::string shown = Form->Display->Caption();
  Loop.AdvanceTime(6000);
  // With the button released, neither the timer nor the display changes the caption over 6000 ms.
  EXPECT_EQ(Form->Display->Caption(), shown);
  Form->tbAnimate.Click();
  EXPECT_TRUE(Form->LineTimer.Enabled());
  EXPECT_TRUE(Form->Display->AutoAnimate());
  EXPECT_EQ(Form->StatusBar.PanelText(0), "Animating");
}

TEST_F(WindowTest, ContinuousModeChainsLinesAtTheDisplaysOwnPace) {
  Form->TextArea.SetLines({"a", "b", "c"});  // starts a fold towards "a" at t = 0
  Form->cbContinuous.Click();                // and this one towards line 1, "b"
  EXPECT_FALSE(Form->LineTimer.Enabled());
  EXPECT_FALSE(Form->TimePerLineEdit.Enabled());
  // The caption is already "b" at t = 0, so "b" is the first entry and each later line follows 800
  // ms after the one before.
  const auto seen = CaptionsOverTime(Loop, *Form->Display, 5000);
  // (Frames + 2) x Interval = 16 x 50 ms per line.
  EXPECT_EQ(Texts(seen), (std::vector<std::string>{"b", "c", "a", "b", "c", "a", "b"}));
  ASSERT_EQ(seen.size(), 7u);
  // 800, 1600 and 2400 ms, then 3200, 4000 and 4800 ms for the rest, give seven entries in the
  // 5000 ms window.
  EXPECT_EQ(seen[1].first, 800);
  EXPECT_EQ(seen[2].first, 1600);
  EXPECT_EQ(seen[3].first, 2400);

  // Unchecking goes back to the timer.
  Form->cbContinuous.Click();
  EXPECT_TRUE(Form->LineTimer.Enabled());
  EXPECT_TRUE(Form->TimePerLineEdit.Enabled());
}

TEST_F(WindowTest, ContinuousWithTheButtonReleasedWaitsForTheButton) {
  Form->TextArea.SetLines({"a", "b", "c"});
  // The timer fired at 1500 ms and moved the board to "b".
  Loop.AdvanceTime(1500);  // the timer has shown "b"; "c" is next
  Form->tbAnimate.Click();  // stop (timed): the display stops animating too
  Form->cbContinuous.Click();
  EXPECT_FALSE(Form->LineTimer.Enabled());
  Loop.AdvanceTime(6000);
  // With the button released, ticking the continuous box starts no fold, so "b" stays for the
  // whole 6000 ms.
  EXPECT_EQ(Form->Display->Caption(), "b");

  // Starting in continuous mode keeps the chain going line after line.
  Form->tbAnimate.Click();
  EXPECT_EQ(Form->StatusBar.PanelText(0), "Animating");
  EXPECT_TRUE(Form->Display->AutoAnimate());
  EXPECT_FALSE(Form->LineTimer.Enabled());
  // Pressing start showed "c" at once; then a new line comes every 800 ms, and the window ends at
  // 3700 ms, before the sixth caption would come at 4000 ms.
  const auto seen = CaptionsOverTime(Loop, *Form->Display, Loop.Now() + 3700);
  EXPECT_EQ(Texts(seen), (std::vector<std::string>{"c", "a", "b", "c", "a"}));

  // Releasing in continuous mode ends the chain after the fold under way.
  Form->tbAnimate.Click();
  EXPECT_EQ(Form->StatusBar.PanelText(0), "");
  const std::string last = Form->Display->Caption();
  Loop.AdvanceTime(5000);
  EXPECT_EQ(Form->Display->Caption(), last);
}

TEST_F(WindowTest, TypingShowsTheCaretLineWithAFoldAfterEveryKeystroke) {
  Form->TextArea.SetLines({"l0", "l1", "l2", "l3", "l4"});
  Loop.AdvanceTime(700);
  // Counting with two characters for each CRLF break, the caret at 15 comes after "l0", "l1" and
  // "l2" with their breaks (12 characters) and after "l3x".
  std::string text = "l0\r\nl1\r\nl2\r\nl3x\r\nl4";
  Form->TextArea.UserEdit(text, 15);  // caret after the "x" in line 3
  EXPECT_EQ(CaretLine(Form->TextArea), 3);
  EXPECT_EQ(Form->Display->Caption(), "l3x");
  // A count left equal to the full frame count means a fold towards the line has just started.
  EXPECT_EQ(Form->Display->FramesLeft(), Form->Display->Frames());
  Loop.AdvanceTime(300);
  // After 300 ms at a 50 ms interval the fold has moved on, so fewer frames are left.
  EXPECT_LT(Form->Display->FramesLeft(), Form->Display->Frames());
  // Typing the same text again (a key that changed nothing visible) still
  // restarts the fold towards the line.
  Form->TextArea.UserEdit(text, 15);
  EXPECT_EQ(Form->Display->FramesLeft(), Form->Display->Frames());
  EXPECT_TRUE(Form->Display->FlipTimer().Enabled());
}

TEST(CaretLineTest, CountsCarriageReturnsBeforeTheCaret) {
  TMemo memo;
  memo.SetText("ab\r\ncd\r\n\r\nef");
  // In "ab\r\ncd\r\n\r\nef" the carriage returns are at 2, 6 and 8: caret 2 is before the first of
  // them, caret 3 after it, caret 10 after all three, and caret 99, past the end of the text,
  // still counts 3.
  for (auto [caret, line] : std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {3, 1}, {4, 1},
                                                             {8, 2}, {10, 3}, {12, 3}, {99, 3}}) {
    SCOPED_TRACE(caret);
    memo.SetSelStart(caret);
    EXPECT_EQ(CaretLine(memo), line);
  }
}

TEST(MemoTest, LinesCountAsTheEditControlCountsThem) {
  TMemo memo;
  EXPECT_EQ(memo.LineCount(), 0);
  memo.SetText("a\nb\r\n");  // a final break opens no counted line
  EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"a", "b"}));
  // The lone LF comes back as CRLF in the text.
  EXPECT_EQ(memo.Text(), "a\r\nb\r\n");
  memo.Add("");
  memo.Add("c");
  EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"a", "b", "", "c"}));
  memo.SetLines({"x", ""});
  EXPECT_EQ(memo.Lines(), (std::vector<std::string>{"x", ""}));
  memo.SetLines({});
  EXPECT_EQ(memo.LineCount(), 0);
  // An index past the last line gives an empty string.
  EXPECT_EQ(memo.Line(5), "");
}

// --- Wrap to Fit ----------------------------------------------------------

TEST(WordWrapTest, BreaksAtBlanksAndSplitsWordsWiderThanTheWidth) {
  // Every character 10 pixels wide: a width of 55 holds 5 characters.
  const TTextMeasure measure = [](const std::string& s) {
    // Counts only bytes that are not UTF-8 continuation bytes, so "äöüßé", ten bytes long,
    // measures 5 characters, 50 pixels.
    int chars = 0;
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    return chars * 10;
  };
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> want;
  };
  // With five characters to a line, a word longer than five moves to a line of its own and is
  // split there: "ab abcdefg" gives "ab", "abcde" and "fg".
  const std::vector<Case> cases = {
      {"fits", {"ab cd"}, {"ab cd"}},
      {"breaks at the last blank that fits", {"ab cd ef"}, {"ab cd", "ef"}},
      {"blanks at a break are dropped", {"abc    def"}, {"abc", "def"}},
      {"long word split", {"abcdefghijkl"}, {"abcde", "fghij", "kl"}},
      {"long word after a short one", {"ab abcdefg"}, {"ab", "abcde", "fg"}},
      {"multi-byte characters stay whole", {"äöüßéèà"}, {"äöüßé", "èà"}},
      {"empty line stays", {"", "a"}, {"", "a"}},
      {"leading blanks kept", {"  ab"}, {"  ab"}},
      {"blank-only line", {"   "}, {"   "}},
      {"tabs are blanks", {"abc\tdef"}, {"abc", "def"}},
      {"no lines", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapText(c.in, 55, measure), c.want);
  }
}

TEST_F(WindowTest, WrapToFitMakesEveryLineFitTheDisplay) {
  const std::string longLine =
      "The quick brown fox jumps over the lazy dog while the split flap board keeps turning";
  Form->TextArea.SetLines({longLine, "short"});
  Form->WrapClick(nullptr);
  const std::vector<std::string> lines = Form->TextArea.Lines();
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "short");

  // A one-pixel bitmap with the display's font is only used to measure text widths.
  TBitmap scratch(1, 1, pf24bit);
  scratch.Canvas().SetFont(Form->Display->Font());
  std::string joined;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The wrap width is the display's 757 pixels less kWrapBoxChrome.
    EXPECT_LE(scratch.Canvas().TextWidth(lines[i]), 757 - kWrapBoxChrome);
    EXPECT_FALSE(lines[i].empty());
    // Joining with single spaces must give back the original line, so wrapping only turned single
    // blanks into breaks and never split a word.
    joined += (i ? " " : "") + lines[i];
    // The next word would not have fitted on this line.
    if (i + 2 < lines.size()) {
      // The next word is the next line's text up to its first blank.
      const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
      EXPECT_GT(scratch.Canvas().TextWidth(lines[i] + " " + next), 757 - kWrapBoxChrome);
    }
  }
  EXPECT_EQ(joined, longLine);

  Form->TextArea.Clear();
  Form->WrapClick(nullptr);
  // Wrapping an empty text gives no lines.
  EXPECT_EQ(Form->TextArea.LineCount(), 0);
}

TEST_F(WindowTest, HelpAndExitGoToTheHost) {
  const std::string help = Form->HelpFile();
  ASSERT_GE(help.size(), 12u);
  EXPECT_EQ(help.substr(help.size() - 12), "/klaptor.hlp");
  Form->HelpContentsClick(nullptr);
  Form->HelpIndexClick(nullptr);
  // Both help menu items reach the host with context 0.
  EXPECT_EQ(Host.HelpShown, (std::vector<int>{0, 0}));
  EXPECT_EQ(Form->IntervalEdit.HelpContext(), 440);
  EXPECT_EQ(Form->WidthEdit.HelpContext(), 240);
  EXPECT_EQ(Form->HeightTape.HelpContext(), 230);
  EXPECT_EQ(Form->CheckBoxCrop.HelpContext(), 250);
  // Only the exit handler asks the host to close, so nothing before it has requested a close.
  EXPECT_FALSE(Host.CloseRequested);
  Form->ExitClick(nullptr);
  EXPECT_TRUE(Host.CloseRequested);
}
