// The window as a user meets it: initial texts and states, typing into the
// fields, dragging the tapes, the live display's timers, menus and help.
#include <QCheckBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <fstream>
#include <cmath>
#include <set>

#include "GuiFixture.h"
#include "gui/DisplayWidget.h"
#include "gui/HelpWindow.h"
#include "gui/TapeWidget.h"

namespace {

std::string Text(const QString& s) { return s.toStdString(); }

// Records what each paint of a widget puts on the screen: the display widget
// paints the control's surface as it is when the paint runs.
class TPaintRecorder : public QObject {
 public:
  TPaintRecorder(QWidget* widget, TGraphicControl& control) : FControl(control) { widget->installEventFilter(this); }
  std::vector<QImage> Pictures;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) Pictures.push_back(BitmapToImage(FControl.Surface()));
    return false;
  }

 private:
  TGraphicControl& FControl;
};

}  // namespace

// Every step the flip control composes during a timed fold is painted on the
// screen before the next one: a fold of 8 frames shows 9 different pictures
// (the old line, 7 steps between, the new line), each in its own paint.
TEST_F(GuiTest, EveryFoldStepReachesTheScreen) {
  Open();
  TForm1& f = Form();
  Type(Find<QLineEdit>("TimePerLineEdit"), QStringLiteral("600000"));  // no next line meanwhile
  Type(Find<QLineEdit>("IntervalEdit"), QStringLiteral("30"));
  Type(Find<QLineEdit>("FramesPerLineEdit"), QStringLiteral("8"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Display->FlipTimer().Enabled(); }, 10000));
  Loop.ProcessMessages();

  TPaintRecorder recorder(Window->Display(), *f.Display);
  f.Display->SetCaption("Fold to this line");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Display->FlipTimer().Enabled(); }, 10000));
  std::vector<QImage> distinct;
  for (const QImage& p : recorder.Pictures)
    if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
  EXPECT_GE(recorder.Pictures.size(), 9u);
  EXPECT_EQ(distinct.size(), 9u) << "fold steps that never reached the screen";
  // The screen ends on the new line, as the control composed it.
  ASSERT_FALSE(recorder.Pictures.empty());
  EXPECT_EQ(recorder.Pictures.back(), BitmapToImage(f.Display->ArrivingImage()));
}

