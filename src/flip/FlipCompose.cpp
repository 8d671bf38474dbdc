// Drawing of the flip display: the caption image (ArrivingImage) and the
// composition of one fold step from LeavingImage and ArrivingImage, for the
// line fold and for the character board.
#include <algorithm>

#include "flip/CardFold.h"
#include "flip/CellState.h"
#include "flip/FlipLabel.h"
#include "flip/FoldCompose.h"

namespace {

constexpr unsigned kAlignmentFlags[] = {DT_LEFT, DT_RIGHT, DT_CENTER};  // by TAlignment

// The characters whose widest advance sets the cell width.
constexpr const char kCellMeasure[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A flap is lit from above: its upper half a little lighter than its lower
// half, both lighter than the board behind the gaps. Fractions of the way
// to white, in sixteenths.
constexpr int kUpperShade = 3;
constexpr int kLowerShade = 2;

uint8_t Lighter(uint8_t v, int sixteenths) { return static_cast<uint8_t>(v + (255 - v) * sixteenths / 16); }

// Lightens rows top..bottom-1, columns left..right-1 of bm (clipped to it).
void Lighten(TBitmap& bm, int left, int top, int right, int bottom, int sixteenths) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, bm.Width());
  bottom = std::min(bottom, bm.Height());
  if (left >= right || top >= bottom) return;
  if (bm.BitsPerPixel() == 32) {
    for (int y = top; y < bottom; ++y) {
      uint8_t* p = bm.ScanLine(y) + 4 * left;
      for (int x = left; x < right; ++x, p += 4)
        for (int k = 0; k < 3; ++k) p[k] = Lighter(p[k], sixteenths);
    }
    return;
  }
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const TColor c = bm.GetPixelColor(x, y);
      bm.SetPixelColor(x, y,
                       RGBColor(Lighter(GetRValue(c), sixteenths), Lighter(GetGValue(c), sixteenths),
                                Lighter(GetBValue(c), sixteenths)));
    }
}

}  // namespace

void TCustomFlipLabel::Paint() {
  if (FFlaps == fmCharacters) {
    PaintCells();
    return;
  }
  const int w = Width();
  const int h = Height();
  TCanvas& canvas = FArrivingImage->Canvas();
  if (!Transparent()) {
    canvas.Brush().SetColor(Color());
    canvas.Brush().SetStyle(bsSolid);
    canvas.FillRect(Rect(0, 0, w, h));
  }
  canvas.Brush().SetStyle(bsClear);
  TRect r = Rect(0, 0, w, h);
  const unsigned flags = DT_EXPANDTABS | kAlignmentFlags[FAlignment];
  if (FLayout != tlTop) {
    DrawCaption(r, flags | DT_CALCRECT, true);
    const int dy = FLayout == tlBottom ? h - r.Bottom : (h - r.Bottom) / 2;
    // Measuring narrows r to the text; only its height is wanted here, or
    // right and centred text would end up at the left edge.
    r.Left = 0;
    r.Right = w;
    OffsetRect(r, 0, dy);
  }
  DrawCaption(r, flags, false);
}

