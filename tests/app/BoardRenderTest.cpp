// The window with one flap per character: the render's frames, delays and
// progress follow the board's timetable, the optimised frames hold only the
// moving cell, and the board's settings travel through flip files and --set.
#include "AppFixture.h"
#include "app/FlipFile.h"
#include "cli/RenderCommand.h"

namespace {

class BoardTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ApplyFields();  // interval 50, 14 frames per line, 1500 ms per line
    Form->cbCharacterFlaps.SetChecked(true);
    Form->ProgressBar.OnUpdate = [this] { MaxProgress = std::max(MaxProgress, Form->ProgressBar.Position()); };
  }
  bool Render() { return Form->Perform([this] { Form->tbRenderClick(nullptr); }); }
  std::vector<int> Delays() {
    std::vector<int> delays;
    TGIFImage& doc = *Form->GIFDocument;
    for (int i = 0; i < doc.Images().Count(); ++i)
      for (int e = 0; e < doc.Images()[i]->Extensions().Count(); ++e)
        if (auto* g = dynamic_cast<TGIFGraphicControlExtension*>(doc.Images()[i]->Extensions()[e]))
          delays.push_back(g->Delay());
    return delays;
  }
  int MaxProgress = 0;
};

TEST_F(BoardTest, FramesDelaysAndProgressFollowTheBoard) {
  Form->StaggerEdit.SetText("2");
  for (TCheckBox* b : {&Form->CheckBoxMerge, &Form->CheckBoxCrop, &Form->CheckBoxPalette}) b->SetChecked(false);
  // Two cells change per line, two steps apart (16 steps), then a line equal
  // to the one before (no cell moves: the 14 steps of one flip).
  Form->TextArea.SetLines({"HOME 1:0", "HOME 2:1", "HOME 2:1"});
  Host.FileAnswers.push_back(Dir.File("board.gif"));
  ASSERT_TRUE(Render());
  const std::vector<int> lineFrames = {17, 17, 15};
  std::vector<int> want;
  for (int frames : lineFrames) {
    // Every step 5 hundredths, the last frame the rest of the line's 150.
    for (int i = 0; i + 1 < frames; ++i) want.push_back(5);
    want.push_back(150 - 5 * (frames - 1));
  }
  EXPECT_EQ(Delays(), want);
  EXPECT_EQ(Form->ProgressBar.Max(), 49);
  EXPECT_EQ(MaxProgress, 49);
  EXPECT_EQ(Form->ProgressBar.Position(), 0);
}

// A long cycle is cut so that the line still lasts its time per line.
TEST_F(BoardTest, CycleAndStaggerFitIntoTheTimePerLine) {
  Form->cbCycle.SetChecked(true);
  Form->CycleLimitEdit.SetText("9");
  Form->StaggerEdit.SetText("5");
  Form->TimePerLineEdit.SetText("1000");  // 20 steps of 50 ms
  for (TCheckBox* b : {&Form->CheckBoxMerge, &Form->CheckBoxCrop}) b->SetChecked(false);
  Form->TextArea.SetLines({"0000", "9999"});
  ASSERT_TRUE(Render());
  const std::vector<int> delays = Delays();
  int total = 0;
  for (int d : delays) total += d;
  EXPECT_EQ(total, 2 * 100);
  EXPECT_EQ(delays.size(), 2u * 21);  // 20 steps and the settled frame per line
}

// The optimised animation of a scoreboard: after the first frame, every frame
// is cropped to the cell whose digit changes.
TEST_F(BoardTest, MergeAndCropLeaveOnlyTheMovingCell) {
  Form->TextArea.SetLines({"HOME 1:0", "HOME 2:0"});  // fits the board: no growth
  ASSERT_TRUE(Render());
  const TCellPlan& plan = Form->Display->CellPlan();
  ASSERT_EQ(plan.Moves.size(), 1u);
  const TRect cell = Form->Display->CellGeometry().Cell(plan.Moves[0].Row, plan.Moves[0].Column);
  TGIFImage& doc = *Form->GIFDocument;
  ASSERT_GT(doc.Images().Count(), 20);  // 30, less frames that show no change
  EXPECT_EQ(doc.Images()[0]->Width(), 757);
  for (int i = 1; i < doc.Images().Count(); ++i) {
    SCOPED_TRACE(i);
    const TRect r = doc.Images()[i]->BoundsRect();
    EXPECT_GE(r.Left, cell.Left);
    EXPECT_GE(r.Top, cell.Top);
    EXPECT_LE(r.Right, cell.Right);
    EXPECT_LE(r.Bottom, cell.Bottom);
  }
}

