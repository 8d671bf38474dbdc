// The flip display: a windowless control that shows one line of text like a
// split-flap board. Changing Caption folds the old text away around a hinge at
// mid-height, one step per Interval ms on the control's own timer, and fires
// OnDone when the fold is over. CurrentFrame shows any single step of the fold
// instead, which is how the renderer captures it frame by frame.
//
// Three off-screen bitmaps carry the state: LeavingImage (the text folding
// away), ArrivingImage (the current caption, redrawn by Paint) and FrameImage
// (the step last composed, copied to the control's surface). The control only
// uses the platform's timer, Invalidate and surface, so it runs the same under
// the headless loop and the GUI's.
//
// Flaps = fmCharacters turns the display into a board of character cells,
// each folding on its own (CellBoard.h): only cells whose character changes
// move, optionally one after another (Stagger) and through the characters
// between (Cycle). A line change then takes FoldSteps() steps instead of
// Frames; everything that steps a fold counts with FoldSteps().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flip/CardFold.h"
#include "flip/CellBoard.h"
#include "flip/FoldGeometry.h"
#include "platform/Controls.h"
#include "platform/Graphics.h"

// Look = lkCards draws every flap as a card (CardFold.h): in its own colour
// with rounded corners, shaded while it turns; Bounce lets a landing flap
// rebound (a line change then takes kBounceSteps more steps). On the board,
// Land = ldTogether lands every changing cell on one step, and Rows keeps
// that many rows whatever the text, for pages of lines.
//
// Fired when a timed fold has finished; Sender is the control.
using TDone = std::function<void(void* Sender)>;

class TCustomFlipLabel : public TGraphicControl {
 public:
  TCustomFlipLabel();
  ~TCustomFlipLabel() override;

  void Loaded() override;
  // The buffers follow the new size at once, so a fold or a render right after
  // a size change composes whole pictures.
  void SetBounds(int left, int top, int width, int height) override;
  void Notification(TComponent* component, TOperation operation) override;
  void Paint() override;
  bool DialogChar(char key) override;

  // The three buffers and the countdown of a timed fold, for the renderer and
  // for inspection.
  const TBitmap& LeavingImage() const { return *FLeavingImage; }
  const TBitmap& ArrivingImage() const { return *FArrivingImage; }
  const TBitmap& FrameImage() const { return *FFrameImage; }
  int FramesLeft() const { return FFramesLeft; }
  const TTimer& FlipTimer() const { return *FFlipTimer; }

  // Called on the tick after the last frame of a timed fold.
  TDone OnDone;

  // The last step of the current fold: Frames for the line fold; for the
  // character board, where the last cell settles (at least Frames).
  int FoldSteps();
  // The last step of a fold from text `from` to text `to` with the settings
  // as they are now, without starting it (a renderer counts its frames).
  int FoldStepsBetween(const std::string& from, const std::string& to);
  // The character board's columns at the display's size, and the narrowest
  // display width whose board has `columns` of them (the same height, font
  // and rows).
  int BoardColumns();
  int BoardWidthFor(int columns);
  // The text the current fold starts from (the last completed fold's text).
  const std::string& LeavingText() const { return FLeavingText; }
  // The character board's timetable for the current fold and where its cells
  // sit (worked out again when anything they depend on changes).
  const TCellPlan& CellPlan();
  const TBoardGeometry& CellGeometry();
  // The solid colours the board paints with, as RGB: the background, the
  // ink, the hinge and, on the character board, the flaps' two shades.
  // Everything else it shows is a blend of these or the picture.
  std::vector<TColor> PaintColors() const;
  // The background picture as the board shows it (stretched or cut to the
  // board) and, on the character board, as its flaps' two shades show it;
  // empty without a picture.
  std::vector<TBitmap> PaintPictures() const;

 protected:
  // Text to draw; the caption here.
  virtual std::string GetDisplayText() const;
  virtual void SetAutoSize(bool value);

  void TextChanged() override;
  void FontChanged() override;

