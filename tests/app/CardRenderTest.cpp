// The window with the card look, the rebound, landing together and pages of
// rows: the flat look renders the same bytes whatever was switched on and off
// before, the settings travel through flip files (written only when set) and
// --set, and the render follows the pages and the rebound.
#include "AppFixture.h"
#include "app/FlipFile.h"
#include "cli/RenderCommand.h"
#include "platform/Classes.h"

namespace {

// Each test starts from the window with its fields applied. RenderBytes renders, then writes the
// result to memory, so that two renders can be compared byte for byte.
class CardTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ApplyFields();  // interval 50, 14 frames per line, 1500 ms per line
  }
  std::string RenderBytes() {
    EXPECT_TRUE(Form->Perform([this] { Form->tbRenderClick(nullptr); })) << Host.Errors.size();
    TMemoryStream out;
    Form->SaveRenderTo(out);
    // The whole stream is copied into a string, so comparing strings compares every byte of the
    // two files.
    return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  }
  int FrameCount() { return Form->GIFDocument->Images().Count(); }
};

// On each board, the flat render comes first; cards must change the bytes. Turning cards, bounce,
// landing together and rows on and back off must then leave no state behind, so the last render
// equals the first.
TEST_F(CardTest, FlatLookRendersTheSameBytesAfterTheNewSettingsWereOnAndOff) {
  for (bool board : {false, true}) {
    SCOPED_TRACE(board ? "character board" : "line board");
    Form->cbCharacterFlaps.SetChecked(board);
    Form->TextArea.SetLines({"HOME 1:0", "HOME 2:1", "AWAY 3:3"});
    const std::string flat = RenderBytes();
    Form->cbCards.SetChecked(true);
    const std::string cards = RenderBytes();
    EXPECT_NE(cards, flat);
    Form->cbCards.SetChecked(false);
    for (TCheckBox* b : {&Form->cbBounce, &Form->cbLandTogether}) {
      b->SetChecked(true);
      b->SetChecked(false);
    }
    // Rows is typed as 3 and then set back to 1 through the field, as a user would.
    Form->RowsEdit.SetText("3");
    Form->RowsEdit.SetText("1");
    EXPECT_EQ(RenderBytes(), flat);
  }
}

TEST_F(CardTest, BounceAddsItsStepsToEveryLine) {
  // Merge and crop are off, so every step stays a frame of its own and can be counted.
  for (TCheckBox* b : {&Form->CheckBoxMerge, &Form->CheckBoxCrop}) b->SetChecked(false);
  Form->TextArea.SetLines({"ONE", "TWO"});
  RenderBytes();
  const int plain = FrameCount();
  Form->cbBounce.SetChecked(true);
  RenderBytes();
  // Each of the two lines gains kBounceSteps frames.
  EXPECT_EQ(FrameCount(), plain + 2 * kBounceSteps);
  Form->cbCharacterFlaps.SetChecked(true);
  RenderBytes();
  // On a character board each line has 14 fold steps, the bounce steps and one settled frame, for
  // two lines.
  EXPECT_EQ(FrameCount(), 2 * (14 + kBounceSteps + 1));
}

TEST_F(CardTest, PagesOfRowsAreTheLinesOfTheRender) {
  for (TCheckBox* b : {&Form->CheckBoxMerge, &Form->CheckBoxCrop}) b->SetChecked(false);
  Form->cbCharacterFlaps.SetChecked(true);
  Form->HeightEdit.SetText("240");
  Form->RowsEdit.SetText("3");
  Form->TextArea.SetLines({"LEEDS 0915", "YORK  0920", "HULL  0941", "", "LEEDS 0915", "YORK  0925"});
  RenderBytes();
  // Two pages, each a fold of 14 steps and its settled frame.
  EXPECT_EQ(FrameCount(), 2 * 15);
  // After the render the board stays on the last page, and its caption holds only that page's two
  // text lines.
  EXPECT_EQ(Form->Display->Caption(), "LEEDS 0915\nYORK  0925");
  // The live board shows the page of the line being edited.
  Form->TextArea.UserEdit(Form->TextArea.Text(), 3);  // caret in the first line
  EXPECT_EQ(Form->Display->Caption(), "LEEDS 0915\nYORK  0920\nHULL  0941");
}

