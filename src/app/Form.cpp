// TForm1: construction with the window's initial values, the settings
// handlers, the live display loop and Wrap to Fit.
#include <unistd.h>

#include <algorithm>
#include <new>

#include "app/FlipFile.h"
#include "app/FlipRanges.h"
#include "app/GifPicture.h"
#include "app/WordWrap.h"
#include "app/main.h"
#include "platform/SysUtils.h"

namespace {

// The display's initial values.
constexpr int kDisplayWidth = 757;
constexpr int kDisplayHeight = 90;
constexpr TColor kDisplayColor = 3684408;   // 56, 56, 56
constexpr TColor kDisplayFontColor = 54741;  // 213, 213, 0
constexpr int kDisplayFontHeight = -64;      // 64-pixel character height
constexpr int kTimePerLine = 1500;
// The character board's settings at start.
constexpr int kStagger = 0;
constexpr int kCycleLimit = 3;
constexpr int kMaxStagger = 1000;  // frames
constexpr int kMaxCycleLimit = 100;
constexpr int kMaxRows = 64;

// Display sizes the settings accept, in whole pixels.
constexpr int kMinDisplaySize = 1;
constexpr int kMaxDisplaySize = 8192;

}  // namespace

const std::vector<std::string>& WelcomeText() {
  static const std::vector<std::string> text = {
      formtext::WelcomeFirstLine,
      "Type one line of",
      "text per flip here",
      "then press Render",
      "to make your GIF",
  };
  return text;
}

int CaretLine(const TMemo& memo) {
  const std::string& text = memo.Text();
  const auto end = text.begin() + std::min<size_t>(static_cast<size_t>(memo.SelStart()), text.size());
  return static_cast<int>(std::count(text.begin(), end, '\r'));
}

void TScriptedHost::ProcessMessages() {
  ++ProcessMessagesCalls;
  TFormHost::ProcessMessages();
  if (OnProcessMessages) OnProcessMessages();
}

bool TScriptedHost::Execute(TFileDialog& dialog) {
  DialogsShown.push_back(dialog.Name);
  if (FileAnswers.empty()) return false;
  dialog.FileName = FileAnswers.front();
  FileAnswers.pop_front();
  return true;
}

bool TScriptedHost::Execute(TColorDialog& dialog) {
  DialogsShown.push_back(dialog.Name);
  if (ColorAnswers.empty()) return false;
  dialog.Color = ColorAnswers.front();
  ColorAnswers.pop_front();
  return true;
}

bool TScriptedHost::Execute(TFontDialog& dialog) {
  DialogsShown.push_back(dialog.Name);
  if (FontAnswers.empty()) return false;
  dialog.Font.Assign(FontAnswers.front());
  FontAnswers.pop_front();
  return true;
}

void TFormHost::ProcessMessages() { MessageLoop().ProcessMessages(); }

