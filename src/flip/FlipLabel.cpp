// The control side of the flip display: construction, property setters,
// notifications and the timer that steps a fold. The drawing is in
// FlipCompose.cpp.
#include "flip/FlipLabel.h"

#include <algorithm>
#include <cctype>

#include "flip/CellState.h"

namespace {

// The key marked by the first "&" of a caption (the character after it).
bool IsAccel(char key, const std::string& caption) {
  const std::string::size_type p = caption.find('&');
  if (p == std::string::npos || p + 1 >= caption.size()) return false;
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return lower(caption[p + 1]) == lower(key);
}

// Resizes bitmap keeping the overlapping content; the area it gains gets the
// board's colour, never the black of fresh memory (a fold from there would
// start from black).
void ResizeToBoard(TBitmap& bitmap, int width, int height, TColor color) {
  const int oldWidth = bitmap.Width();
  const int oldHeight = bitmap.Height();
  if (width == oldWidth && height == oldHeight) return;
  bitmap.SetSize(width, height);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(color);
  canvas.Brush().SetStyle(bsSolid);
  if (width > oldWidth) canvas.FillRect(Rect(oldWidth, 0, width, height));
  if (height > oldHeight) canvas.FillRect(Rect(0, oldHeight, std::min(oldWidth, width), height));
}

}  // namespace

TCustomFlipLabel::TCustomFlipLabel() {
  SetControlStyleOpaque(true);
  SetColor(clWindow);
  SetBounds(Left(), Top(), 65, 17);
  FLeavingImage = std::make_unique<TBitmap>(Width(), Height());
  FFrameImage = std::make_unique<TBitmap>(Width(), Height());
  FPicture = std::make_unique<TBitmap>();
  FArrivingImage = std::make_unique<TBitmap>(Width(), Height());
  FInterval = 100;
  FAutoAnimate = true;
  FFlipTimer = std::make_unique<TTimer>();
  FFlipTimer->SetEnabled(false);
  FFlipTimer->SetInterval(FInterval);
  FFlipTimer->OnTimer = [this] { FlipTimerTick(); };
  FFrames = 10;
  FHingeSize = 1;
  FAutoSize = true;
  FShowAccelChar = true;
}

TCustomFlipLabel::~TCustomFlipLabel() {
  FLeavingImage.reset();
  FFrameImage.reset();
  FArrivingImage.reset();
  FPicture.reset();
  FFlipTimer.reset();
  FCells.reset();
}

void TCustomFlipLabel::Loaded() {
  TGraphicControl::Loaded();
  // Nothing has been drawn into the buffers yet: the first fold starts from
  // the board's background, not from black.
  if (FAutoSize) {
    for (TBitmap* b : {FLeavingImage.get(), FArrivingImage.get(), FFrameImage.get()}) b->SetSize(0, 0);
    ResizeBuffers();
  }
}

void TCustomFlipLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

bool TCustomFlipLabel::DialogChar(char key) {
  if (FFocusControl && Enabled() && FShowAccelChar && IsAccel(key, Caption()) &&
      FFocusControl->CanFocus()) {
    FFocusControl->SetFocus();
    return true;
  }
  return TGraphicControl::DialogChar(key);
}

std::string TCustomFlipLabel::GetDisplayText() const { return Caption(); }

void TCustomFlipLabel::SetAutoSize(bool value) {
  if (FAutoSize == value) return;
  FAutoSize = value;
  ResizeBuffers();
}

void TCustomFlipLabel::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != Width() || height != Height();
  TGraphicControl::SetBounds(left, top, width, height);
  if (resized) ResizeBuffers();
}

void TCustomFlipLabel::ResizeBuffers() {
  // The constructor sets the first bounds before the buffers exist.
  if (Loading() || !FAutoSize || !FLeavingImage) return;
  for (TBitmap* b : {FLeavingImage.get(), FArrivingImage.get(), FFrameImage.get()})
    ResizeToBoard(*b, Width(), Height(), Color());
}

void TCustomFlipLabel::TextChanged() {
  Invalidate();
  ResizeBuffers();
  // A fold is under way: jump to its target at once. The repaint asked for
  // above has not run yet, so ArrivingImage still shows that target.
  if (FFramesLeft > 0) {
    Canvas().Draw(0, 0, *FArrivingImage);
    SurfaceChanged();
  }
  // The next fold starts from the last completed one, as LeavingImage does.
  FFoldFrom = FLeavingText;
  FFoldDone = false;
  FFramesLeft = FFlaps == fmLine ? FoldFrames(FFrames) + BounceSteps() : FoldSteps();
  if (FAutoAnimate) FFlipTimer->SetEnabled(true);
}