TEST_F(GuiTest, StartsWithTheInitialTextsAndStates) {
  Open();
  TForm1& f = Form();
  EXPECT_EQ(Text(Window->windowTitle()), "Klaptor");
  // The classic 766 x 349, with the board's settings on a toolbar row of
  // their own above it.
  QToolBar* board = Window->findChild<QToolBar*>(QStringLiteral("tbBoard"));
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(Window->size(), QSize(766, 349 + board->sizeHint().height()));

  struct Field {
    const char* name;
    const char* text;
  };
  for (const Field& c : {Field{"IntervalEdit", "50"}, Field{"FramesPerLineEdit", "14"}, Field{"HingeSizeEdit", "2"}, Field{"TimePerLineEdit", "1500"},
                         Field{"WidthEdit", "757"}, Field{"HeightEdit", "90"}}) {
    SCOPED_TRACE(c.name);
    QLineEdit* e = Find<QLineEdit>(c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Text(e->text()), c.text);
    EXPECT_TRUE(e->isEnabled());
    EXPECT_FALSE(e->toolTip().isEmpty());
  }
  struct Box {
    const char* name;
    const char* caption;
    bool checked;
  };
  for (const Box& c : {Box{"cbContinuous", "Continuous", false}, Box{"CheckBoxMerge", "Merge", true},
                       Box{"CheckBoxCrop", "Crop", true}, Box{"CheckBoxPalette", "Palette", true},
                       Box{"cbStretch", "Bitmap Stretch to Fit", false},
                       Box{"ExactColorsCheckBox", "Exact Colors", false},
                       Box{"CubeColorsCheckBox", "Web Cube Colors", false}}) {
    SCOPED_TRACE(c.name);
    QCheckBox* b = Find<QCheckBox>(c.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Text(b->text()), c.caption);
    EXPECT_EQ(b->isChecked(), c.checked);
  }
  EXPECT_EQ(Text(Find<QGroupBox>("GroupBoxOptimize")->title()), "GIF  Size Optimize ");
  EXPECT_EQ(Text(Find<QLineEdit>("IntervalEdit")->toolTip()), "Waiting time in ms before advancing to the next frame");
  EXPECT_EQ(Text(Find<QCheckBox>("CheckBoxPalette")->toolTip()),
            "Creates a single global color map instead of multiple local color maps");

  // Every toolbar button with its hint as tooltip, in order; the toggle and
  // the alignment group start as stated.
  const std::vector<std::pair<const TToolbarButton*, const char*>> buttons = {
      {&f.tbOpen, "Load Flip File"},
      {&f.tbSave, "Save Flip File"},
      {&f.tbAnimate, "Start / Stop Animation"},
      {&f.tbRender, "Render Animated GIF"},
      {&f.CancelRenderButton, "Cancel Gif Rendering"},
      {&f.tbLeft, "Left Align Text "},
      {&f.tbCenter, "Center Align Text "},
      {&f.tbRight, "Right Align Text "},
      {&f.tbFont, "Change Font Properties"},
      {&f.FontColorButton, "Change Font Color"},
      {&f.tbHingeColor, "Change Seconday Hinge Color"},
      {&f.tbBackColor, "Change Background Color"},
      {&f.LoadPictureButton, "Load Background Picture"},
      {&f.ClearPictureButton, "Clear Background Picture"},
      {&f.ClearTextButton, "Clear the text entry area"},
      {&f.LoadTextButton, "Load a text file into the text entry area"}};
  QToolBar* top = Find<QToolBar>("tbKlaptor");
  ASSERT_NE(top, nullptr);
  std::vector<QAction*> topActions;
  for (QAction* a : top->actions())
    if (!a->isSeparator()) topActions.push_back(a);
  ASSERT_EQ(topActions.size(), 14u);
  for (size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(buttons[i].first->Name());
    QAction* a = Window->ToolAction(*buttons[i].first);
    ASSERT_NE(a, nullptr);
    if (i < topActions.size()) {
      EXPECT_EQ(a, topActions[i]);
    }
    EXPECT_EQ(Text(a->toolTip()), buttons[i].second);
    QToolButton* shown = ToolButton(*buttons[i].first);
    ASSERT_NE(shown, nullptr);
    // Not pushed into the overflow menu at the window's first size.
    EXPECT_TRUE(shown->isVisible()) << Text(a->objectName());
  }
  // Separators after Save, Animate, Cancel, Right and Back Color.
  std::vector<std::string> order;
  for (QAction* a : top->actions()) order.push_back(a->isSeparator() ? "|" : Text(a->objectName()));
  const std::vector<std::string> wantOrder = {
      "tbOpen", "tbSave", "|", "tbAnimate", "|", "tbRender", "CancelRenderButton", "|", "tbLeft", "tbCenter",
      "tbRight", "|", "tbFont", "FontColorButton", "tbHingeColor", "tbBackColor", "|", "LoadPictureButton",
      "ClearPictureButton"};
  EXPECT_EQ(order, wantOrder);
  EXPECT_TRUE(Window->ToolAction(f.tbAnimate)->isChecked());
  EXPECT_TRUE(Window->ToolAction(f.tbLeft)->isChecked());
  EXPECT_FALSE(Window->ToolAction(f.tbCenter)->isChecked());
  EXPECT_FALSE(Window->ToolAction(f.tbRight)->isChecked());
  EXPECT_FALSE(Window->ToolAction(f.tbRender)->isCheckable());

  // Display, tapes, text area, status bar.
  EXPECT_EQ(Window->Display()->size(), QSize(757, 90));
  EXPECT_EQ(Window->WidthTape()->width(), 29);
  EXPECT_EQ(Window->HeightTape()->width(), 29);
  EXPECT_DOUBLE_EQ(f.WidthTape.Start(), 75.7);
  EXPECT_DOUBLE_EQ(f.HeightTape.Start(), 9.0);
  EXPECT_EQ(Text(Find<QLabel>("TextHeader")->text()), " Enter your text here");
  EXPECT_EQ(Text(Find<QPushButton>("WrapButton")->text()), "&Wrap to Fit");
  EXPECT_EQ(Text(Find<QPushButton>("WrapButton")->toolTip()), "Rearrange the text to fin in the image.");
  QPlainTextEdit* memo = Find<QPlainTextEdit>("TextArea");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(Text(memo->toPlainText().section('\n', 0, 0)), "Welcome to Klaptor V1.0");
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(Text(Find<QLabel>("StatusPanel0")->text()), "Animating");
  EXPECT_EQ(Find<QLabel>("StatusPanel0")->width(), 100);
  QProgressBar* progress = Find<QProgressBar>("ProgressBar");
  EXPECT_EQ(progress->width(), 200);
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 0);
  EXPECT_EQ(Text(Find<QLabel>("StatusPanel2")->text()), "");

  // LineTimer runs on a Qt timer from the start, 1500 ms apart.
  const QTimer* lineTimer = Loop.QtTimer(&f.LineTimer);
  ASSERT_NE(lineTimer, nullptr);
  EXPECT_EQ(lineTimer->interval(), 1500);
  EXPECT_TRUE(Host.Errors.empty());
}