TForm1::TForm1(TFormHost& host, std::vector<std::string> params)
    : FHost(host), FParams(std::move(params)) {
  // The display as the window stores it.
  Display = std::make_unique<TFlipLabel>();
  TFlipLabel& d = *Display;
  d.SetName("Display");
  d.BeginLoading();
  d.SetBounds(0, 0, kDisplayWidth, kDisplayHeight);
  d.SetAutoAnimate(true);
  d.SetCenter(true);
  d.SetColor(kDisplayColor);
  d.SetCurrentFrame(0);
  d.SetHingeColor(clBlack);
  TFont font;
  font.SetName("Arial");
  font.SetHeight(kDisplayFontHeight);
  font.SetColor(kDisplayFontColor);
  font.SetStyle(0);
  font.SetCharset(ANSI_CHARSET);
  d.SetFont(font);
  d.SetFrames(10);
  d.SetInterval(100);
  d.SetStretch(false);
  d.SetLineTime(kTimePerLine);
  d.EndLoading();

  LineTimer.SetInterval(kTimePerLine);
  LineTimer.SetEnabled(true);

  tbAnimate.SetDown(true);
  tbLeft.SetDown(true);

  IntervalEdit.SetText("50");
  FramesPerLineEdit.SetText("14");
  HingeSizeEdit.SetText("2");
  TimePerLineEdit.SetText(std::to_string(kTimePerLine));
  WidthEdit.SetText(std::to_string(kDisplayWidth));
  HeightEdit.SetText(std::to_string(kDisplayHeight));
  IntervalEdit.SetHint("Waiting time in ms before advancing to the next frame");
  FramesPerLineEdit.SetHint("Number of frames used to generate one Flip animation cycle");
  HingeSizeEdit.SetHint("Thinkness of the hinge line in the center of the image");
  TimePerLineEdit.SetHint("Total time used for each line in ms");
  cbContinuous.SetHint(
      "The next flip animation will start immediately after the privious one has finished");
  for (TWidget* w : {static_cast<TWidget*>(&IntervalEdit), static_cast<TWidget*>(&FramesPerLineEdit),
                     static_cast<TWidget*>(&HingeSizeEdit), static_cast<TWidget*>(&TimePerLineEdit),
                     static_cast<TWidget*>(&cbContinuous)})
    w->SetHelpContext(440);
  const char* tapeHint = "Drag the yellow Tape to change or type a new value";
  WidthEdit.SetHint(tapeHint);
  HeightEdit.SetHint(tapeHint);
  WidthTape.SetHint(tapeHint);
  HeightTape.SetHint(tapeHint);
  WidthEdit.SetHelpContext(240);
  WidthTape.SetHelpContext(240);
  HeightEdit.SetHelpContext(230);
  HeightTape.SetHelpContext(230);
  CheckBoxMerge.SetHint("Removes redundant pixels between image layers");
  CheckBoxCrop.SetHint("Removes transparent areas");
  CheckBoxPalette.SetHint("Creates a single global color map instead of multiple local color maps");
  for (TCheckBox* b : {&CheckBoxMerge, &CheckBoxCrop, &CheckBoxPalette}) {
    b->SetChecked(true);
    b->SetHelpContext(250);
  }
  ExactColorsCheckBox.SetHint("Keeps every colour of the board exactly in the GIF, edges included (larger files)");
  CubeColorsCheckBox.SetHint("Puts the GIF's colours on the 216-colour web cube");
  StaggerEdit.SetText(std::to_string(kStagger));
  CycleLimitEdit.SetText(std::to_string(kCycleLimit));
  cbCharacterFlaps.SetHint("Each character folds on its own flap; only the characters that change move");
  StaggerEdit.SetHint("Frames between the starts of one changing character and the next (0 = together)");
  cbCycle.SetHint("Changing characters pass through the ones between, as a real drum does");
  CycleLimitEdit.SetHint("Cycle limit: at most this many characters on the way per line");
  RowsEdit.SetText("1");
  cbCards.SetHint("Draws each flap as a card, shaded as it turns, with a shadow beneath");
  CardColorButton.SetHint("Change Card Color");
  cbBounce.SetHint("A landing flap rebounds and settles");
  cbLandTogether.SetHint("With Stagger or Cycle, every changing character lands on the same frame");
  RowsEdit.SetHint("Rows of the character board: the text is shown in pages of this many lines");
  WrapButton.SetHint("Rearrange the text to fin in the image.");
  // A tape's value is the size in tens of pixels.
  WidthTape.SetStart(kDisplayWidth * 0.1);
  HeightTape.SetStart(kDisplayHeight * 0.1);
  WidthTape.SetMinStart(kMinDisplaySize * 0.1);
  HeightTape.SetMinStart(kMinDisplaySize * 0.1);
  TextArea.SetLines(WelcomeText());
  StatusBar.SetPanelText(0, formtext::Animating);
  ProgressBar.SetMax(100);

  OpenFlipDialog = {"OpenFlipDialog", TFileDialog::dkOpen, "FLP", "FlipFile|*.Flp|All Files|*.*", false, false, {}};
  SaveFlipDialog = {"SaveFlipDialog", TFileDialog::dkSave, "FLP", "Flip File|*.Flp|All Files|*.*", true, true, {}};
  // The render's formats: the name's extension picks one (WriteRender).
  SaveGifDialog = {"SaveGifDialog", TFileDialog::dkSave, "Gif",
                   "GIF|*.GIF|WebP|*.WEBP|Animated PNG|*.PNG;*.APNG|MP4 video|*.MP4|WebM video|*.WEBM|All Files|*.*",
                   false, false, {}};
  OpenPictureDialog = {"OpenPictureDialog", TFileDialog::dkOpen, "BMP",
                        "Pictures|*.bmp;*.png;*.jpg;*.jpeg;*.webp;*.gif|Bitmaps (*.bmp)|*.bmp|All Files|*.*",
                        false, false, {}};
  OpenTextDialog = {"OpenTextDialog", TFileDialog::dkOpen, "TXT", "Text|*.txt|All Files|*.*", false, false, {}};

  // Events, bound after the initial values as the toolkit does after loading.
  auto bind = [this](void (TForm1::*h)(void*)) { return [this, h](void* s) { (this->*h)(s); }; };
  IntervalEdit.OnChange = IntervalEdit.OnExit = bind(&TForm1::IntervalExit);
  FramesPerLineEdit.OnChange = FramesPerLineEdit.OnExit = bind(&TForm1::FramesPerLineExit);
  HingeSizeEdit.OnChange = HingeSizeEdit.OnExit = bind(&TForm1::HingeSizeExit);
  TimePerLineEdit.OnChange = TimePerLineEdit.OnExit = bind(&TForm1::TimePerLineExit);
  WidthEdit.OnChange = bind(&TForm1::WidthChange);
  HeightEdit.OnChange = bind(&TForm1::HeightChange);
  HeightTape.OnTick = [this](void* s, double v, std::string& l) { HeightTapeTick(s, v, l); };
  WidthTape.OnTick = [this](void* s, double v, std::string& l) { WidthTapeTick(s, v, l); };
  HeightTape.OnScroll = [this](void* s, double v) { HeightTapeScroll(s, v); };
  WidthTape.OnScroll = [this](void* s, double v) { WidthTapeScroll(s, v); };
  cbContinuous.OnClick = bind(&TForm1::cbContinuousClick);
  cbStretch.OnClick = bind(&TForm1::cbStretchClick);
  // One colour mode at a time; the display shows the new one.
  ExactColorsCheckBox.OnClick = [this](void*) {
    if (ExactColorsCheckBox.Checked()) CubeColorsCheckBox.SetChecked(false);
    Display->Invalidate();
  };
  CubeColorsCheckBox.OnClick = [this](void*) {
    if (CubeColorsCheckBox.Checked()) ExactColorsCheckBox.SetChecked(false);
    Display->Invalidate();
  };
  cbCharacterFlaps.OnClick = bind(&TForm1::cbCharacterFlapsClick);
  StaggerEdit.OnChange = StaggerEdit.OnExit = bind(&TForm1::StaggerExit);
  cbCycle.OnClick = bind(&TForm1::cbCycleClick);
  CycleLimitEdit.OnChange = CycleLimitEdit.OnExit = bind(&TForm1::CycleLimitExit);
  cbCards.OnClick = bind(&TForm1::cbCardsClick);
  CardColorButton.OnClick = bind(&TForm1::CardColorClick);
  cbBounce.OnClick = bind(&TForm1::cbBounceClick);
  cbLandTogether.OnClick = bind(&TForm1::cbLandTogetherClick);
  RowsEdit.OnChange = RowsEdit.OnExit = bind(&TForm1::RowsExit);
  TextArea.OnChange = bind(&TForm1::TextAreaChange);
  tbOpen.OnClick = bind(&TForm1::tbOpenClick);
  tbSave.OnClick = bind(&TForm1::tbSaveClick);
  tbAnimate.OnClick = bind(&TForm1::tbAnimateClick);
  tbRender.OnClick = bind(&TForm1::tbRenderClick);
  CancelRenderButton.OnClick = bind(&TForm1::CancelRenderClick);
  tbLeft.OnClick = bind(&TForm1::tbLeftClick);
  tbCenter.OnClick = bind(&TForm1::tbCenterClick);
  tbRight.OnClick = bind(&TForm1::tbRightClick);
  tbFont.OnClick = bind(&TForm1::tbFontClick);
  FontColorButton.OnClick = bind(&TForm1::FontColorClick);
  tbHingeColor.OnClick = bind(&TForm1::tbHingeColorClick);
  tbBackColor.OnClick = bind(&TForm1::tbBackColorClick);
  LoadPictureButton.OnClick = bind(&TForm1::LoadPictureClick);
  ClearPictureButton.OnClick = bind(&TForm1::ClearPictureClick);
  ClearTextButton.OnClick = bind(&TForm1::ClearTextClick);
  LoadTextButton.OnClick = bind(&TForm1::LoadTextClick);
  // Timer and display events come from the message loop: an error in them
  // goes to the error box like any other.
  LineTimer.OnTimer = [this] { Perform([this] { LineTimerTimer(&LineTimer); }); };
  Display->OnDone = [this](void* s) { Perform([this, s] { DisplayDone(s); }); };

  WatchFields();
  // The display takes what the fields show from the start: a render right
  // away must use the settings the user sees.
  ApplySettingsFields();

  // The toolkit reports an error in OnCreate and goes on with the window.
  Perform([this] { FormCreate(this); });
  ShowFirstLine();
}

