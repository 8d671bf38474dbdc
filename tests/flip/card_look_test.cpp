// The card look and the board's landing: shading by the flap's angle, the
// rebound, gaps, colour tiles, pages of rows and cells landing together.
// The face is pinned to DejaVu Sans Mono.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FlipTestKit.h"
#include "flip/CardFold.h"
#include "flip/CellBoard.h"
#include "flip/FoldGeometry.h"

namespace {

// This is the board colour that gaps, rounded corners and margins must show.
const TColor kBack = RGBColor(20, 30, 40);

void Fill(TBitmap& bm, TColor c) {
  bm.Canvas().Brush().SetColor(c);
  bm.Canvas().Brush().SetStyle(bsSolid);
  bm.Canvas().FillRect(Rect(0, 0, bm.Width(), bm.Height()));
}

// These are the BT.601 luma weights. They sum to 1, so a grey of 200 has luma 200.
double Luma(TColor c) { return 0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c); }

// The mean is taken over rows top to bottom - 1 across the full width. It is -1 when the range is
// empty.
double MeanLuma(const TBitmap& bm, int top, int bottom) {
  double sum = 0;
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < bm.Width(); ++x, ++n) sum += Luma(bm.GetPixelColor(x, y));
  return n ? sum / n : -1;
}

// The flap's own rows at `frame`: above the hinge in the first half, below it
// in the second.
void FlapRows(int frame, int frames, int half, int& top, int& bottom) {
  // Squeeze is the height the flap takes in this frame. A squeeze of 0 gives top == bottom, an
  // empty range.
  const TFoldStep s = FoldStep(frame, frames, half);
  if (s.Phase == fpSecondHalf) {
    top = half;
    bottom = half + s.Squeeze;
  } else {
    top = half - s.Squeeze;
    bottom = half;
  }
}

TEST(CardFold, FallingHalfDarkensTowardsEdgeOnAndIsWholeAgainOnLanding) {
  // Plain cards of one grey: whatever changes in the flap's rows is its shade.
  const int w = 16, h = 40, half = 20;
  // Several frame counts are tried, including the odd count 7, so the result does not depend on
  // where the midpoint falls.
  for (int frames : {7, 10, 14}) {
    SCOPED_TRACE("frames " + std::to_string(frames));
    TBitmap leaving(w, h), arriving(w, h), target(w, h);
    Fill(leaving, RGBColor(200, 200, 200));
    Fill(arriving, RGBColor(200, 200, 200));
    const TFlapRect flap{0, 0, w, half, h - half};
    std::vector<double> face, back;
    // The bounce is 0, so frame == frames is the landed frame.
    for (int f = 0; f <= frames; ++f) {
      ComposeCardFold(target, leaving, arriving, flap, f, frames, 0, true);
      int top, bottom;
      FlapRows(f, frames, half, top, bottom);
      if (top == bottom) continue;  // edge-on: no flap to see
      (FoldStep(f, frames, half).Phase == fpSecondHalf ? back : face).push_back(MeanLuma(target, top, bottom));
    }
    // Each half needs at least three samples for the ordering checks to mean anything.
    ASSERT_GE(face.size(), 3u);
    ASSERT_GE(back.size(), 3u);
    // The first face frame is unshaded, so its mean luma is the grey's own 200.
    EXPECT_DOUBLE_EQ(face.front(), 200 * 0.299 + 200 * 0.587 + 200 * 0.114);
    for (size_t i = 1; i < face.size(); ++i) EXPECT_LE(face[i], face[i - 1]) << "face step " << i;
    for (size_t i = 1; i < back.size(); ++i) EXPECT_GE(back[i], back[i - 1]) << "back step " << i;
    // Near edge-on the face must drop below three quarters of 200, that is below 150.
    EXPECT_LT(face.back(), face.front() * 0.75) << "the face near edge-on is not dark";
    EXPECT_DOUBLE_EQ(back.back(), face.front()) << "the landed flap is shaded";
    // The back turns away from the light: darker than the face near edge-on.
    EXPECT_LT(back.front(), face.back());
  }
}