void TCustomFlipLabel::DrawCaption(TRect& r, unsigned flags, bool measureOnly) {
  std::string text = GetDisplayText();
  // An empty caption (or a lone accelerator mark) still measures one line.
  if (measureOnly && (text.empty() || (FShowAccelChar && text == "&"))) text += ' ';
  if (!FShowAccelChar) flags |= DT_NOPREFIX;
  TCanvas& canvas = FArrivingImage->Canvas();
  canvas.Font().Assign(Font());
  const int w = Width();
  const int h = Height();

  if (!measureOnly && FPicture->Width() > 0) {
    if (FStretch)
      StretchBlt(*FArrivingImage, 0, 0, w, h, *FPicture, 0, 0, FPicture->Width(), FPicture->Height());
    else
      BitBlt(*FArrivingImage, 0, 0, w, h, *FPicture, 0, 0);
  }
  if (!measureOnly && FLook == lkCards) DrawCard(*FArrivingImage, LineCard(), CardColorFor(FCardColor, Color()));

  if (!Enabled()) {
    // Embossed look: a highlight copy one pixel right and down, the shadow
    // copy over it.
    OffsetRect(r, 1, 1);
    canvas.Font().SetColor(clBtnHighlight);
    if (FCenter) r.Top = (h - canvas.TextHeight(text)) / 2;
    canvas.DrawText(text, r, flags);
    OffsetRect(r, -1, -1);
    canvas.Font().SetColor(clBtnShadow);
    canvas.DrawText(text, r, flags);
  } else {
    if (FCenter) r.Top = (h - canvas.TextHeight(text)) / 2;
    canvas.DrawText(text, r, flags);
  }

  if (measureOnly) return;
  if (FHingeSize > 0) {
    canvas.Pen().SetColor(FHingeColor);
    canvas.Pen().SetWidth(FHingeSize);
    // On a card the hinge crosses the card only.
    const TRect across = FLook == lkCards ? LineCard() : Rect(0, 0, w, h);
    canvas.MoveTo(across.Left, h / 2);
    canvas.LineTo(across.Right, h / 2);
  }
  // While a timed fold runs, its ticks put the frames on the surface.
  if (!FFlipTimer->Enabled()) DrawFrame(FCurrentFrame, true);
}

void TCustomFlipLabel::DrawFrame(int n, bool full) {
  if (FFlaps == fmCharacters) {
    DrawCellFrame(n);
    return;
  }
  const int frames = FoldFrames(FFrames);
  const int bounce = BounceSteps();
  // The hinge row is Height/2, the upper half the rows above it. The lower
  // half runs to the bottom edge: with an odd height it has one row more, so
  // no row of the board is left uncomposed.
  const int half = Height() / 2;
  if (FLook == lkCards) {
    // Only the card folds; the margin around it stays the board.
    const TRect card = LineCard();
    BitBlt(*FFrameImage, 0, 0, Width(), Height(), *FArrivingImage, 0, 0);
    ComposeCardFold(*FFrameImage, *FLeavingImage, *FArrivingImage,
                    TFlapRect{card.Left, card.Top, card.Right - card.Left, half - card.Top, card.Bottom - half}, n,
                    frames, bounce, true);
  } else if (n <= frames) {
    ComposeFold(*FFrameImage, *FLeavingImage, *FArrivingImage, TFlapRect{0, 0, Width(), half, Height() - half}, n,
                frames, full);
  } else {
    ComposeCardFold(*FFrameImage, *FLeavingImage, *FArrivingImage, TFlapRect{0, 0, Width(), half, Height() - half},
                    n, frames, bounce, false);
  }
  BitBlt(Surface(), 0, 0, Width(), Height(), *FFrameImage, 0, 0);
  SurfaceChanged();
  // The fold is complete: the arriving text is the leaving text of the next.
  if (n == frames + bounce) {
    FLeavingImage->Canvas().Draw(0, 0, *FArrivingImage);
    FoldCompleted();
  }
}

// --- The character board

TCustomFlipLabel::TCellState& TCustomFlipLabel::Cells() {
  if (!FCells) FCells = std::make_unique<TCellState>();
  return *FCells;
}

TCustomFlipLabel::TCellState& TCustomFlipLabel::CellMetrics() {
  TCellState& cs = Cells();
  const TFont& font = Font();
  const std::string fontKey =
      font.Name() + '\n' + std::to_string(font.Height()) + '\n' + std::to_string(font.Style());
  if (fontKey != cs.FontKey) {
    TCanvas& canvas = cs.Background.Canvas();
    canvas.Font().Assign(font);
    cs.Advance = 1;
    for (const char* c = kCellMeasure; *c; ++c)
      cs.Advance = std::max(cs.Advance, canvas.TextWidth(std::string(1, *c)));
    cs.LineHeight = std::max(1, canvas.TextHeight("0"));
    cs.FontKey = fontKey;
  }
  return cs;
}