void TForm1::WatchFields() {
  FCheckedFields = {{&IntervalEdit, flipkey::Interval, "Frame Interval (ms)", IntervalEdit.Text()},
                    {&FramesPerLineEdit, flipkey::FramesPerLine, "Line Frames", FramesPerLineEdit.Text()},
                    {&HingeSizeEdit, flipkey::HingeSize, "Hinge Size", HingeSizeEdit.Text()},
                    {&TimePerLineEdit, flipkey::TimePerLine, "Time per line (ms)", TimePerLineEdit.Text()},
                    {&WidthEdit, flipkey::Width, "Width", WidthEdit.Text()},
                    {&HeightEdit, flipkey::Height, "Height", HeightEdit.Text()},
                    {&StaggerEdit, flipkey::Stagger, "Stagger", StaggerEdit.Text()},
                    {&CycleLimitEdit, flipkey::CycleLimit, "Cycle limit", CycleLimitEdit.Text()},
                    {&RowsEdit, flipkey::Rows, "Rows", RowsEdit.Text()}};
  for (TCheckedField& f : FCheckedFields) {
    TEdit* edit = f.Edit;
    // The range check runs first; the field's own handler only for a text
    // that is fine (so a value out of range never reaches the display).
    auto guard = [this, edit](TNotifyEvent inner) -> TNotifyEvent {
      return [this, edit, inner](void* sender) {
        TCheckedField* field = CheckedField(*edit);
        const TFlipRange* range = FlipRangeOf(field->Key);
        // A number a flip file may hold beyond the range because the display
        // gives it a meaning (a hinge of 0 or less: none) is fine too.
        int number;
        std::string clamped;
        const bool fine = range == nullptr || InFlipRange(*range, edit->Text()) ||
                          (TryStrToInt(edit->Text(), number) && !ClampFlipFileValue(field->Key, edit->Text(), clamped));
        edit->SetProblem(fine ? std::string() : FlipRangeText(*range));
        if (!fine) return;
        field->Taken = edit->Text();
        if (inner) inner(sender);
      };
    };
    edit->OnChange = guard(edit->OnChange);
    if (edit->OnExit) edit->OnExit = guard(edit->OnExit);
  }
}