  // Draws (or with measureOnly just measures) the caption into r of
  // ArrivingImage; r is changed in place (Center sets its top, measuring its
  // right and bottom). The drawing pass ends with the picture, the hinge line
  // and, when no timed fold runs, the composed frame CurrentFrame.
  void DrawCaption(TRect& r, unsigned flags, bool measureOnly);
  // Composes step n of the fold into FrameImage and copies it to the surface.
  // With full false only the bands that changed since step n-1 are copied.
  // Step Frames makes LeavingImage a copy of ArrivingImage.
  void DrawFrame(int n, bool full);
  // Sizes the three buffers to the control (not while loading, not without
  // AutoSize). Rows and columns a buffer gains show the board's background
  // colour until something is drawn there.
  void ResizeBuffers();
  void FlipTimerTick();

  // Properties; TFlipLabel publishes them.
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);
  bool AutoAnimate() const { return FAutoAnimate; }
  void SetAutoAnimate(bool value);
  bool AutoSize() const { return FAutoSize; }
  bool Center() const { return FCenter; }
  void SetCenter(bool value) { FCenter = value; }
  int CurrentFrame() const { return FCurrentFrame; }
  void SetCurrentFrame(int value);
  // SetCurrentFrame for a caller that shows every step of a fold in turn (a
  // render): while nothing has asked for a paint since the last one, the
  // board's text is as painted, so only the fold is composed again, without
  // painting the text anew for every step.
  void StepTo(int value);
  TColor HingeColor() const { return FHingeColor; }
  void SetHingeColor(TColor value);
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* value);
  int Frames() const { return FFrames; }
  void SetFrames(int value) { FFrames = value; }
  int HingeSize() const { return FHingeSize; }
  void SetHingeSize(int value);
  int Interval() const { return FInterval; }
  void SetInterval(int value);
  // Background picture; width 0 means none.
  const TBitmap& picture() const { return *FPicture; }
  // Copies the given picture (nullptr: no picture).
  void Setpicture(const TBitmap* value);
  bool ShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool value);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool value) { FStretch = value; }
  // Transparent is the inverse of the opaque style flag.
  bool Transparent() const { return !ControlStyleOpaque(); }
  void SetTransparent(bool value);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout value);

  // The character board's settings (see the top of this file).
  TFlapMode Flaps() const { return FFlaps; }
  void SetFlaps(TFlapMode value);
  // Steps between the starts of consecutive changing cells; 0: together.
  int Stagger() const { return FStagger; }
  void SetStagger(int value);
  bool Cycle() const { return FCycle; }
  void SetCycle(bool value);
  // At most this many characters between the old and the new one per cell.
  int CycleLimit() const { return FCycleLimit; }
  void SetCycleLimit(int value);
  // Milliseconds a line stays (the owner's time per line); a cell fold's
  // stagger and cycle are cut so that FoldSteps() x Interval fits into it.
  // 0: no bound.
  int LineTime() const { return FLineTime; }
  void SetLineTime(int value);
  // The card look and the landing (see the top of this file).
  TLook Look() const { return FLook; }
  void SetLook(TLook value);
  // The cards' colour; clNone: a shade of Color.
  TColor CardColor() const { return FCardColor; }
  void SetCardColor(TColor value);
  bool Bounce() const { return FBounce; }
  void SetBounce(bool value);
  TLandMode Land() const { return FLand; }
  void SetLand(TLandMode value);
  // Rows the board shows at least; above 1 the rows are centred as one
  // block when Center is set.
  int Rows() const { return FRows; }
  void SetRows(int value);
  // Where the card of the line display sits (the look's margin around it).
  TRect LineCard() const;

  // Fields in their declaration order.
  std::unique_ptr<TTimer> FFlipTimer;
  std::unique_ptr<TBitmap> FLeavingImage;
  std::unique_ptr<TBitmap> FPicture;
  bool FStretch = false;
  std::unique_ptr<TBitmap> FFrameImage;
  std::unique_ptr<TBitmap> FArrivingImage;
  int FFrames = 10;
  int FFramesLeft = 0;
  int FInterval = 100;
  TColor FHingeColor = clBlack;
  TWinControl* FFocusControl = nullptr;  // not owned
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  TTextLayout FLayout = tlTop;
  int FCurrentFrame = 0;
  bool FShowAccelChar = true;
  bool FAutoAnimate = true;
  int FHingeSize = 1;
  bool FCenter = false;

 private:
  struct TCellState;  // the board's pictures and its current timetable
  TCellState& Cells();
  TCellPlan PlanFold(const std::string& from, const std::string& to, TBoardGeometry& geometry);
  // The font's widest advance and line height, measured once per font.
  TCellState& CellMetrics();
  void PaintCells();
  // Moves to step `value` (clamped) and composes it on the surface; false
  // when it was the current step already.
  bool ShowStep(int value);
  void DrawCellFrame(int n);
  // Draws the board of `grid` (plan-sized rows) onto `target` from the
  // background picture.
  void DrawBoard(TBitmap& target, const std::vector<TCellRow>& grid);
  void DrawCell(TBitmap& target, const TRect& cell, const std::string& face);
  // The fold reached its last step: its text is the leaving text of the next.
  void FoldCompleted();
  int BounceSteps() const { return FBounce ? kBounceSteps : 0; }
  // The last step of a line fold (Frames itself below 1, as CurrentFrame is
  // clamped to it).
  int LineFoldSteps() const { return FFrames >= 1 ? FFrames + BounceSteps() : FFrames; }

  TFlapMode FFlaps = fmLine;
  int FStagger = 0;
  bool FCycle = false;
  int FCycleLimit = 3;
  int FLineTime = 0;
  TLook FLook = lkFlat;
  TColor FCardColor = clNone;
  bool FBounce = false;
  TLandMode FLand = ldApart;
  int FRows = 1;
  std::string FLeavingText;  // text of the last completed fold
  std::string FFoldFrom;     // text the current fold started from
  bool FFoldDone = false;    // the current fold has reached its last step
  std::unique_ptr<TCellState> FCells;
};