// A fresh window writes none of these keys. Each key is searched after "\r\n", so it only matches
// at a line start, never inside another key or a text value.
TEST_F(CardTest, SettingsAreWrittenOnlyWhenSetAndTravelThroughFlipFiles) {
  const std::string plain = Form->FlipFileText();
  for (const char* key : {"Look=", "CardColor=", "Bounce=", "Land=", "Rows="})
    EXPECT_EQ(plain.find(std::string("\r\n") + key), std::string::npos) << key;

  Form->cbCharacterFlaps.SetChecked(true);
  Form->cbCards.SetChecked(true);
  Form->Display->SetCardColor(RGBColor(10, 20, 30));
  Form->cbBounce.SetChecked(true);
  Form->cbLandTogether.SetChecked(true);
  Form->RowsEdit.SetText("3");
  const std::string path = Dir.File("cards.Flp");
  Form->SaveData(path);
  const std::string text = ReadAll(path);
  // 1971210 is 30 * 65536 + 20 * 256 + 10, the stored number for RGBColor(10, 20, 30).
  EXPECT_NE(text.find("Flaps=Characters\r\nLook=Cards\r\nCardColor=1971210\r\nBounce=True\r\nLand=Together\r\nRows=3\r\n"),
            std::string::npos)
      << text;

  Recreate({path});
  EXPECT_EQ(Form->Display->Look(), lkCards);
  EXPECT_EQ(Form->Display->CardColor(), RGBColor(10, 20, 30));
  EXPECT_TRUE(Form->Display->Bounce());
  EXPECT_EQ(Form->Display->Land(), ldTogether);
  EXPECT_EQ(Form->Display->Rows(), 3);
  EXPECT_EQ(Form->FlipFileText(), text);

  // A file without them is flat again.
  Form->ApplyFlipText(plain);
  EXPECT_EQ(Form->Display->Look(), lkFlat);
  EXPECT_EQ(Form->Display->CardColor(), clNone);
  EXPECT_FALSE(Form->Display->Bounce());
  EXPECT_EQ(Form->Display->Land(), ldApart);
  EXPECT_EQ(Form->Display->Rows(), 1);
}

TEST(CardSettings, SetChecksTheKeys) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(CheckSetting("look", "cards"), (P{"Look", "Cards"}));
  // #0A141E is red 10, green 20 and blue 30, so it gives the same number the flip file stores.
  EXPECT_EQ(CheckSetting("CardColor", "#0A141E"), (P{"CardColor", "1971210"}));
  EXPECT_EQ(CheckSetting("land", "TOGETHER"), (P{"Land", "Together"}));
  EXPECT_EQ(CheckSetting("Bounce", "true"), (P{"Bounce", "True"}));
  EXPECT_EQ(CheckSetting("rows", "4"), (P{"Rows", "4"}));
  struct Bad {
    const char *Key, *Value, *Want;
  };
  // Each refusal names the key, the quoted value and the accepted choices or range.
  for (const Bad& b : {Bad{"Look", "Round", "--set Look='Round': Flat or Cards"},
                       Bad{"Land", "Soon", "--set Land='Soon': Apart or Together"},
                       Bad{"Rows", "0", "--set Rows='0': rows from 1 to 64"},
                       Bad{"CardColor", "grey", "--set CardColor='grey': a colour as #RRGGBB or a flip-file colour number"}}) {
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

// The ramps palette must hold the card colour and both colours set inside the text, the hex tag
// and the named one, as exact entries with zero flags.
TEST_F(CardTest, TheRampsTableKeepsTheCardAndTheTilesExactly) {
  Form->cbCharacterFlaps.SetChecked(true);
  Form->cbCards.SetChecked(true);
  Form->Display->SetCardColor(RGBColor(0x10, 0x20, 0x30));
  Form->TextArea.SetLines({"A{#123456}", "{red}B"});
  const std::vector<TPaletteEntry> table = Form->MakeRampColors()->Colors();
  for (const TPaletteEntry& want : {TPaletteEntry{0x10, 0x20, 0x30, 0}, TPaletteEntry{0x12, 0x34, 0x56, 0},
                                    TPaletteEntry{0xe0, 0x2a, 0x2a, 0}})
    EXPECT_NE(std::find(table.begin(), table.end(), want), table.end())
        << int(want.peRed) << "," << int(want.peGreen) << "," << int(want.peBlue);
}

}  // namespace