TForm1::TCheckedField* TForm1::CheckedField(const TEdit& edit) {
  for (TCheckedField& f : FCheckedFields)
    if (f.Edit == &edit) return &f;
  return nullptr;
}

std::string TForm1::SavedText(TEdit& edit) {
  const TCheckedField* f = CheckedField(edit);
  return f == nullptr || edit.Problem().empty() ? edit.Text() : f->Taken;
}

std::string TForm1::BlockingField() const {
  for (const TCheckedField& f : FCheckedFields)
    if (!f.Edit->Problem().empty())
      return std::string(f.Label) + ": " + f.Edit->Problem() + " (not '" + f.Edit->Text() + "')";
  return {};
}

void TForm1::ApplySettingsFields() {
  // Each field's own handler, as if it had just lost the focus; a new setting
  // field adds its handler here.
  for (TEdit* edit : {&IntervalEdit, &FramesPerLineEdit, &HingeSizeEdit, &TimePerLineEdit, &WidthEdit,
                      &HeightEdit, &StaggerEdit, &CycleLimitEdit, &RowsEdit}) {
    if (edit->OnChange) edit->OnChange(edit);
  }
}

void TForm1::ShowFirstLine() {
  // The board shows the first line at once, without a fold from an empty
  // picture; the live display goes on with the next line.
  TFlipLabel& d = *Display;
  const bool animate = d.AutoAnimate();
  d.SetAutoAnimate(false);  // also stops a fold a loaded file may have started
  d.SetCaption(ShowsPages() ? BoardLines().front() : TextArea.Line(0));
  d.Repaint();                     // ArrivingImage shows the line now
  d.SetCurrentFrame(d.FoldSteps());  // completes the fold: the line is also the leaving picture
  d.SetCurrentFrame(0);            // the idle frame, as after a timed fold
  d.SetAutoAnimate(animate);
  LineIndex = (ShowsPages() ? static_cast<int>(BoardLines().size()) : TextArea.LineCount()) > 1 ? 1 : 0;
}

