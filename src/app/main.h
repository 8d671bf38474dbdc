// The main window as a toolkit-neutral model: its widgets' state (Widgets.h),
// the flip display (Display), the GIF document, and every handler: settings,
// the live display loop, the GIF rendering and the flip file. Dialogs, the
// error box and "process messages" go through a TFormHost.
//
//   TScriptedHost host;                 // or the GUI's / command line's host
//   TForm1 form(host, {"demo.Flp"});    // runs FormCreate (loads the file)
//   host.FileAnswers.push_back("out.gif");
//   form.Perform([&] { form.tbRenderClick(nullptr); });
//
// Handlers throw like the toolkit's do; Perform runs one and shows an error in
// the host's error box, as the application's message loop would. The window's
// timers (LineTimer, the display's) start on the message loop that is current
// when the window is built: install the front end's loop (SetMessageLoop)
// first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FormHost.h"
#include "app/RenderedFile.h"
#include "app/Widgets.h"
#include "flip/FlipLabel.h"
#include "gif/GIFImage.h"
#include "media/MediaWriter.h"
#include "gif/color/RampColors.h"
#include "platform/Controls.h"

// The window's own texts.
namespace formtext {
inline constexpr const char* AppTitle = "Klaptor";
inline constexpr const char* HelpFileName = "klaptor.hlp";
inline constexpr const char* Animating = "Animating";
inline constexpr const char* RenderingGIF = "Rendering GIF";
inline constexpr const char* Cancelled = "Cancelled";
inline constexpr const char* OptimizingGIF = "Optimizing GIF";
inline constexpr const char* Done = "Done";
inline constexpr const char* WelcomeFirstLine = "Welcome to Klaptor V1.0";
}  // namespace formtext

// The text area's content at start, one entry per line.
const std::vector<std::string>& WelcomeText();

// 0-based line of the memo's caret: the carriage returns before it.
int CaretLine(const TMemo& memo);

class TForm1 {
 public:
  // Builds the window with its initial values and runs FormCreate; `params`
  // are the command-line arguments after the program name.
  explicit TForm1(TFormHost& host, std::vector<std::string> params = {});
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Runs a handler as the application's message loop does: an exception ends
  // it and its message goes to the host's error box. False when it failed.
  bool Perform(const std::function<void()>& handler);

  TFormHost& Host() { return FHost; }
  const std::string& Caption() const { return FCaption; }
  const std::string& HelpFile() const { return FHelpFile; }
  // Fired when the window caption changes (a flip file loaded or saved as).
  std::function<void()> OnCaptionChange;

  // --- Window state
  // After a streamed render, its frames are loaded from RenderedGIF when the
  // document is first looked at (TRenderDocument).
  TRenderDocument GIFDocument;
  bool Rendering = false;
  int LineIndex = 0;
  // The looping block's count in rendered GIFs: 0 loops for ever.
  uint16_t GifLoops = 0;
  // Renders whose frames would take more memory than this (bytes) are not
  // held in GIFDocument: they are composed again frame by frame and written
  // as they come into RenderedGIF (a temporary file), the same bytes in
  // bounded memory. Past a
  // few hundred frames that is also the quicker way (each frame is worked
  // on while it is in the cache), so the limit is low.
  int64_t RenderHeldLimit = int64_t{32} << 20;
  // The file of the last streamed render (empty when GIFDocument holds it),
  // with its frame count and length of one play in hundredths of a second.
  TRenderedFile RenderedGIF;
  int RenderedFrames = 0;
  int64_t RenderedLength = 0;
  // The format the next render makes (the command line sets it from the
  // output's name). Other formats than GIF take the board's frames in full
  // colour, before any reduction to a GIF colour table, coded as they come.
  TMediaFormat RenderFormat = TMediaFormat::Gif;
  // WebP, MP4 and WebM: -1 the format's default (WebP lossless), else 0..100.
  int RenderQuality = -1;
  // The last render's file when it is not a GIF (else null), and its format.
  std::unique_ptr<TMediaWriter> RenderedMedia;
  TMediaFormat RenderedMediaFormat = TMediaFormat::Gif;
  // What the render does now, for the progress line ("composing",
  // "optimising", "writing" ...).
  std::string RenderStep;
  std::string FlipFileName;
  std::string PictureFileName;

  // --- Components
  std::unique_ptr<TFlipLabel> Display;
  TTimer LineTimer;