int TCustomFlipLabel::BoardColumns() {
  const TCellState& cs = CellMetrics();
  return BoardGeometry(Width(), Height(), cs.Advance, cs.LineHeight, 1, FCenter, FLayout).Columns;
}

int TCustomFlipLabel::BoardWidthFor(int columns) {
  const TCellState& cs = CellMetrics();
  const TBoardGeometry g = BoardGeometry(Width(), Height(), cs.Advance, cs.LineHeight, 1, FCenter, FLayout);
  columns = std::max(columns, 1);
  return columns * (g.CellWidth + g.Gap) - g.Gap;
}

TCellPlan TCustomFlipLabel::PlanFold(const std::string& from, const std::string& to, TBoardGeometry& geometry) {
  TCellState& cs = CellMetrics();
  const std::vector<TCellRow> fromRows = SplitCells(from, FShowAccelChar);
  const std::vector<TCellRow> toRows = SplitCells(to, FShowAccelChar);
  // A board of several rows centres them as one block.
  const int rows = std::max(PlanRows(fromRows, toRows), FRows);
  geometry = BoardGeometry(Width(), Height(), cs.Advance, cs.LineHeight, rows, FCenter && FRows <= 1,
                           FCenter && FRows > 1 ? tlCenter : FLayout);
  TCellTiming timing;
  timing.Frames = FoldFrames(FFrames);
  timing.Stagger = FStagger;
  timing.Cycle = FCycle;
  timing.CycleLimit = FCycleLimit;
  timing.Budget = FLineTime > 0 && FInterval > 0 ? FLineTime / FInterval : 0;
  timing.Bounce = BounceSteps();
  timing.Together = FLand == ldTogether;
  // The rebound comes out of the line's time too.
  if (timing.Budget > 0) timing.Budget = std::max(timing.Budget - timing.Bounce, 1);
  return PlanCells(fromRows, toRows, geometry.Columns, FAlignment, timing, rows);
}

int TCustomFlipLabel::FoldStepsBetween(const std::string& from, const std::string& to) {
  if (FFlaps == fmLine) return LineFoldSteps();
  TBoardGeometry geometry;
  return PlanFold(from, to, geometry).Steps;
}

const TCellPlan& TCustomFlipLabel::CellPlan() {
  TCellState& cs = Cells();
  const std::string to = GetDisplayText();
  // Everything the plan is made from; the face's measures stand for the font.
  std::string key = FFoldFrom + '\0' + to + '\0' + Font().Name() + '\0';
  for (int v : {Width(), Height(), Font().Height(), static_cast<int>(Font().Style()), static_cast<int>(FAlignment),
                static_cast<int>(FLayout), FCenter ? 1 : 0, FShowAccelChar ? 1 : 0, FFrames, FStagger, FCycle ? 1 : 0,
                FCycleLimit, FLineTime, FInterval, FBounce ? 1 : 0, static_cast<int>(FLand), FRows})
    key += std::to_string(v) + ',';
  if (key == cs.PlanKey) return cs.Plan;
  cs.Plan = PlanFold(FFoldFrom, to, cs.Geometry);
  cs.PlanKey = std::move(key);
  return cs.Plan;
}

const TBoardGeometry& TCustomFlipLabel::CellGeometry() {
  CellPlan();
  return Cells().Geometry;
}