TEST_F(GuiTest, MenusCarryTheirItemsAndShortcuts) {
  Open();
  struct Item {
    const char* name;
    const char* text;
    QKeySequence keys;
  };
  for (const Item& c : {Item{"OpenItem", "&Open...", QKeySequence("Ctrl+O")},
                        Item{"SaveItem", "&Save...", QKeySequence("Ctrl+S")},
                        Item{"SaveAsItem", "Save &As...", QKeySequence("Ctrl+Shift+S")},
                        Item{"ExitItem", "&Exit", QKeySequence("Ctrl+Q")}, Item{"FontItem", "&Font...", {}},
                        Item{"HingeColorItem", "&Hinge Color...", {}}, Item{"BackColorItem", "&Back Color...", {}},
                        Item{"RenderGifItem", "&Render GIF...\tCtrl+R", {}},
                        Item{"ZoomToFitItem", "Zoom to &Fit", QKeySequence("Ctrl+0")},
                        Item{"ActualSizeItem", "&Actual Size (1:1)", QKeySequence("Ctrl+1")},
                        Item{"HelpContentsItem", "&Contents\tF1", {}},
                        Item{"HelpIndexItem", "&Index", {}}}) {
    SCOPED_TRACE(c.name);
    QAction* a = Find<QAction>(c.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Text(a->text()), c.text);
    EXPECT_EQ(a->shortcut(), c.keys);
  }
  std::vector<std::string> menus;
  for (QAction* a : Window->menuBar()->actions()) menus.push_back(Text(a->text()));
  EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Appearance", "&View", "&Help"}));

  // Ctrl+Shift+S runs Save As: the flip file save dialog comes up.
  QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Host.DialogsShown, std::vector<std::string>{"SaveFlipDialog"});
}