TEST_F(BoardTest, SettingsTravelThroughFlipFiles) {
  Form->StaggerEdit.SetText("3");
  Form->cbCycle.SetChecked(true);
  Form->CycleLimitEdit.SetText("5");
  const std::string path = Dir.File("board.Flp");
  Form->SaveData(path);
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("EndOfText\r\nFlaps=Characters\r\nStagger=3\r\nCycle=True\r\nCycleLimit=5\r\n"),
            std::string::npos)
      << text;

  Recreate({path});
  EXPECT_TRUE(Form->cbCharacterFlaps.Checked());
  EXPECT_EQ(Form->Display->Flaps(), fmCharacters);
  EXPECT_EQ(Form->Display->Stagger(), 3);
  EXPECT_TRUE(Form->Display->Cycle());
  EXPECT_EQ(Form->Display->CycleLimit(), 5);
  EXPECT_EQ(Form->FlipFileText(), text);

  // A file without the keys is a line board with the initial settings, and
  // saves without them.
  Form->cbCharacterFlaps.SetChecked(false);
  Form->cbCycle.SetChecked(false);
  Form->StaggerEdit.SetText("0");
  Form->CycleLimitEdit.SetText("3");
  const std::string plain = Form->FlipFileText();
  EXPECT_EQ(plain.find("Flaps="), std::string::npos);
  EXPECT_EQ(plain.find("Stagger="), std::string::npos);
  Recreate({path});
  Form->ApplyFlipText(plain);
  EXPECT_EQ(Form->Display->Flaps(), fmLine);
  EXPECT_EQ(Form->Display->Stagger(), 0);
  EXPECT_FALSE(Form->Display->Cycle());
  EXPECT_EQ(Form->Display->CycleLimit(), 3);
}

TEST(BoardSettings, SetChecksTheBoardsKeys) {
  EXPECT_EQ(CheckSetting("flaps", "characters"), (std::pair<std::string, std::string>{"Flaps", "Characters"}));
  EXPECT_EQ(CheckSetting("Flaps", "LINE"), (std::pair<std::string, std::string>{"Flaps", "Line"}));
  EXPECT_EQ(CheckSetting("stagger", "4"), (std::pair<std::string, std::string>{"Stagger", "4"}));
  EXPECT_EQ(CheckSetting("Cycle", "true"), (std::pair<std::string, std::string>{"Cycle", "True"}));
  struct Bad {
    const char *Key, *Value, *Want;
  };
  for (const Bad& b : {Bad{"Flaps", "Words", "--set Flaps='Words': Line or Characters"},
                       Bad{"Stagger", "-1", "--set Stagger='-1': frames from 0 to 1000"},
                       Bad{"CycleLimit", "x", "--set CycleLimit='x': characters from 0 to 100"}}) {
    SCOPED_TRACE(b.Key);
    try {
      CheckSetting(b.Key, b.Value);
      ADD_FAILURE() << "accepted";
    } catch (const ECommandLine& e) {
      EXPECT_EQ(e.Message(), b.Want);
    }
  }
}

}  // namespace

namespace {

// The characters a frame shows, read from the board's plan at the end of the
// render: every cell of the widest line has a place.
class BoardFitTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    Form->WidthEdit.SetText("400");
    for (TCheckBox* b : {&Form->CheckBoxMerge, &Form->CheckBoxCrop, &Form->CheckBoxPalette}) b->SetChecked(false);
  }
};

}  // namespace

// A line longer than the grid is never cut: the render grows the board to it,
// says so once, and gives the window its asked width back.
TEST_F(BoardFitTest, TheBoardGrowsToTheLongestLine) {
  const int columns = Form->Display->BoardColumns();
  ASSERT_LT(columns, 14) << "the text must not fit the asked width";
  Form->TextArea.SetLines({"NEW", "NEW LINE TYPED", "NEW LINE"});
  ASSERT_TRUE(Render());
  const int width = Form->GIFDocument->Header().Width();
  EXPECT_GT(width, 400);
  ASSERT_EQ(Host.Warnings.size(), 1u);
  EXPECT_NE(Host.Warnings[0].find("the board is " + std::to_string(width) + " px wide instead of 400 so that line 2 fits its 14 characters"),
            std::string::npos)
      << Host.Warnings[0];
  EXPECT_EQ(Form->Display->Width(), 400);
  // The grown board holds exactly the widest line: one cell narrower would cut.
  Form->Display->SetWidth(width);
  EXPECT_GE(Form->Display->BoardColumns(), 14);
  Form->Display->SetWidth(width - 1);
  EXPECT_LT(Form->Display->BoardColumns(), 14);
  // Text that fits: no growth and no word.
  Form->Display->SetWidth(400);
  Host.Warnings.clear();
  Form->TextArea.SetLines({"NEW", "LINE"});
  ASSERT_TRUE(Render());
  EXPECT_EQ(Form->GIFDocument->Header().Width(), 400);
  EXPECT_TRUE(Host.Warnings.empty());
}

// Wrap to Fit on a character board wraps into the cells, by words.
TEST_F(BoardFitTest, WrapToFitWrapsIntoTheCells) {
  const int columns = Form->Display->BoardColumns();
  Form->TextArea.SetLines({"NEW LINE TYPED", "OK"});
  Form->WrapClick(nullptr);
  const std::vector<std::string> lines = Form->TextArea.Lines();
  EXPECT_GT(lines.size(), 2u);
  std::string joined;
  for (const std::string& l : lines) {
    EXPECT_LE(LineCells(l), columns) << l;
    for (char c : l)
      if (c != ' ') joined += c;
  }
  EXPECT_EQ(joined, "NEWLINETYPEDOK") << "no character lost";
  ASSERT_TRUE(Render());
  EXPECT_EQ(Form->GIFDocument->Header().Width(), 400);
  EXPECT_TRUE(Host.Warnings.empty());
}