void TCustomFlipLabel::PaintCells() {
  const TCellPlan& plan = CellPlan();
  TCellState& cs = Cells();
  const int w = Width();
  const int h = Height();
  TBitmap& back = cs.Background;
  if (back.Width() != w || back.Height() != h) back.SetSize(w, h);
  TCanvas& canvas = back.Canvas();
  // Transparent: what the board showed before stays behind the cells.
  if (!Transparent()) {
    canvas.Brush().SetColor(Color());
    canvas.Brush().SetStyle(bsSolid);
    canvas.FillRect(Rect(0, 0, w, h));
  }
  if (FPicture->Width() > 0) {
    if (FStretch)
      StretchBlt(back, 0, 0, w, h, *FPicture, 0, 0, FPicture->Width(), FPicture->Height());
    else
      BitBlt(back, 0, 0, w, h, *FPicture, 0, 0);
  }
  DrawBoard(*FLeavingImage, FFoldDone ? plan.Arriving : plan.Leaving);
  DrawBoard(*FArrivingImage, plan.Arriving);
  // While a timed fold runs, its ticks put the frames on the surface.
  if (!FFlipTimer->Enabled()) DrawFrame(FCurrentFrame, true);
}

void TCustomFlipLabel::DrawBoard(TBitmap& target, const std::vector<TCellRow>& grid) {
  const TBitmap& back = Cells().Background;
  BitBlt(target, 0, 0, back.Width(), back.Height(), back, 0, 0);
  const TBoardGeometry& g = Cells().Geometry;
  for (int r = 0; r < static_cast<int>(grid.size()); ++r)
    for (int c = 0; c < static_cast<int>(grid[static_cast<size_t>(r)].size()); ++c)
      DrawCell(target, g.Cell(r, c), grid[static_cast<size_t>(r)][static_cast<size_t>(c)]);
}

std::vector<TColor> TCustomFlipLabel::PaintColors() const {
  const TColor back = ColorToRGB(Color());
  std::vector<TColor> colors = {back, ColorToRGB(Font().Color()), ColorToRGB(FHingeColor)};
  if (FFlaps == fmCharacters)
    for (int shade : {kUpperShade, kLowerShade})
      colors.push_back(RGBColor(Lighter(GetRValue(back), shade), Lighter(GetGValue(back), shade),
                                Lighter(GetBValue(back), shade)));
  return colors;
}

std::vector<TBitmap> TCustomFlipLabel::PaintPictures() const {
  std::vector<TBitmap> pictures;
  const int w = Width(), h = Height();
  if (FPicture->Width() <= 0 || FPicture->Height() <= 0 || w <= 0 || h <= 0) return pictures;
  const int pw = FStretch ? w : std::min(w, FPicture->Width());
  const int ph = FStretch ? h : std::min(h, FPicture->Height());
  TBitmap drawn(pw, ph, pf32bit);
  if (FStretch)
    StretchBlt(drawn, 0, 0, pw, ph, *FPicture, 0, 0, FPicture->Width(), FPicture->Height());
  else
    BitBlt(drawn, 0, 0, pw, ph, *FPicture, 0, 0);
  pictures.push_back(drawn);
  if (FFlaps == fmCharacters)
    for (int shade : {kUpperShade, kLowerShade}) {
      pictures.push_back(drawn);
      Lighten(pictures.back(), 0, 0, pw, ph, shade);
    }
  return pictures;
}