// Typing reaches the model on every keystroke; letters leave the value alone
// without a message.
TEST_F(GuiTest, TypingInEachFieldReachesTheModel) {
  Open();
  TForm1& f = Form();
  struct Case {
    const char* field;
    const char* typed;
    std::function<int()> value;
    int want;
  };
  const std::vector<Case> cases = {
      {"IntervalEdit", "80", [&] { return f.Display->Interval(); }, 80},
      {"FramesPerLineEdit", "12", [&] { return f.Display->Frames(); }, 12},
      {"HingeSizeEdit", "5", [&] { return f.Display->HingeSize(); }, 5},
      {"TimePerLineEdit", "2000", [&] { return f.LineTimer.Interval(); }, 2000},
      {"WidthEdit", "640", [&] { return f.Display->Width(); }, 640},
      {"HeightEdit", "64.6", [&] { return f.Display->Height(); }, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    QLineEdit* e = Find<QLineEdit>(c.field);
    ASSERT_NE(e, nullptr);
    Type(e, QString::fromLatin1(c.typed));
    EXPECT_EQ(c.value(), c.want);
    // Letters after the number: the text shows them, the value stays.
    QTest::keyClicks(e, QStringLiteral("x"));
    EXPECT_EQ(Text(e->text()), std::string(c.typed) + "x");
    EXPECT_EQ(c.value(), c.want) << "letters changed the value";
    Type(e, QStringLiteral("abc"));
    EXPECT_EQ(c.value(), c.want);
    EXPECT_EQ(Text(e->text()), "abc");
    // Marked at the field with the reason, until a good value comes.
    EXPECT_TRUE(e->property("klaptorInvalid").toBool());
    EXPECT_TRUE(e->toolTip().startsWith(QStringLiteral("Not taken: "))) << Text(e->toolTip());
    Type(e, QString::fromLatin1(c.typed));
    EXPECT_FALSE(e->property("klaptorInvalid").toBool());
  }
  EXPECT_TRUE(Host.Errors.empty());
  // The Qt timer follows LineTimer's interval; the display widget and tapes the size.
  EXPECT_EQ(Loop.QtTimer(&f.LineTimer)->interval(), 2000);
  Loop.ProcessMessages();
  EXPECT_EQ(Window->Display()->size(), QSize(640, 65));
  EXPECT_DOUBLE_EQ(f.WidthTape.Start(), 64.0);
  EXPECT_DOUBLE_EQ(f.HeightTape.Start(), 6.5);
}

TEST_F(GuiTest, DraggingATapeChangesTheFieldAndTheDisplay) {
  Open();
  TForm1& f = Form();
  TTapeWidget* tape = Window->WidthTape();
  QLineEdit* width = Find<QLineEdit>("WidthEdit");
  // Pull the width tape up by 43 pixels: 75.7 + 4.3 = 80 units = 800 pixels.
  QTest::mousePress(tape, Qt::LeftButton, {}, QPoint(14, 100));
  QTest::mouseMove(tape, QPoint(14, 80));
  QTest::mouseMove(tape, QPoint(14, 57));
  QTest::mouseRelease(tape, Qt::LeftButton, {}, QPoint(14, 57));
  EXPECT_EQ(Text(width->text()), "800");
  EXPECT_EQ(f.Display->Width(), 800);
  EXPECT_DOUBLE_EQ(f.WidthTape.Start(), 80.0);
  Loop.ProcessMessages();
  // Wider than the area now: zoomed to fit; at 1:1 the display area scrolls.
  EXPECT_LE(Window->Display()->width(), Window->DisplayArea()->viewport()->width());
  Find<QAction>("ActualSizeItem")->trigger();
  EXPECT_EQ(Window->Display()->width(), 800);
  EXPECT_TRUE(Window->DisplayArea()->horizontalScrollBar()->maximum() > 0);
  Find<QAction>("ZoomToFitItem")->trigger();

  // Down far past zero: held at the lower limit (1 pixel).
  QTest::mousePress(tape, Qt::LeftButton, {}, QPoint(14, 10));
  QTest::mouseMove(tape, QPoint(14, 5000));
  QTest::mouseRelease(tape, Qt::LeftButton, {}, QPoint(14, 5000));
  EXPECT_EQ(Text(width->text()), "1");
  EXPECT_EQ(f.Display->Width(), 1);
  EXPECT_DOUBLE_EQ(f.WidthTape.Start(), 0.1);

  // No upper limit: the height tape pulled up a long way.
  QTest::mousePress(Window->HeightTape(), Qt::LeftButton, {}, QPoint(14, 140));
  QTest::mouseMove(Window->HeightTape(), QPoint(14, -3000));
  QTest::mouseRelease(Window->HeightTape(), Qt::LeftButton, {}, QPoint(14, -3000));
  // 9 + (140 + 3000) / 10 = 323 units.
  EXPECT_EQ(Text(Find<QLineEdit>("HeightEdit")->text()), "3230");
  EXPECT_EQ(f.Display->Height(), 3230);
  EXPECT_TRUE(Host.Errors.empty());
}

TEST_F(GuiTest, TapeLabelsComeFromTheTickHandler) {
  Open();
  TForm1& f = Form();
  // Ticks are labelled with ten times their value, "#" formatted.
  EXPECT_EQ(f.WidthTape.TickLabel(80), "800");
  EXPECT_EQ(f.WidthTape.TickLabel(0), "");
  // The tape paints without errors at its start and near zero.
  QImage before = Window->WidthTape()->grab().toImage();
  Type(Find<QLineEdit>("WidthEdit"), QStringLiteral("3"));
  QImage after = Window->WidthTape()->grab().toImage();
  EXPECT_NE(before, after) << "the tape did not scroll with the field";
}

// The live display states: which timers run after each toggle.
TEST_F(GuiTest, AnimateAndContinuousDriveTheTimers) {
  Open();
  TForm1& f = Form();
  QAction* animate = Window->ToolAction(f.tbAnimate);
  QCheckBox* continuous = Find<QCheckBox>("cbContinuous");
  QLineEdit* time = Find<QLineEdit>("TimePerLineEdit");
  QLabel* panel0 = Find<QLabel>("StatusPanel0");
  auto lineTimerRuns = [&] { return Loop.QtTimer(&f.LineTimer) != nullptr; };

  struct Step {
    const char* what;
    std::function<void()> act;
    bool lineTimer, autoAnimate, animateDown, timeEnabled;
    const char* panel;
  };
  const std::vector<Step> steps = {
      {"start", [] {}, true, true, true, true, "Animating"},
      {"animate released", [&] { QTest::mouseClick(ToolButton(f.tbAnimate), Qt::LeftButton); }, false, false,
       false, true, ""},
      {"animate pressed", [&] { QTest::mouseClick(ToolButton(f.tbAnimate), Qt::LeftButton); }, true, true, true,
       true, "Animating"},
      {"continuous checked", [&] { Click(continuous); }, false, true, true, false,
       "Animating"},
      {"animate released in continuous", [&] { QTest::mouseClick(ToolButton(f.tbAnimate), Qt::LeftButton); },
       false, true, false, false, ""},
      // Unchecking continuous starts LineTimer even with the animation released.
      {"continuous unchecked", [&] { Click(continuous); }, true, true, false, true,
       ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(lineTimerRuns(), s.lineTimer);
    EXPECT_EQ(f.LineTimer.Enabled(), s.lineTimer);
    EXPECT_EQ(f.Display->AutoAnimate(), s.autoAnimate);
    EXPECT_EQ(animate->isChecked(), s.animateDown);
    EXPECT_EQ(f.tbAnimate.Down(), s.animateDown);
    EXPECT_EQ(time->isEnabled(), s.timeEnabled);
    EXPECT_EQ(Text(panel0->text()), s.panel);
  }
  EXPECT_TRUE(Host.Errors.empty());
}

// Qt's timers really drive the model: with a short time per line the lines
// come one after another; in continuous mode the display's own fold chains them.
TEST_F(GuiTest, QtTimersPlayTheLines) {
  Open();
  TForm1& f = Form();
  Type(Find<QLineEdit>("IntervalEdit"), QStringLiteral("5"));
  Type(Find<QLineEdit>("FramesPerLineEdit"), QStringLiteral("2"));
  Type(Find<QLineEdit>("TimePerLineEdit"), QStringLiteral("30"));
  // Lines of the text area, one after another (a slow machine may skip one
  // between two looks, so count distinct lines seen).
  std::set<std::string> seen;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::string& caption = f.Display->Caption();
        const auto& lines = f.TextArea.Lines();
        if (std::find(lines.begin(), lines.end(), caption) != lines.end()) seen.insert(caption);
        return seen.size() >= 3;
      },
      10000));

  Click(Find<QCheckBox>("cbContinuous"));
  ASSERT_EQ(Loop.QtTimer(&f.LineTimer), nullptr);
  const std::string now = f.Display->Caption();
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Display->Caption() != now; }, 10000))
      << "continuous mode did not move on";
  // The fold repaints the display widget from the surface, in the file's colours.
  Loop.ProcessMessages();
  const QImage shown = Window->Display()->grab().toImage();
  const QImage surface = BitmapToImage(f.ShownSurface());
  EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), surface);
  EXPECT_TRUE(Host.Errors.empty());
}