// With or without the rebound, frame 0 must equal the leaving picture and frame Frames + Bounce
// must equal the arriving one.
TEST(CardFold, ShadowFallsOnTheHalfBeneathAndEndsMatchThePictures) {
  const int w = 12, h = 30, half = 15;
  TBitmap leaving(w, h), arriving(w, h), target(w, h);
  Fill(leaving, RGBColor(180, 180, 180));
  Fill(arriving, RGBColor(90, 160, 60));
  const TFlapRect flap{0, 0, w, half, h - half};
  struct Case {
    int Frames, Bounce;
  };
  for (const Case c : {Case{10, 0}, Case{10, kBounceSteps}, Case{7, kBounceSteps}}) {
    SCOPED_TRACE("frames " + std::to_string(c.Frames) + " bounce " + std::to_string(c.Bounce));
    ComposeCardFold(target, leaving, arriving, flap, 0, c.Frames, c.Bounce, true);
    EXPECT_EQ(PixelDiff(target, leaving), "");
    ComposeCardFold(target, leaving, arriving, flap, c.Frames + c.Bounce, c.Frames, c.Bounce, true);
    EXPECT_EQ(PixelDiff(target, arriving), "");
    // Coming down, the flap shadows the old lower half just below its edge.
    const int f = c.Frames * 2 / 3;
    // Row half + Squeeze is the first row below the flap's lower edge.
    const int edge = half + FoldStep(f, c.Frames, half).Squeeze;
    // The edge must stay above the bottom row so that the unshaded bottom row can be checked
    // separately.
    ASSERT_LT(edge, h - 1);
    ComposeCardFold(target, leaving, arriving, flap, f, c.Frames, c.Bounce, true);
    EXPECT_LT(Luma(target.GetPixelColor(3, edge)), Luma(leaving.GetPixelColor(3, edge)));
    EXPECT_EQ(target.GetPixelColor(3, h - 1), leaving.GetPixelColor(3, h - 1));
  }
}

// The leaving picture is red and the arriving one blue, so red rows left at the bottom show how
// far the landed flap has lifted.
TEST(CardFold, BounceLiftsTheLandedFlapAndSettles) {
  const int w = 8, h = 64, half = 32;
  TBitmap leaving(w, h), arriving(w, h), target(w, h);
  Fill(leaving, RGBColor(250, 0, 0));
  Fill(arriving, RGBColor(0, 0, 250));
  const TFlapRect flap{0, 0, w, half, h - half};
  for (bool shaded : {false, true}) {
    SCOPED_TRACE(shaded ? "cards" : "flat");
    std::vector<int> uncovered;  // rows of the old half showing at the bottom
    // The loop runs from frame 10, already landed, to the end of the rebound, in both the shaded
    // and the flat look.
    for (int f = 10; f <= 10 + kBounceSteps; ++f) {
      ComposeCardFold(target, leaving, arriving, flap, f, 10, kBounceSteps, shaded);
      int rows = 0;
      // Rows are counted upward from the bottom while red is nonzero, stopping at the hinge row
      // half.
      for (int y = h - 1; y >= half && GetRValue(target.GetPixelColor(0, y)) > 0; --y) ++rows;
      uncovered.push_back(rows);
    }
    // Landed, lifted, lifted less, landed.
    EXPECT_EQ(uncovered.front(), 0);
    EXPECT_GT(uncovered[1], uncovered[2]);
    EXPECT_GT(uncovered[2], 0);
    EXPECT_EQ(uncovered.back(), 0);
  }
}

// The corners show the board behind the card, while the midpoints of the edges are the card. A
// card colour of clNone is derived from the board, and any given colour is returned unchanged.
TEST(CardFold, RoundedCornersLeaveTheBoardAndCardColourFollowsTheBackground) {
  TBitmap bm(40, 40);
  Fill(bm, kBack);
  DrawCard(bm, Rect(0, 0, 40, 40), clWhite);
  EXPECT_EQ(bm.GetPixelColor(0, 0), kBack);
  EXPECT_EQ(bm.GetPixelColor(39, 39), kBack);
  EXPECT_EQ(bm.GetPixelColor(20, 0), clWhite);
  EXPECT_EQ(bm.GetPixelColor(0, 20), clWhite);
  // A shade of the board: lighter on a dark one, darker on a light one.
  EXPECT_GT(Luma(CardColorFor(clNone, kBack)), Luma(kBack));
  EXPECT_LT(Luma(CardColorFor(clNone, RGBColor(230, 230, 230))), 230);
  EXPECT_EQ(CardColorFor(RGBColor(1, 2, 3), kBack), RGBColor(1, 2, 3));
}