void TCustomFlipLabel::FontChanged() {
  TGraphicControl::FontChanged();
  ResizeBuffers();
}

void TCustomFlipLabel::FlipTimerTick() {
  if (FFramesLeft < 0) {
    FFramesLeft = 0;
    FFlipTimer->SetEnabled(false);
    if (OnDone) OnDone(this);
    return;
  }
  const int steps = FFlaps == fmLine ? FoldFrames(FFrames) + BounceSteps() : FoldSteps();
  DrawFrame(steps - FFramesLeft, false);
  --FFramesLeft;
}

void TCustomFlipLabel::SetAlignment(TAlignment value) {
  if (FAlignment == value) return;
  FAlignment = value;
  Invalidate();
}

void TCustomFlipLabel::SetAutoAnimate(bool value) {
  FAutoAnimate = value;
  if (!value) FFlipTimer->SetEnabled(false);
  Invalidate();
}

bool TCustomFlipLabel::ShowStep(int value) {
  if (value == FCurrentFrame) return false;
  // Upper bound first, so that a negative Frames still gives 0.
  const int last = FFlaps == fmLine ? LineFoldSteps() : FoldSteps();
  if (value > last) value = last;
  if (value < 0) value = 0;
  FCurrentFrame = value;
  DrawFrame(value, true);  // puts the step on the surface and shows it
  return true;
}

void TCustomFlipLabel::SetCurrentFrame(int value) {
  if (ShowStep(value)) Invalidate();
}

void TCustomFlipLabel::StepTo(int value) {
  // A paint is due (the text or a setting changed), a transparent board
  // paints its text over what it showed, a timed fold draws its own steps:
  // those take the usual way.
  if (FFlaps != fmLine || !Visible() || Transparent() || FFlipTimer->Enabled() || MessageLoop().PaintPending(this)) {
    SetCurrentFrame(value);
    return;
  }
  ShowStep(value);
}

void TCustomFlipLabel::SetHingeColor(TColor value) {
  FHingeColor = value;
  Invalidate();
}

void TCustomFlipLabel::SetFocusControl(TWinControl* value) {
  FFocusControl = value;
  if (value) value->FreeNotification(this);
}

void TCustomFlipLabel::SetHingeSize(int value) {
  if (FHingeSize == value) return;
  FHingeSize = value;
  Invalidate();
}

void TCustomFlipLabel::SetInterval(int value) {
  FFlipTimer->SetInterval(value);
  FInterval = value;
}

void TCustomFlipLabel::Setpicture(const TBitmap* value) {
  if (value)
    FPicture->Assign(*value);
  else
    FPicture->SetSize(0, 0);
  Invalidate();
}

void TCustomFlipLabel::SetShowAccelChar(bool value) {
  if (FShowAccelChar == value) return;
  FShowAccelChar = value;
  Invalidate();
}

void TCustomFlipLabel::SetTransparent(bool value) {
  if (Transparent() == value) return;
  SetControlStyleOpaque(!value);
  Invalidate();
}

void TCustomFlipLabel::SetLayout(TTextLayout value) {
  if (FLayout == value) return;
  FLayout = value;
  Invalidate();
}

void TCustomFlipLabel::SetFlaps(TFlapMode value) {
  if (FFlaps == value) return;
  FFlaps = value;
  Invalidate();
}

void TCustomFlipLabel::SetStagger(int value) { FStagger = std::max(value, 0); }

void TCustomFlipLabel::SetCycle(bool value) { FCycle = value; }

void TCustomFlipLabel::SetCycleLimit(int value) { FCycleLimit = std::max(value, 0); }

void TCustomFlipLabel::SetLineTime(int value) { FLineTime = std::max(value, 0); }

void TCustomFlipLabel::SetLook(TLook value) {
  if (FLook == value) return;
  FLook = value;
  Invalidate();
}

void TCustomFlipLabel::SetCardColor(TColor value) {
  if (FCardColor == value) return;
  FCardColor = value;
  Invalidate();
}

void TCustomFlipLabel::SetBounce(bool value) { FBounce = value; }

void TCustomFlipLabel::SetLand(TLandMode value) { FLand = value; }

void TCustomFlipLabel::SetRows(int value) {
  value = std::max(value, 1);
  if (FRows == value) return;
  FRows = value;
  Invalidate();
}

TRect TCustomFlipLabel::LineCard() const {
  const int margin = std::max(1, std::min(Width(), Height()) / 24);
  return Rect(margin, margin, Width() - margin, Height() - margin);
}

int TCustomFlipLabel::FoldSteps() { return FFlaps == fmLine ? LineFoldSteps() : CellPlan().Steps; }

void TCustomFlipLabel::FoldCompleted() {
  FLeavingText = GetDisplayText();
  FFoldDone = true;
}