TEST_F(GuiTest, AlignmentGroupKeepsExactlyOneDown) {
  Open();
  TForm1& f = Form();
  struct Step {
    const TToolbarButton* click;
    TAlignment want;
  };
  for (const Step& s : {Step{&f.tbCenter, taCenter}, Step{&f.tbCenter, taCenter}, Step{&f.tbRight, taRightJustify},
                        Step{&f.tbLeft, taLeftJustify}}) {
    SCOPED_TRACE(s.click->Name());
    QTest::mouseClick(ToolButton(*s.click), Qt::LeftButton);
    EXPECT_EQ(f.Display->Alignment(), s.want);
    int down = 0;
    for (const TToolbarButton* b : {&f.tbLeft, &f.tbCenter, &f.tbRight}) {
      EXPECT_EQ(Window->ToolAction(*b)->isChecked(), b == s.click) << b->Name();
      down += b->Down();
    }
    EXPECT_EQ(down, 1);
  }
}

// Typing in the fourth line shows that line on the display.
TEST_F(GuiTest, TypingInTheTextAreaShowsTheCaretLine) {
  Open();
  TForm1& f = Form();
  QPlainTextEdit* memo = Find<QPlainTextEdit>("TextArea");
  memo->setFocus();
  QTextCursor c = memo->textCursor();
  c.movePosition(QTextCursor::Start);
  c.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 3);
  c.movePosition(QTextCursor::EndOfLine);
  memo->setTextCursor(c);
  QTest::keyClicks(memo, QStringLiteral("!"));
  EXPECT_EQ(f.Display->Caption(), "then press Render!");
  EXPECT_EQ(f.TextArea.Line(3), "then press Render!");
  // A new line with non-ASCII text: the caret line counts in the model's bytes.
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, QStringLiteral("Gr"));
  for (const QString& ch : {QStringLiteral("\u00fc"), QStringLiteral("\u00df")}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(memo, &press);
  }
  QTest::keyClicks(memo, QStringLiteral("e"));
  EXPECT_EQ(f.Display->Caption(), "Grüße");
  EXPECT_EQ(f.TextArea.LineCount(), 6);
  // Clear text area button empties both.
  QTest::mouseClick(ToolButton(f.ClearTextButton), Qt::LeftButton);
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  EXPECT_EQ(f.TextArea.LineCount(), 0);
}