void TCustomFlipLabel::DrawCell(TBitmap& target, const TRect& cell, const std::string& face) {
  const int cw = cell.Right - cell.Left;
  const int ch = cell.Bottom - cell.Top;
  const int half = ch / 2;
  // The board behind the cell, the flap's two shaded halves, its character,
  // its hinge. Nothing is drawn outside the cell: the gaps stay the board.
  BitBlt(target, cell.Left, cell.Top, cw, ch, Cells().Background, cell.Left, cell.Top);
  TColor tile = clNone;
  const bool isTile = TileColor(face, tile);
  if (FLook == lkCards) {
    DrawCard(target, cell, isTile ? tile : CardColorFor(FCardColor, Color()));
  } else if (isTile) {
    TCanvas& c = target.Canvas();
    c.Brush().SetColor(tile);
    c.Brush().SetStyle(bsSolid);
    c.FillRect(cell);
    c.Brush().SetStyle(bsClear);
  } else {
    Lighten(target, cell.Left, cell.Top, cell.Right, cell.Top + half, kUpperShade);
    Lighten(target, cell.Left, cell.Top + half, cell.Right, cell.Bottom, kLowerShade);
  }

  TCanvas& canvas = target.Canvas();
  if (!face.empty() && !isTile) {
    canvas.Font().Assign(Font());
    canvas.Brush().SetStyle(bsClear);
    const unsigned flags = DT_CENTER | DT_NOPREFIX | DT_SINGLELINE;
    TRect r = cell;
    r.Top = std::max(cell.Top, cell.Top + (ch - canvas.TextHeight(face)) / 2);
    if (!Enabled()) {
      // The embossed look of the line display: highlight one pixel right and
      // down, the shadow over it.
      TRect lit = r;
      OffsetRect(lit, 1, 1);
      IntersectRect(lit, lit, cell);
      canvas.Font().SetColor(clBtnHighlight);
      canvas.DrawText(face, lit, flags);
      canvas.Font().SetColor(clBtnShadow);
    }
    canvas.DrawText(face, r, flags);
  }
  if (FHingeSize > 0) {
    TRect band = Rect(cell.Left, cell.Top + half - FHingeSize / 2, cell.Right, cell.Top + half - FHingeSize / 2 + FHingeSize);
    if (IntersectRect(band, band, cell)) {
      canvas.Brush().SetColor(FHingeColor);
      canvas.Brush().SetStyle(bsSolid);
      canvas.FillRect(band);
      canvas.Brush().SetStyle(bsClear);
    }
  }
}

void TCustomFlipLabel::DrawCellFrame(int n) {
  const TCellPlan& plan = CellPlan();
  TCellState& cs = Cells();
  const int w = Width();
  const int h = Height();
  TBitmap& frame = *FFrameImage;
  // Cells that do not change, and those that have settled, are the new board.
  BitBlt(frame, 0, 0, w, h, *FArrivingImage, 0, 0);
  if (!FFoldDone) {
    for (const TCellMove& m : plan.Moves) {
      const TCellPlan::TFlipAt at = plan.FlipAt(m, n);
      const TRect cell = cs.Geometry.Cell(m.Row, m.Column);
      const int last = static_cast<int>(m.Faces.size()) - 1;
      // The old and the new character are on the two boards already; faces on
      // the way are drawn into their cell of a spare picture.
      const TBitmap* from = FLeavingImage.get();
      if (at.From != 0) {
        if (cs.FromFace.Width() != w || cs.FromFace.Height() != h) cs.FromFace.SetSize(w, h);
        DrawCell(cs.FromFace, cell, m.Faces[static_cast<size_t>(at.From)]);
        from = &cs.FromFace;
      }
      const TBitmap* to = FArrivingImage.get();
      if (at.To != last) {
        if (cs.ToFace.Width() != w || cs.ToFace.Height() != h) cs.ToFace.SetSize(w, h);
        DrawCell(cs.ToFace, cell, m.Faces[static_cast<size_t>(at.To)]);
        to = &cs.ToFace;
      }
      // Each cell folds exactly as the whole line does, hinged on its middle.
      const int half = (cell.Bottom - cell.Top) / 2;
      const TFlapRect flap{cell.Left, cell.Top, cell.Right - cell.Left, half, cell.Bottom - cell.Top - half};
      if (FLook == lkFlat && at.Step <= at.Frames)
        ComposeFold(frame, *from, *to, flap, at.Step, at.Frames, true);
      else
        ComposeCardFold(frame, *from, *to, flap, at.Step, at.Frames, plan.Bounce, FLook == lkCards);
    }
  }
  BitBlt(Surface(), 0, 0, w, h, frame, 0, 0);
  SurfaceChanged();
  if (n >= plan.Steps && !FFoldDone) {
    FLeavingImage->Canvas().Draw(0, 0, *FArrivingImage);
    FoldCompleted();
  }
}