// Both pictures are the same colour, so every other colour seen in column 0 across all 14 frames
// and the rebound is a shade.
TEST(CardFold, FewShadesPerFlap) {
  // A fold adds each colour of its pictures in at most a handful of shades.
  const int w = 10, h = 40, half = 20;
  TBitmap leaving(w, h), arriving(w, h), target(w, h);
  Fill(leaving, RGBColor(200, 100, 50));
  Fill(arriving, RGBColor(200, 100, 50));
  std::vector<TColor> seen;
  for (int f = 0; f <= 14 + kBounceSteps; ++f) {
    ComposeCardFold(target, leaving, arriving, TFlapRect{0, 0, w, half, h - half}, f, 14, kBounceSteps, true);
    for (int y = 0; y < h; ++y) {
      const TColor c = target.GetPixelColor(0, y);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  }
  EXPECT_LE(seen.size(), 4u);  // the colour and its three shades
}

// --- Tiles and pages

TEST(CellText, TilesAndBraces) {
  struct Case {
    const char* Text;
    std::vector<std::string> Cells;
  };
  // Colour names match in any case and hex digits are upper-cased. A doubled brace gives one
  // literal brace. Unknown names, five-digit hex and a trailing brace all fall back to one cell
  // per character.
  const Case cases[] = {
      {"{red}", {"{#E02A2A}"}},
      {"a{#00ff00}b", {"a", "{#00FF00}", "b"}},
      {"{GREEN}{Blue}", {"{#2EA84A}", "{#2870D8}"}},
      {"{{red}", {"{", "r", "e", "d", "}"}},
      {"{pink}", {"{", "p", "i", "n", "k", "}"}},
      {"{#12345}", {"{", "#", "1", "2", "3", "4", "5", "}"}},
      {"x{", {"x", "{"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Text with no newline gives exactly one row.
    const std::vector<TCellRow> rows = SplitCells(c.Text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.Cells);
  }
  // TileColor reads only a complete "{#RRGGBB}" cell. It returns false for a lone brace and for a
  // plain character.
  TColor color;
  EXPECT_TRUE(TileColor("{#102030}", color));
  EXPECT_EQ(color, RGBColor(0x10, 0x20, 0x30));
  EXPECT_FALSE(TileColor("{", color));
  EXPECT_FALSE(TileColor("r", color));
}

TEST(CellText, PagesOfRows) {
  struct Case {
    std::vector<std::string> Lines;
    int Rows;
    std::vector<std::string> Pages;
  };
  // A blank line ends the current page early. Blank lines at the start, or right after a full
  // page, never produce an empty page.
  const Case cases[] = {
      {{"A", "B", "C", "D"}, 1, {"A", "B", "C", "D"}},
      {{"A", "B", "C", "D"}, 3, {"A\nB\nC", "D"}},
      {{"A", "", "B", "C", "D", "E"}, 3, {"A", "B\nC\nD", "E"}},
      {{"A", "B", "C", "", "D"}, 3, {"A\nB\nC", "D"}},  // a blank line between full pages
      {{"", "", "A"}, 2, {"A"}},
      {{}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rows) + " rows, " + std::to_string(c.Lines.size()) + " lines");
    EXPECT_EQ(BoardPages(c.Lines, c.Rows), c.Pages);
  }
  const std::vector<std::string> lines = {"A", "", "B", "C", "D", "E"};
  const int want[] = {0, 0, 1, 1, 1, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PageOfLine(lines, 3, i), want[i]) << "line " << i;
}

// --- Landing together

// The step on which move m shows its last face for good.
int LandingStep(const TCellPlan& plan, const TCellMove& m) {
  // The result is the first step where the move has reached its last face and its flip has run all
  // its frames, or -1 if that never happens.
  for (int s = 0; s <= plan.Steps; ++s) {
    const TCellPlan::TFlipAt at = plan.FlipAt(m, s);
    if (at.To == static_cast<int>(m.Faces.size()) - 1 && at.Step >= at.Frames) return s;
  }
  return -1;
}

// With Together set, every move must land exactly on plan.Steps. A nonzero Budget also caps Steps.
TEST(CellPlanTogether, EveryChangingCellLandsOnOneStep) {
  struct Case {
    const char* Name;
    int Stagger;
    bool Cycle;
    int Budget;
  };
  const Case cases[] = {{"stagger", 3, false, 0}, {"cycle", 0, true, 0}, {"both", 2, true, 0}, {"fitted", 4, true, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellTiming t;
    t.Frames = 6;
    t.Stagger = c.Stagger;
    t.Cycle = c.Cycle;
    t.CycleLimit = 5;
    t.Budget = c.Budget;
    t.Together = true;
    // Five of the eight cells differ between these texts: A/C, 1/4, 7/9, Z/A and Z/Y.
    const TCellPlan plan = PlanCells(SplitCells("A1 B7 ZZ"), SplitCells("C4 B9 AY"), 8, taLeftJustify, t);
    ASSERT_GE(plan.Moves.size(), 4u);
    std::vector<int> landings, starts;
    for (const TCellMove& m : plan.Moves) {
      landings.push_back(LandingStep(plan, m));
      starts.push_back(m.Start);
    }
    EXPECT_EQ(std::count(landings.begin(), landings.end(), landings.front()), static_cast<long>(landings.size()));
    EXPECT_EQ(landings.front(), plan.Steps);
    if (c.Budget) {
      EXPECT_LE(plan.Steps, c.Budget);
    }
    // ... having started apart, and passing every face on the way in order.
    EXPECT_NE(*std::min_element(starts.begin(), starts.end()), *std::max_element(starts.begin(), starts.end()))
        << (c.Stagger ? "stagger" : "cycle") << " gives no different starts";
    // For every move, the face index never goes back, and it ends on the last face.
    for (const TCellMove& m : plan.Moves) {
      int last = 0;
      for (int s = 0; s <= plan.Steps; ++s) {
        const int to = plan.FlipAt(m, s).To;
        EXPECT_GE(to, last);
        last = to;
      }
      EXPECT_EQ(last, static_cast<int>(m.Faces.size()) - 1);
    }
  }
}

// Without Together, a stagger of 2 and 5 frames make the first cell land at step 5 and the second
// at 7. A bounce adds kBounceSteps to the total.
TEST(CellPlanTogether, ApartKeepsEachCellsOwnTimeAndBounceAddsToTheEnd) {
  TCellTiming t;
  t.Frames = 5;
  t.Stagger = 2;
  const TCellPlan apart = PlanCells(SplitCells("AB"), SplitCells("CD"), 2, taLeftJustify, t);
  ASSERT_EQ(apart.Moves.size(), 2u);
  EXPECT_EQ(LandingStep(apart, apart.Moves[0]), 5);
  EXPECT_EQ(LandingStep(apart, apart.Moves[1]), 7);
  t.Bounce = kBounceSteps;
  const TCellPlan bouncing = PlanCells(SplitCells("AB"), SplitCells("CD"), 2, taLeftJustify, t);
  EXPECT_EQ(bouncing.Steps, apart.Steps + kBounceSteps);
  // Step counts past Frames during the rebound, and at a far step it stops at 5 + kBounceSteps.
  EXPECT_EQ(bouncing.FlipAt(bouncing.Moves[0], 6).Step, 6);  // rebounding after frame 5
  EXPECT_EQ(bouncing.FlipAt(bouncing.Moves[0], 40).Step, 5 + kBounceSteps);
}

// --- The display in the card look

void SetUpBoard(TFlipLabel& l, int width, int height) {
  // Auto animation is off so that the tests drive each frame through SetCurrentFrame.
  l.SetAutoAnimate(false);
  l.SetBounds(0, 0, width, height);
  l.Font().SetName("DejaVu Sans Mono");
  l.Font().SetHeight(-24);
  l.Font().SetColor(clWhite);
  l.SetColor(kBack);
  l.SetHingeColor(clBlack);
  l.SetHingeSize(1);
  l.SetCenter(true);
  l.SetAlignment(taCenter);
  l.SetFrames(8);
  l.SetFlaps(fmCharacters);
  l.SetLook(lkCards);
}

void Settle(TFlipLabel& l, THeadlessLoop& loop, const std::string& text) {
  // The loop runs, the frame jumps to the last fold step and the label is repainted, so the board
  // shows the text at rest before a fold starts.
  l.SetCaption(text);
  loop.AdvanceTime(0);
  l.SetCurrentFrame(l.FoldSteps());
  l.Invalidate();
  loop.AdvanceTime(0);
}

std::vector<TBitmap> FoldTo(TFlipLabel& l, THeadlessLoop& loop, const std::string& text) {
  l.SetCaption(text);
  std::vector<TBitmap> frames;
  const int steps = l.FoldSteps();
  // One surface is captured per step, from 0 to FoldSteps inclusive, so the rebound frames are
  // included.
  for (int f = 0; f <= steps; ++f) {
    l.SetCurrentFrame(f);
    loop.AdvanceTime(0);
    frames.push_back(l.Surface());
  }
  return frames;
}

bool SameCell(const TBitmap& a, const TBitmap& b, const TRect& r) {
  // Right and Bottom are excluded from the comparison.
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (a.GetPixelColor(x, y) != b.GetPixelColor(x, y)) return false;
  return true;
}

struct CardBoard : ::testing::Test {
  // Scope is declared before Label, so it is built first and destroyed after it.
  LoopScope Scope;
  TProbeLabel Label;
  void SetUp() override { SetUpBoard(Label, 300, 120); }
};

// With the rebound on, the columns between neighbouring cells in row 0 must show the board colour
// in every captured frame.
TEST_F(CardBoard, GapsShowTheBackgroundInEveryFrame) {
  Label.SetBounce(true);
  Settle(Label, Scope.Loop, "AB12");
  const std::vector<TBitmap> frames = FoldTo(Label, Scope.Loop, "CD34");
  const TBoardGeometry g = Label.CellGeometry();
  ASSERT_GE(g.Gap, 1);
  ASSERT_GT(frames.size(), 10u);
  for (size_t f = 0; f < frames.size(); ++f)
    for (int c = 0; c + 1 < g.Columns; ++c) {
      const TRect left = g.Cell(0, c);
      for (int x = left.Right; x < left.Right + g.Gap; ++x)
        for (int y = left.Top; y < left.Bottom; ++y)
          ASSERT_EQ(frames[f].GetPixelColor(x, y), kBack) << "frame " << f << " gap after column " << c << " at " << x
                                                          << "," << y;
    }
}

// Only 09:20 changes to 09:25, so the plan must hold one move, in row 1, and every other cell must
// match the settled board in every frame.
TEST_F(CardBoard, OnlyChangedCellsFoldBetweenPages) {
  Label.SetRows(3);
  Settle(Label, Scope.Loop, "LEEDS  09:15\nYORK   09:20\nHULL   09:41");
  const TBitmap before = Label.Surface();
  const std::vector<TBitmap> frames = FoldTo(Label, Scope.Loop, "LEEDS  09:15\nYORK   09:25\nHULL   09:41");
  const TCellPlan& plan = Label.CellPlan();
  ASSERT_EQ(plan.Moves.size(), 1u);
  EXPECT_EQ(plan.Moves[0].Row, 1);
  EXPECT_EQ(plan.Rows, 3);
  const TBoardGeometry& g = Label.CellGeometry();
  const TRect moving = g.Cell(plan.Moves[0].Row, plan.Moves[0].Column);
  bool moved = false;
  for (size_t f = 0; f < frames.size(); ++f)
    for (int r = 0; r < g.Rows; ++r)
      for (int c = 0; c < g.Columns; ++c) {
        const TRect cell = g.Cell(r, c);
        const bool same = SameCell(frames[f], before, cell);
        // The moving cell is recognised by its position. It only needs to differ from the start in
        // some frame.
        if (cell.Left == moving.Left && cell.Top == moving.Top)
          moved |= !same;
        else
          ASSERT_TRUE(same) << "frame " << f << " cell " << r << "," << c << " moved";
      }
  EXPECT_TRUE(moved);
  // A page of fewer lines keeps the board's three rows where they were.
  FoldTo(Label, Scope.Loop, "END");
  EXPECT_EQ(Label.CellGeometry().Top, g.Top);
  EXPECT_EQ(Label.CellPlan().Rows, 3);
}

TEST_F(CardBoard, LandTogetherLandsEveryChangingCellOnOneFrame) {
  Label.SetStagger(2);
  Label.SetLand(ldTogether);
  Settle(Label, Scope.Loop, "ABCD");
  const std::vector<TBitmap> frames = FoldTo(Label, Scope.Loop, "WXYZ");
  const TBoardGeometry& g = Label.CellGeometry();
  const TBitmap& last = frames.back();
  // For each cell, the first frame from which it shows its final picture.
  std::vector<size_t> settled;
  for (const TCellMove& m : Label.CellPlan().Moves) {
    const TRect cell = g.Cell(m.Row, m.Column);
    // The scan walks back from the last frame while the previous frame already shows the final
    // picture.
    size_t from = frames.size() - 1;
    while (from > 0 && SameCell(frames[from - 1], last, cell)) --from;
    settled.push_back(from);
  }
  ASSERT_EQ(settled.size(), 4u);
  // The slowest flips may look landed one step early (their squeeze rounds to
  // the whole half); apart, they would land six steps apart.
  const auto [earliest, latest] = std::minmax_element(settled.begin(), settled.end());
  EXPECT_LE(*latest - *earliest, 1u) << *earliest << " " << *latest;
  EXPECT_EQ(*latest, frames.size() - 1);
  // Started apart: the first cell moves before the last does.
  const TRect first = g.Cell(0, Label.CellPlan().Moves[0].Column);
  const TRect fourth = g.Cell(0, Label.CellPlan().Moves[3].Column);
  EXPECT_FALSE(SameCell(frames[2], frames[0], first));
  EXPECT_TRUE(SameCell(frames[2], frames[0], fourth));
}

TEST_F(CardBoard, TilesFillTheirCell) {
  for (TLook look : {lkFlat, lkCards}) {
    SCOPED_TRACE(look == lkCards ? "cards" : "flat");
    Label.SetLook(look);
    // {violet} is one of the named colours, so this caption makes two tiles after the letter A.
    Settle(Label, Scope.Loop, "A{#E0A010}{violet}");
    const TBoardGeometry& g = Label.CellGeometry();
    const std::vector<TCellRow>& row = Label.CellPlan().Arriving;
    int tiles = 0;
    for (int c = 0; c < g.Columns; ++c) {
      TColor want;
      if (!TileColor(row[0][static_cast<size_t>(c)], want)) continue;
      ++tiles;
      const TRect cell = g.Cell(0, c);
      const int hinge = cell.Top + (cell.Bottom - cell.Top) / 2;
      // In the card look, rows within the corner radius at the top and bottom of the cell are
      // skipped, as is the hinge row.
      const int corner = look == lkCards ? CardRadius(g.CellWidth, g.CellHeight) : 0;
      int off = 0;
      for (int y = cell.Top + corner; y < cell.Bottom - corner; ++y)
        for (int x = cell.Left; x < cell.Right; ++x)
          if (y != hinge && Label.Surface().GetPixelColor(x, y) != want) ++off;
      EXPECT_EQ(off, 0) << "tile in column " << c;
    }
    EXPECT_EQ(tiles, 2);
  }
}

// With a rebound of kBounceSteps, 10 frames give 10 + kBounceSteps + 1 captures, and the last must
// equal the arriving picture. The board colour must show in the left margin and just above and
// below the line's card.
TEST(CardLine, TheMarginStaysAndTheFoldEndsOnThePictures) {
  LoopScope scope;
  TProbeLabel l;
  l.SetAutoAnimate(false);
  l.SetBounds(0, 0, 200, 60);
  l.Font().SetName("DejaVu Sans Mono");
  l.Font().SetHeight(-30);
  l.Font().SetColor(clWhite);
  l.SetColor(kBack);
  l.SetFrames(10);
  l.SetLook(lkCards);
  l.SetBounce(true);
  Settle(l, scope.Loop, "ONE");
  const std::vector<TBitmap> frames = FoldTo(l, scope.Loop, "TWO");
  ASSERT_EQ(frames.size(), static_cast<size_t>(10 + kBounceSteps + 1));
  EXPECT_EQ(PixelDiff(frames.back(), l.Arriving()), "");
  const TRect card = l.LineCard();
  for (const TBitmap& f : frames) {
    EXPECT_EQ(f.GetPixelColor(0, 30), kBack);
    EXPECT_EQ(f.GetPixelColor(100, card.Top - 1), kBack);
    EXPECT_EQ(f.GetPixelColor(100, card.Bottom), kBack);
  }
  // At rest before the fold, the card inside its top edge has the colour derived from the board.
  EXPECT_EQ(frames[0].GetPixelColor(100, card.Top + 2), CardColorFor(clNone, kBack));
}

}  // namespace