TForm1::~TForm1() {
  LineTimer.OnTimer = nullptr;
  if (Display) Display->OnDone = nullptr;
  FormDestroy(this);
}

bool TForm1::Perform(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::bad_alloc&) {
    FHost.ShowError("Out of memory");
  } catch (const std::exception& e) {
    FHost.ShowError(e.what());
  }
  return false;
}

void TForm1::FormCreate(void*) {
  // The help file sits beside the program.
  std::string exeDir;
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    exeDir = exe.substr(0, exe.find_last_of('/') + 1);
  }
  FHelpFile = exeDir + formtext::HelpFileName;
  FCaption = formtext::AppTitle;
  GIFDocument = std::make_unique<TGIFImage>();
  // Background pictures may be GIFs, read by our own reader.
  RegisterPictureDecoder(DecodeGifPicture);
  PictureFileName.clear();
  Rendering = false;
  Display->Setpicture(nullptr);
  if (!FParams.empty()) LoadFlipFile(FParams[0]);
}

void TForm1::FormDestroy(void*) { GIFDocument.reset(); }

// --- Settings fields ------------------------------------------------------

void TForm1::ApplyIntField(TEdit& edit, const std::function<void(int)>& apply) {
  int value;
  // Not a number (an empty field too): the previous value stays, silently.
  if (TryStrToInt(edit.Text(), value)) apply(value);
}

void TForm1::IntervalExit(void*) {
  ApplyIntField(IntervalEdit, [this](int v) { Display->SetInterval(v); });
}

void TForm1::FramesPerLineExit(void*) {
  // A fold needs at least one step; fewer count as no number.
  ApplyIntField(FramesPerLineEdit, [this](int v) {
    if (v >= 1) Display->SetFrames(v);
  });
}

void TForm1::HingeSizeExit(void*) {
  ApplyIntField(HingeSizeEdit, [this](int v) { Display->SetHingeSize(v); });
}

void TForm1::TimePerLineExit(void*) {
  ApplyIntField(TimePerLineEdit, [this](int v) { LineTimer.SetInterval(v); });
  ApplyLineTime();
}

void TForm1::ApplyLineTime() {
  if (cbContinuous.Checked()) {
    Display->SetLineTime(0);
    return;
  }
  ApplyIntField(TimePerLineEdit, [this](int v) { Display->SetLineTime(v); });
}

void TForm1::cbCharacterFlapsClick(void*) {
  Display->SetFlaps(cbCharacterFlaps.Checked() ? fmCharacters : fmLine);
}

void TForm1::StaggerExit(void*) {
  ApplyIntField(StaggerEdit, [this](int v) {
    if (v >= 0 && v <= kMaxStagger) Display->SetStagger(v);
  });
}

void TForm1::cbCycleClick(void*) { Display->SetCycle(cbCycle.Checked()); }