  TToolbar tbKlaptor{"tbKlaptor"};
  TToolbarButton tbOpen{tbKlaptor, "tbOpen", "Load Flip File"};
  TToolbarButton tbSave{tbKlaptor, "tbSave", "Save Flip File"};
  TToolbarButton tbAnimate{tbKlaptor, "tbAnimate", "Start / Stop Animation", 1, true};
  TToolbarButton tbRender{tbKlaptor, "tbRender", "Render Animated GIF"};
  TToolbarButton CancelRenderButton{tbKlaptor, "CancelRenderButton", "Cancel Gif Rendering"};
  TToolbarButton tbLeft{tbKlaptor, "tbLeft", "Left Align Text ", 2};
  TToolbarButton tbCenter{tbKlaptor, "tbCenter", "Center Align Text ", 2};
  TToolbarButton tbRight{tbKlaptor, "tbRight", "Right Align Text ", 2};
  TToolbarButton tbFont{tbKlaptor, "tbFont", "Change Font Properties"};
  TToolbarButton FontColorButton{tbKlaptor, "FontColorButton", "Change Font Color"};
  TToolbarButton tbHingeColor{tbKlaptor, "tbHingeColor", "Change Seconday Hinge Color"};
  TToolbarButton tbBackColor{tbKlaptor, "tbBackColor", "Change Background Color"};
  TToolbarButton LoadPictureButton{tbKlaptor, "LoadPictureButton", "Load Background Picture"};
  TToolbarButton ClearPictureButton{tbKlaptor, "ClearPictureButton", "Clear Background Picture"};

  TToolbar tbTextArea{"tbTextArea"};
  TToolbarButton ClearTextButton{tbTextArea, "ClearTextButton", "Clear the text entry area"};
  TToolbarButton LoadTextButton{tbTextArea, "LoadTextButton",
                                  "Load a text file into the text entry area"};

  TEdit IntervalEdit{"IntervalEdit"};        // ms between fold steps
  TEdit FramesPerLineEdit{"FramesPerLineEdit"};
  TEdit HingeSizeEdit{"HingeSizeEdit"};
  TEdit TimePerLineEdit{"TimePerLineEdit"};  // ms
  TEdit WidthEdit{"WidthEdit"};
  TEdit HeightEdit{"HeightEdit"};
  TCheckBox cbContinuous{"cbContinuous", "Continuous"};
  TCheckBox CheckBoxMerge{"CheckBoxMerge", "Merge"};
  TCheckBox CheckBoxCrop{"CheckBoxCrop", "Crop"};
  TCheckBox CheckBoxPalette{"CheckBoxPalette", "Palette"};
  TCheckBox cbStretch{"cbStretch", "Bitmap Stretch to Fit"};
  // How a render maps colours. Neither box: the board's colours exactly with
  // ramps of blends between them; at most one of the two is checked.
  TCheckBox ExactColorsCheckBox{"ExactColorsCheckBox", "Exact Colors"};
  TCheckBox CubeColorsCheckBox{"CubeColorsCheckBox", "Web Cube Colors"};
  // The character board: one flap per character, stagger, drum cycle.
  TCheckBox cbCharacterFlaps{"cbCharacterFlaps", "Flap per Char"};
  TEdit StaggerEdit{"StaggerEdit"};        // frames between changing cells
  TCheckBox cbCycle{"cbCycle", "Cycle"};
  TEdit CycleLimitEdit{"CycleLimitEdit"};  // characters on the way, at most
  // The card look, the rebound, landing together and the board's rows.
  TToolbar tbBoard{"tbBoard"};
  TToolbarButton CardColorButton{tbBoard, "CardColorButton", "Change Card Color"};
  TCheckBox cbCards{"cbCards", "Cards"};
  TCheckBox cbBounce{"cbBounce", "Bounce"};
  TCheckBox cbLandTogether{"cbLandTogether", "Land Together"};
  TEdit RowsEdit{"RowsEdit"};  // rows of the character board (pages of lines)
  TRuler HeightTape{"HeightTape"};
  TRuler WidthTape{"WidthTape"};
  TWidget WrapButton{"WrapButton"};  // "&Wrap to Fit"
  TMemo TextArea{"TextArea"};
  // Panel 3: what the last render wrote, or the last warning.
  TStatusBar StatusBar{"StatusBar", {100, 200, 50, 0}};
  TProgressBar ProgressBar{"ProgressBar"};