TEST_F(GuiTest, WrapToFitRewrapsTheTextArea) {
  Open();
  TForm1& f = Form();
  Type(Find<QLineEdit>("WidthEdit"), QStringLiteral("200"));
  QPlainTextEdit* memo = Find<QPlainTextEdit>("TextArea");
  memo->selectAll();
  QTest::keyClicks(memo, QStringLiteral("one two three four five six seven eight"));
  QTest::mouseClick(Find<QPushButton>("WrapButton"), Qt::LeftButton);
  EXPECT_GT(f.TextArea.LineCount(), 1);
  EXPECT_EQ(memo->blockCount(), f.TextArea.LineCount());
  EXPECT_EQ(Text(memo->toPlainText().section('\n', 0, 0)), f.TextArea.Line(0));
}

TEST_F(GuiTest, ColourAndFontDialogsReachTheDisplay) {
  Open();
  TForm1& f = Form();
  Host.ColorAnswers = {RGBColor(1, 2, 3), RGBColor(4, 5, 6), RGBColor(7, 8, 9)};
  QTest::mouseClick(ToolButton(f.FontColorButton), Qt::LeftButton);
  QTest::mouseClick(ToolButton(f.tbHingeColor), Qt::LeftButton);
  Find<QAction>("BackColorItem")->trigger();
  EXPECT_EQ(f.Display->Font().Color(), RGBColor(1, 2, 3));
  EXPECT_EQ(f.Display->HingeColor(), RGBColor(4, 5, 6));
  EXPECT_EQ(f.Display->Color(), RGBColor(7, 8, 9));
  TFont font;
  font.SetName("DejaVu Serif");
  font.SetSize(30);
  font.SetStyle(1u << fsItalic);
  Host.FontAnswers = {font};
  QTest::mouseClick(ToolButton(f.tbFont), Qt::LeftButton);
  EXPECT_EQ(f.Display->Font().Name(), "DejaVu Serif");
  EXPECT_EQ(f.Display->Font().Size(), 30);
  EXPECT_EQ(Host.DialogsShown,
            (std::vector<std::string>{"ColorDialog", "ColorDialog", "ColorDialog", "FontDialog"}));
}