void TForm1::CycleLimitExit(void*) {
  ApplyIntField(CycleLimitEdit, [this](int v) {
    if (v >= 0 && v <= kMaxCycleLimit) Display->SetCycleLimit(v);
  });
}

void TForm1::cbCardsClick(void*) { Display->SetLook(cbCards.Checked() ? lkCards : lkFlat); }

void TForm1::CardColorClick(void*) {
  ColorDialog.Color = CardColorFor(Display->CardColor(), Display->Color());
  if (FHost.Execute(ColorDialog)) Display->SetCardColor(ColorDialog.Color);
}

void TForm1::cbBounceClick(void*) { Display->SetBounce(cbBounce.Checked()); }

void TForm1::cbLandTogetherClick(void*) { Display->SetLand(cbLandTogether.Checked() ? ldTogether : ldApart); }

void TForm1::RowsExit(void*) {
  ApplyIntField(RowsEdit, [this](int v) {
    if (v >= 1 && v <= kMaxRows) Display->SetRows(v);
  });
}

bool TForm1::ShowsPages() const { return cbCharacterFlaps.Checked() && Display->Rows() > 1; }

std::vector<std::string> TForm1::BoardLines() const {
  std::vector<std::string> lines = TextArea.Lines();
  if (ShowsPages()) lines = BoardPages(lines, Display->Rows());
  if (lines.empty()) lines.emplace_back();
  return lines;
}

void TForm1::ApplySizeField(TEdit& edit, bool width) {
  double value;
  if (!TryStrToFloat(edit.Text(), value)) return;
  if (!(value > -1e12 && value < 1e12)) return;
  const int64_t size = RoundHalfEven(value);
  // Whole pixels from 1 to 8192; anything else is ignored like a non-number.
  if (size < kMinDisplaySize || size > kMaxDisplaySize) return;
  if (width) {
    Display->SetWidth(static_cast<int>(size));
    WidthTape.SetStart(Display->Width() * 0.1);
  } else {
    Display->SetHeight(static_cast<int>(size));
    HeightTape.SetStart(Display->Height() * 0.1);
  }
}

void TForm1::WidthChange(void*) { ApplySizeField(WidthEdit, true); }
void TForm1::HeightChange(void*) { ApplySizeField(HeightEdit, false); }

void TForm1::HeightTapeTick(void*, double Value, std::string& Label) {
  Label = FormatFloat("#", Value * 10);
}

void TForm1::WidthTapeTick(void*, double Value, std::string& Label) {
  Label = FormatFloat("#", Value * 10);
}

void TForm1::HeightTapeScroll(void*, double Start) { HeightEdit.SetText(FormatFloat("#", Start * 10)); }
void TForm1::WidthTapeScroll(void*, double Start) { WidthEdit.SetText(FormatFloat("#", Start * 10)); }

void TForm1::SetAlignment(TAlignment alignment) { Display->SetAlignment(alignment); }

void TForm1::tbLeftClick(void*) {
  if (tbLeft.Down()) SetAlignment(taLeftJustify);
}
void TForm1::tbCenterClick(void*) {
  if (tbCenter.Down()) SetAlignment(taCenter);
}
void TForm1::tbRightClick(void*) {
  if (tbRight.Down()) SetAlignment(taRightJustify);
}

void TForm1::tbFontClick(void*) {
  FontDialog.Font.Assign(Display->Font());
  if (FHost.Execute(FontDialog)) Display->Font().Assign(FontDialog.Font);
}

void TForm1::FontColorClick(void*) {
  ColorDialog.Color = Display->Font().Color();
  if (FHost.Execute(ColorDialog)) Display->Font().SetColor(ColorDialog.Color);
}

void TForm1::tbHingeColorClick(void*) {
  ColorDialog.Color = Display->HingeColor();
  if (FHost.Execute(ColorDialog)) Display->SetHingeColor(ColorDialog.Color);
}

void TForm1::tbBackColorClick(void*) {
  ColorDialog.Color = Display->Color();
  if (FHost.Execute(ColorDialog)) Display->SetColor(ColorDialog.Color);
}