class TFlipLabel : public TCustomFlipLabel {
 public:
  using TCustomFlipLabel::Alignment;
  using TCustomFlipLabel::SetAlignment;
  using TCustomFlipLabel::AutoAnimate;
  using TCustomFlipLabel::SetAutoAnimate;
  using TCustomFlipLabel::Center;
  using TCustomFlipLabel::SetCenter;
  using TCustomFlipLabel::CurrentFrame;
  using TCustomFlipLabel::SetCurrentFrame;
  using TCustomFlipLabel::StepTo;
  using TCustomFlipLabel::HingeColor;
  using TCustomFlipLabel::SetHingeColor;
  using TCustomFlipLabel::FocusControl;
  using TCustomFlipLabel::SetFocusControl;
  using TCustomFlipLabel::Frames;
  using TCustomFlipLabel::SetFrames;
  using TCustomFlipLabel::HingeSize;
  using TCustomFlipLabel::SetHingeSize;
  using TCustomFlipLabel::Interval;
  using TCustomFlipLabel::SetInterval;
  using TCustomFlipLabel::picture;
  using TCustomFlipLabel::Setpicture;
  using TCustomFlipLabel::ShowAccelChar;
  using TCustomFlipLabel::SetShowAccelChar;
  using TCustomFlipLabel::Stretch;
  using TCustomFlipLabel::SetStretch;
  using TCustomFlipLabel::Transparent;
  using TCustomFlipLabel::SetTransparent;
  using TCustomFlipLabel::Layout;
  using TCustomFlipLabel::SetLayout;
  using TCustomFlipLabel::Flaps;
  using TCustomFlipLabel::SetFlaps;
  using TCustomFlipLabel::Stagger;
  using TCustomFlipLabel::SetStagger;
  using TCustomFlipLabel::Cycle;
  using TCustomFlipLabel::SetCycle;
  using TCustomFlipLabel::CycleLimit;
  using TCustomFlipLabel::SetCycleLimit;
  using TCustomFlipLabel::LineTime;
  using TCustomFlipLabel::SetLineTime;
  using TCustomFlipLabel::Look;
  using TCustomFlipLabel::SetLook;
  using TCustomFlipLabel::CardColor;
  using TCustomFlipLabel::SetCardColor;
  using TCustomFlipLabel::Bounce;
  using TCustomFlipLabel::SetBounce;
  using TCustomFlipLabel::Land;
  using TCustomFlipLabel::SetLand;
  using TCustomFlipLabel::Rows;
  using TCustomFlipLabel::SetRows;
  using TCustomFlipLabel::LineCard;
};