TEST_F(GuiTest, F1OpensTheSectionOfTheFocusedControl) {
  Open();
  struct Case {
    const char* widget;
    int context;
  };
  for (const Case& c : {Case{"IntervalEdit", 440}, Case{"TimePerLineEdit", 440}, Case{"cbContinuous", 440}, Case{"WidthEdit", 240},
                        Case{"WidthTape", 240}, Case{"HeightEdit", 230}, Case{"HeightTape", 230}, Case{"CheckBoxMerge", 250},
                        Case{"CheckBoxPalette", 250}, Case{"TextArea", 0}}) {
    SCOPED_TRACE(c.widget);
    QWidget* w = Find<QWidget>(c.widget);
    ASSERT_NE(w, nullptr);
    Window->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(w->hasFocus());
    QTest::keyClick(w, Qt::Key_F1);
    ASSERT_TRUE(Host.HelpShown());
    EXPECT_TRUE(Host.Help().isVisible());
    EXPECT_EQ(Host.Help().CurrentContext(), c.context);
    Host.Help().hide();
  }
  // Every context number has its own section in the help text.
  for (int ctx : {230, 240, 250, 440}) EXPECT_TRUE(HelpHtml().contains(QStringLiteral("name=\"ctx%1\"").arg(ctx)));
  Find<QAction>("HelpContentsItem")->trigger();
  EXPECT_EQ(Host.Help().CurrentContext(), 0);
  EXPECT_TRUE(Host.Help().isVisible());
  Host.Help().hide();
}