void TForm1::LoadPictureClick(void*) {
  if (!FHost.Execute(OpenPictureDialog)) return;
  // Load first: a file that is no bitmap leaves picture and name as they were.
  TBitmap picture;
  picture.LoadFromFile(OpenPictureDialog.FileName);
  Display->Setpicture(&picture);
  PictureFileName = OpenPictureDialog.FileName;
}

void TForm1::ClearPictureClick(void*) {
  Display->Setpicture(nullptr);
  PictureFileName.clear();
}

void TForm1::cbStretchClick(void*) { Display->SetStretch(cbStretch.Checked()); }

// --- Live display -----------------------------------------------------------

void TForm1::ShowNextLine() {
  if (ShowsPages()) {
    const std::vector<std::string> pages = BoardLines();
    Display->SetCaption(pages[static_cast<size_t>(std::clamp(LineIndex, 0, static_cast<int>(pages.size()) - 1))]);
    ++LineIndex;
    if (LineIndex > static_cast<int>(pages.size()) - 1) LineIndex = 0;
    return;
  }
  Display->SetCaption(TextArea.Line(LineIndex));
  ++LineIndex;
  if (LineIndex > TextArea.LineCount() - 1) LineIndex = 0;
}

void TForm1::cbContinuousClick(void*) {
  const bool continuous = cbContinuous.Checked();
  TimePerLineEdit.SetEnabled(!continuous);
  LineTimer.SetEnabled(!continuous);
  ApplyLineTime();
  if (continuous) DisplayDone(this);
}

void TForm1::tbAnimateClick(void*) {
  const bool down = tbAnimate.Down();
  if (cbContinuous.Checked()) {
    LineTimer.SetEnabled(false);
    StatusBar.SetPanelText(0, down ? formtext::Animating : "");
    // The chain of lines needs timed folds (only they end in OnDone), so
    // starting in this mode switches the display's own animation on too.
    if (down) Display->SetAutoAnimate(true);
    DisplayDone(this);
  } else {
    LineTimer.SetEnabled(down);
    Display->SetAutoAnimate(down);
    StatusBar.SetPanelText(0, LineTimer.Enabled() ? formtext::Animating : "");
  }
}

void TForm1::LineTimerTimer(void*) { ShowNextLine(); }

void TForm1::DisplayDone(void*) {
  if (cbContinuous.Checked() && tbAnimate.Down()) ShowNextLine();
}

void TForm1::TextAreaChange(void*) {
  // During a render the display belongs to it: the GIF is made from the text
  // as it was when Render was pressed.
  if (Rendering) return;
  const int n = CaretLine(TextArea);
  Display->SetCaption(std::string());
  if (ShowsPages()) {
    const std::vector<std::string> pages = BoardLines();
    const int page = PageOfLine(TextArea.Lines(), Display->Rows(), n);
    Display->SetCaption(pages[static_cast<size_t>(std::clamp(page, 0, static_cast<int>(pages.size()) - 1))]);
    return;
  }
  Display->SetCaption(TextArea.Line(n));
}

void TForm1::ClearTextClick(void*) { TextArea.Clear(); }

void TForm1::LoadTextClick(void*) {
  if (!FHost.Execute(OpenTextDialog)) return;
  // Replaces the text only once the file was read: a failed import keeps it.
  TextArea.LoadFromFile(OpenTextDialog.FileName);
}

void TForm1::WrapToFit(std::vector<std::string>& Lines, int Width, const TFont& Font) {
  Lines = WrapToFitLines(Lines, Width, Font);
}

void TForm1::WrapClick(void*) {
  std::vector<std::string> lines = TextArea.Lines();
  // A character board wraps into its cells: a piece is as wide as it has
  // characters.
  if (Display->Flaps() == fmCharacters)
    lines = WrapText(lines, Display->BoardColumns(), [](const std::string& piece) { return LineCells(piece); });
  else
    WrapToFit(lines, Display->Width(), Display->Font());
  TextArea.SetLines(lines);
}

void TForm1::HelpContentsClick(void*) { FHost.ShowHelp(0); }
void TForm1::HelpIndexClick(void*) { FHost.ShowHelp(0); }
void TForm1::ExitClick(void*) { FHost.CloseWindow(); }