  TFileDialog OpenFlipDialog;
  TFileDialog SaveFlipDialog;
  TFileDialog SaveGifDialog;
  TFileDialog OpenPictureDialog;  // background bitmap
  TFileDialog OpenTextDialog;
  TColorDialog ColorDialog;
  TFontDialog FontDialog;

  // --- Handlers (Sender may be null)
  void FormCreate(void* Sender);
  void FormDestroy(void* Sender);
  void IntervalExit(void* Sender);
  void FramesPerLineExit(void* Sender);
  void HingeSizeExit(void* Sender);
  void TimePerLineExit(void* Sender);
  void WidthChange(void* Sender);
  void HeightChange(void* Sender);
  void HeightTapeTick(void* Sender, double Value, std::string& Label);
  void WidthTapeTick(void* Sender, double Value, std::string& Label);
  void HeightTapeScroll(void* Sender, double Start);
  void WidthTapeScroll(void* Sender, double Start);
  void tbLeftClick(void* Sender);
  void tbCenterClick(void* Sender);
  void tbRightClick(void* Sender);
  void tbFontClick(void* Sender);
  void FontColorClick(void* Sender);
  void tbHingeColorClick(void* Sender);
  void tbBackColorClick(void* Sender);
  void LoadPictureClick(void* Sender);
  void ClearPictureClick(void* Sender);
  void cbStretchClick(void* Sender);
  void cbCharacterFlapsClick(void* Sender);
  void StaggerExit(void* Sender);
  void cbCycleClick(void* Sender);
  void CycleLimitExit(void* Sender);
  void cbCardsClick(void* Sender);
  void CardColorClick(void* Sender);
  void cbBounceClick(void* Sender);
  void cbLandTogetherClick(void* Sender);
  void RowsExit(void* Sender);
  // The captions the board shows in turn: the text's lines, or on a board of
  // several rows its pages (BoardPages); never empty.
  std::vector<std::string> BoardLines() const;
  // True when the board shows pages of several lines.
  bool ShowsPages() const;
  void cbContinuousClick(void* Sender);
  void tbAnimateClick(void* Sender);
  void LineTimerTimer(void* Sender);
  void DisplayDone(void* Sender);
  void TextAreaChange(void* Sender);
  void ClearTextClick(void* Sender);
  void LoadTextClick(void* Sender);
  void WrapClick(void* Sender);
  void HelpContentsClick(void* Sender);
  void HelpIndexClick(void* Sender);
  void ExitClick(void* Sender);

  // Re-wraps Lines in place as a word-wrapping edit box of outer width Width
  // in Font shows them (each piece fits Width less the box's chrome).
  void WrapToFit(std::vector<std::string>& Lines, int Width, const TFont& Font);

  // --- Rendering
  void tbRenderClick(void* Sender);
  void CancelRenderClick(void* Sender);
  void AddBitmap(TGIFImage& GIF, const TBitmap& Bitmap, bool Transparent);
  // The delay of the frame the display shows now, in hundredths of a second.
  uint16_t FrameDelay();
  // The delay of step Step of a fold of Steps steps (Steps: the line's last).
  uint16_t DelayOfStep(int Step, int Steps);
  // Appends the looping block (frame 0), the delay and the transparency.
  void AddFrameExtensions(TGIFImage& GIF, int Index, uint16_t Delay, bool Transparent);
  // Writes the last render's file: RenderedGIF, else GIFDocument saved.
  void SaveRenderTo(TStream& Stream);
  // The display's background, ink and hinge colours as RGB.
  std::vector<TColor> BoardColors() const;
  enum class TColorMode { Ramps, Cube, Exact };
  TColorMode ColorMode() const;
  // The colour table of a Ramps render of the display as it is now: its
  // colours and its background picture as drawn.
  std::unique_ptr<TRampColors> MakeRampColors() const;
  // The display's surface as a render in the current colour mode shows it
  // (Exact: the surface itself). Valid until the next call.
  const TBitmap& ShownSurface();
  // Called with each frame a render captures, before its colours are
  // reduced (a streamed render plays its frames once per pass): what tests
  // and benchmarks hold the file's frames against.
  std::function<void(const TBitmap&)> OnRenderFrame;
  int TransparentIndex(TGIFSubImage& Frame);
  // The display width a character board takes to give every line of Lines
  // all its cells: the display's own width when they fit (or for line flaps).
  int BoardWidthForText(const std::vector<std::string>& Lines);
  // A warning for the user: to the host and into status panel 3.
  void Warn(const std::string& Message);
  // What the installed fonts make of the display's font and Lines: a name
  // drawn in another family, characters no font draws. One line each.
  std::vector<std::string> FontWarnings(const std::vector<std::string>& Lines);