TEST_F(GuiTest, ExitClosesTheWindow) {
  Open();
  EXPECT_TRUE(Window->isVisible());
  QTest::keyClick(Window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(Window->isVisible());
}

// The welcome text says "press Render": the toolbar button says it too, and
// Ctrl+R presses it. A field not taken stops it with the field's name.
TEST_F(GuiTest, RenderIsAButtonWithItsWordAndCtrlR) {
  Open();
  TForm1& f = Form();
  QToolButton* render = ToolButton(f.tbRender);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(Text(render->text()), "Render");
  EXPECT_EQ(Window->ToolAction(f.tbRender)->shortcut(), QKeySequence("Ctrl+R"));

  Type(Find<QLineEdit>("FramesPerLineEdit"), QStringLiteral("0"));
  Window->activateWindow();
  QTest::keyClick(Window.get(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_EQ(Host.Errors.size(), 1u);
  EXPECT_NE(Host.Errors[0].find("Line Frames: frames from 1 to 1000 (not '0')"), std::string::npos) << Host.Errors[0];
  EXPECT_TRUE(Host.DialogsShown.empty()) << "nothing rendered";

  // Fixed, Ctrl+R renders; the status bar names the file written.
  Type(Find<QLineEdit>("FramesPerLineEdit"), QStringLiteral("2"));
  Type(Find<QLineEdit>("WidthEdit"), QStringLiteral("80"));
  Type(Find<QLineEdit>("HeightEdit"), QStringLiteral("20"));
  f.TextArea.SetLines({"A", "B"});
  const std::string out = File("r.gif");
  Host.FileAnswers.push_back(out);
  QTest::keyClick(Window.get(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(std::filesystem::exists(out));
  const std::string status = Text(Find<QLabel>("StatusPanel3")->text());
  EXPECT_EQ(status.rfind("Saved " + out + ": ", 0), 0u) << status;
  EXPECT_NE(status.find(" frames, " + std::to_string(std::filesystem::file_size(out)) + " bytes, "), std::string::npos)
      << status;
  EXPECT_EQ(status.substr(status.size() - 2), " s") << status;
}

// A board larger than the window shows whole, scaled down; 1:1 on request.
TEST_F(GuiTest, LargeBoardsZoomToFitAndShowActualSizeOnRequest) {
  Open();
  Type(Find<QLineEdit>("WidthEdit"), QStringLiteral("1400"));
  Type(Find<QLineEdit>("HeightEdit"), QStringLiteral("300"));
  Loop.ProcessMessages();
  QApplication::processEvents();
  const QSize room = Window->DisplayArea()->viewport()->size();
  const QSize shown = Window->Display()->size();
  EXPECT_LE(shown.width(), room.width());
  EXPECT_LE(shown.height(), room.height());
  EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 1400.0 / 300.0, 0.1) << "the shape is kept";
  EXPECT_TRUE(shown.width() == room.width() || shown.height() == room.height()) << "as large as fits";
  Find<QAction>("ActualSizeItem")->trigger();
  EXPECT_EQ(Window->Display()->size(), QSize(1400, 300));
  EXPECT_FALSE(Find<QAction>("ZoomToFitItem")->isChecked());
  Find<QAction>("ZoomToFitItem")->trigger();
  EXPECT_EQ(Window->Display()->size(), shown);
  // A board that fits is never blown up.
  Type(Find<QLineEdit>("WidthEdit"), QStringLiteral("200"));
  Type(Find<QLineEdit>("HeightEdit"), QStringLiteral("50"));
  Loop.ProcessMessages();
  EXPECT_EQ(Window->Display()->size(), QSize(200, 50));
}

// Help names every setting the window has.
TEST_F(GuiTest, HelpCoversEverySetting) {
  const QString help = HelpHtml();
  for (const char* setting :
       {"Frame Interval", "Line Frames", "Hinge Size", "Time per line", "Continuous", "Width", "Height", "Merge",
        "Crop", "Palette", "Bitmap Stretch to Fit", "Exact Colors", "Web Cube Colors", "Flap per Char", "Stagger", "Cycle",
        "cycle limit", "Land Together", "Rows", "Cards", "Card Color", "Bounce", "Wrap to Fit", "Render", "Ctrl+R",
        "Zoom to", "Actual Size", "PNG", "JPEG", "WebP"}) {
    SCOPED_TRACE(setting);
    EXPECT_TRUE(help.contains(QString::fromLatin1(setting))) << setting;
  }
}

// A flip file opened at start with a value the field does not take shows
// the field marked from the first moment.
TEST_F(GuiTest, AFieldNotTakenAtStartIsMarked) {
  const std::string flip = File("odd.Flp");
  {
    TScriptedHost host;
    TForm1 form(host);
    form.SaveData(flip);
  }
  std::string text;
  {
    std::ifstream in(flip, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = text.find("FramesPerLine=");
  text.replace(at, text.find('\r', at) - at, "FramesPerLine=abc");
  std::ofstream(flip, std::ios::binary) << text;
  Open({flip});
  QLineEdit* frames = Find<QLineEdit>("FramesPerLineEdit");
  EXPECT_EQ(Text(frames->text()), "abc");
  EXPECT_TRUE(frames->property("klaptorInvalid").toBool());
  EXPECT_EQ(Text(frames->toolTip()), "Not taken: frames from 1 to 1000");
}
