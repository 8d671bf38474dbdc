// The settings fields as the user types: a text outside its range (or no
// number) is marked at the field with the range the command line gives, is
// not applied, is never saved, and Render names it instead of rendering the
// old value; every flip file the window saves loads on the command line.
#include "AppFixture.h"
#include "app/FlipFile.h"
#include "app/FlipRanges.h"
#include "cli/RenderCommand.h"

namespace {

class FieldCheckTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ApplyFields();
  }
};

// What the display (or timer) uses for each field.
struct Field {
  const char* Name;
  TEdit TForm1::*Edit;
  const char* Key;
  const char* Label;
  int (*InUse)(TForm1&);
};

const Field kFields[] = {
    {"interval", &TForm1::IntervalEdit, flipkey::Interval, "Frame Interval (ms)",
     [](TForm1& f) { return f.Display->Interval(); }},
    {"frames", &TForm1::FramesPerLineEdit, flipkey::FramesPerLine, "Line Frames",
     [](TForm1& f) { return f.Display->Frames(); }},
    {"hinge", &TForm1::HingeSizeEdit, flipkey::HingeSize, "Hinge Size", [](TForm1& f) { return f.Display->HingeSize(); }},
    {"time per line", &TForm1::TimePerLineEdit, flipkey::TimePerLine, "Time per line (ms)",
     [](TForm1& f) { return f.LineTimer.Interval(); }},
    {"width", &TForm1::WidthEdit, flipkey::Width, "Width", [](TForm1& f) { return f.Display->Width(); }},
    {"height", &TForm1::HeightEdit, flipkey::Height, "Height", [](TForm1& f) { return f.Display->Height(); }},
    {"stagger", &TForm1::StaggerEdit, flipkey::Stagger, "Stagger", [](TForm1& f) { return f.Display->Stagger(); }},
    {"cycle limit", &TForm1::CycleLimitEdit, flipkey::CycleLimit, "Cycle limit",
     [](TForm1& f) { return f.Display->CycleLimit(); }},
    {"rows", &TForm1::RowsEdit, flipkey::Rows, "Rows", [](TForm1& f) { return f.Display->Rows(); }},
};

}  // namespace

TEST_F(FieldCheckTest, BadTextIsMarkedNotAppliedNotSavedAndBlocksTheRender) {
  for (const Field& field : kFields) {
    const TFlipRange* range = FlipRangeOf(field.Key);
    ASSERT_NE(range, nullptr) << field.Name;
    const std::string tooBig = std::to_string(static_cast<long long>(range->Max) + 1);
    for (const std::string& bad : {std::string("abc"), std::string(""), std::string("-5"), tooBig}) {
      // (A hinge of 0 or less is taken: no hinge line.)
      if (bad == "-5" && (range->Min < 0 || std::string(field.Key) == flipkey::HingeSize)) continue;
      SCOPED_TRACE(std::string(field.Name) + " '" + bad + "'");
      TEdit& edit = (*Form).*field.Edit;
      const std::string good = edit.Text();
      const int inUse = field.InUse(*Form);
      edit.SetText(bad);
      edit.Exit();
      EXPECT_EQ(edit.Problem(), FlipRangeText(*range)) << "the same words as --set";
      EXPECT_EQ(field.InUse(*Form), inUse) << "not applied";
      // The last value taken is saved (keys at their default may be left out).
      const std::string saved = Form->FlipFileText(), key = std::string(field.Key) + "=";
      EXPECT_EQ(saved.find(key + bad + "\r\n"), std::string::npos) << saved;
      if (saved.find(key) != std::string::npos) {
        EXPECT_NE(saved.find(key + good + "\r\n"), std::string::npos) << saved;
      }
      Host.Errors.clear();
      EXPECT_FALSE(Form->Perform([this] { Form->tbRenderClick(nullptr); }));
      ASSERT_EQ(Host.Errors.size(), 1u);
      EXPECT_NE(Host.Errors[0].find(std::string(field.Label) + ": " + FlipRangeText(*range) + " (not '" + bad + "')"),
                std::string::npos)
          << Host.Errors[0];
      EXPECT_FALSE(Form->Rendering);
      // Typing a good value takes it and clears the mark.
      edit.SetText(good);
      EXPECT_EQ(edit.Problem(), "");
      Host.Errors.clear();
    }
  }
}

// Values at the ends of their ranges are taken; and what the window saves,
// the command line loads.
TEST_F(FieldCheckTest, EveryFileTheWindowSavesLoadsOnTheCommandLine) {
  Form->TextArea.SetLines({"A", "B"});
  Form->FramesPerLineEdit.SetText("1000");
  Form->HingeSizeEdit.SetText("0");
  Form->WidthEdit.SetText("0");       // marked: width starts at 1
  Form->IntervalEdit.SetText("12x");  // marked
  EXPECT_EQ(Form->FramesPerLineEdit.Problem(), "");
  EXPECT_EQ(Form->Display->Frames(), 1000);
  EXPECT_EQ(Form->HingeSizeEdit.Problem(), "");
  EXPECT_NE(Form->WidthEdit.Problem(), "");
  const std::string path = Dir.File("saved.Flp");
  Form->SaveData(path);
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("Width=757\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Interval=50\r\n"), std::string::npos) << text;
  // The command line's strict reading takes it.
  TScriptedHost cliHost;
  TForm1 cli(cliHost);
  cli.StrictFlipFields = true;
  EXPECT_TRUE(cli.Perform([&] { cli.LoadFlipFile(path); }));
  EXPECT_TRUE(cliHost.Errors.empty()) << cliHost.Errors.front();
  EXPECT_EQ(cli.FramesPerLineEdit.Text(), "1000");
}