 private:
  // Steps the display through every frame of Lines as the render shows
  // them, handing each capture to Take (FrameDelay() is its delay). False when cancelled.
  // With Limit, only the first Limit frames are played, and a cancel does
  // not stop them (the frames a cancelled render had reached).
  bool PlayRenderFrames(const std::vector<std::string>& Lines, TBitmap& Capture,
                        const std::function<void(const TBitmap&)>& Take, int64_t Limit = -1);
  void AddExtensionsTo(TGIFSubImage& Frame, bool First, uint16_t Delay, bool Transparent);
  // The streamed render: false when cancelled.
  bool RenderStreamed(const std::vector<std::string>& Lines, int64_t Total, TColorMode Mode);
  // Plays every frame into a new writer of Format (RenderedMedia), counting
  // Total frames on the progress bar: false when cancelled.
  bool RenderMedia(TMediaFormat Format, const std::vector<std::string>& Lines, int64_t Total);
  // Writes the last render to FileName in Format, through a temporary file
  // that the host confirms (GIF, or a format rendered by RenderMedia, which
  // runs here when the name asks for another format than the one made).
  void WriteRender(const std::string& FileName, const std::vector<std::string>& Lines, int64_t Total);
  // ShownSurface's picture and the Ramps table it was mapped through, kept
  // while the inputs of the table stay the same.
  std::unique_ptr<TBitmap> FShown;
  std::unique_ptr<TRampColors> FShownRamps;
  std::string FShownRampsKey;

 public:

  // --- Flip file
  void tbOpenClick(void* Sender);
  void tbSaveClick(void* Sender);
  void SaveAsClick(void* Sender);
  void SaveData(const std::string& FileName);
  void LoadFlipFile(const std::string& FileName);
  // The flip file's bytes for the window as it is now.
  std::string FlipFileText();
  // Applies a flip file's text (already decoded) as a load does, without
  // taking a file name. Used by LoadFlipFile and for command-line overrides.
  // `fileName` (may be empty) locates errors and warnings ("FILE:LINE: KEY:")
  // and is the folder a relative background picture path starts from.
  void ApplyFlipText(const std::string& text, const std::string& fileName = "");
  // The settings field that stops a render (one whose text is not taken),
  // as "Line Frames: frames from 1 to 1000 (not 'abc')"; empty when none.
  std::string BlockingField() const;

  // Settings fields that do not hold a number refuse the flip file (with
  // where) instead of being left for the render to trip over. The command
  // line sets it; the window keeps the text in the field as typed.
  bool StrictFlipFields = false;

 private:
  void ShowNextLine();
  void ShowFirstLine();
  // Runs the settings fields' handlers, so the display uses what they show.
  void ApplySettingsFields();
  // The time per line the display fits a board's folds into (none in
  // continuous mode, where a line lasts as long as its fold).
  void ApplyLineTime();
  void SetAlignment(TAlignment alignment);
  void ApplyIntField(TEdit& edit, const std::function<void(int)>& apply);
  void ApplySizeField(TEdit& edit, bool width);
  void SetToolbarHints(bool show);
  void SetFieldText(TEdit& edit, const std::string& text);
  // The numeric settings fields, checked as they are typed: a text outside
  // its range (or no number) is marked at the field, not applied and not
  // saved (the last text taken is saved instead).
  struct TCheckedField {
    TEdit* Edit;
    const char* Key;    // the flip-file key, for the range
    const char* Label;  // as the window labels the field
    std::string Taken;  // the last text that was fine
  };
  std::vector<TCheckedField> FCheckedFields;
  void WatchFields();
  TCheckedField* CheckedField(const TEdit& edit);
  // The text to save for a field: as typed when fine, else the last taken.
  std::string SavedText(TEdit& edit);
  void TakeFileName(const std::string& fileName);
  bool ConfirmWrite();

  TFormHost& FHost;
  std::vector<std::string> FParams;
  std::string FCaption;
  std::string FHelpFile;
  int FGrownFrom = 0;  // the asked width while a render grows the board
};

// The size of a file in bytes, or -1 when it cannot be read.
int64_t FileSizeOf(const std::string& Path);

// The cells a line takes on the character board (its widest row).
int LineCells(const std::string& Line);
