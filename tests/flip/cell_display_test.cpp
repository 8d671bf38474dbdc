// The display as a character board (Flaps = fmCharacters): only changed cells
// move, each with the line fold's geometry; the gaps show the board; drum
// faces and timed folds. The face is pinned to DejaVu Sans Mono.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FlipTestKit.h"
#include "flip/FoldCompose.h"

namespace {

const TColor kBack = RGBColor(40, 40, 40);
const TColor kHinge = RGBColor(0, 0, 0);

void SetUpBoard(TFlipLabel& l, int width, int height) {
  l.SetAutoAnimate(false);
  l.SetBounds(0, 0, width, height);
  l.Font().SetName("DejaVu Sans Mono");
  l.Font().SetHeight(-32);
  l.Font().SetColor(clWhite);
  l.SetColor(kBack);
  l.SetHingeColor(kHinge);
  l.SetHingeSize(1);
  l.SetCenter(true);
  l.SetAlignment(taCenter);
  l.SetFrames(10);
  l.SetFlaps(fmCharacters);
}

// Shows `text` settled (its fold run to the end).
void Settle(TFlipLabel& l, THeadlessLoop& loop, const std::string& text) {
  l.SetCaption(text);
  loop.AdvanceTime(0);
  l.SetCurrentFrame(l.FoldSteps());
  l.Invalidate();
  loop.AdvanceTime(0);
}

// Every frame of the fold to `text`, chosen directly as the renderer does (a
// paint before the first step would find the last step chosen and end the
// fold at once, as on the line display).
std::vector<TBitmap> FoldTo(TFlipLabel& l, THeadlessLoop& loop, const std::string& text) {
  l.SetCaption(text);
  std::vector<TBitmap> frames;
  const int steps = l.FoldSteps();
  for (int f = 0; f <= steps; ++f) {
    l.SetCurrentFrame(f);
    loop.AdvanceTime(0);
    frames.push_back(l.Surface());
  }
  return frames;
}

bool Inside(const TRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

// First pixel outside `keep` where a and b differ, or "".
std::string DiffOutside(const TBitmap& a, const TBitmap& b, const TRect& keep) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!Inside(keep, x, y) && a.GetPixelColor(x, y) != b.GetPixelColor(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

std::string CellPixels(const TBitmap& bm, const TRect& r) {
  std::string s;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) s += std::to_string(bm.GetPixelColor(x, y)) + ",";
  return s;
}

struct CellDisplay : ::testing::Test {
  LoopScope Scope;
  TProbeLabel Label;
  void SetUp() override { SetUpBoard(Label, 320, 60); }
};

// A scoreboard whose one digit changes: only that digit's cell moves, it shows
// a fold (several different pictures), and between the cells the board's
// background shows in every frame.
TEST_F(CellDisplay, OnlyTheChangedDigitFoldsAndTheGapsShowTheBoard) {
  Settle(Label, Scope.Loop, "HOME 1:0 AWAY");
  const TBitmap before = Label.Surface();
  const std::vector<TBitmap> frames = FoldTo(Label, Scope.Loop, "HOME 2:0 AWAY");
  const TBitmap& settled = Label.ArrivingImage();

  const TCellPlan& plan = Label.CellPlan();
  ASSERT_EQ(plan.Moves.size(), 1u);
  const TBoardGeometry& g = Label.CellGeometry();
  const TRect digit = g.Cell(plan.Moves[0].Row, plan.Moves[0].Column);
  ASSERT_EQ(frames.size(), 11u);  // no stagger, no cycle: one flip of Frames steps

  EXPECT_EQ(PixelDiff(frames.front(), before), "");
  EXPECT_EQ(PixelDiff(frames.back(), settled), "");
  std::set<std::string> pictures;
  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    EXPECT_EQ(DiffOutside(frames[f], settled, digit), "");
    pictures.insert(CellPixels(frames[f], digit));
    // Everything outside the cells is the board's colour.
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 320; ++x) {
        bool inCell = false;
        for (int c = 0; c < g.Columns && !inCell; ++c) inCell = Inside(g.Cell(0, c), x, y);
        if (!inCell) {
          ASSERT_EQ(frames[f].GetPixelColor(x, y), kBack) << "at " << x << "," << y;
        }
      }
  }
  EXPECT_GE(pictures.size(), 8u) << "the cell shows a fold, not a jump";
  EXPECT_GE(g.Columns, 13);
  EXPECT_GE(g.Gap, 1);
}

// A blank cell: its upper half a little lighter than its lower half, both
// lighter than the board, and the hinge across its middle.
TEST_F(CellDisplay, AFlapIsShadedAndHinged) {
  Settle(Label, Scope.Loop, "");
  const TBitmap& board = Label.Surface();
  const TRect cell = Label.CellGeometry().Cell(0, 0);
  const int half = (cell.Bottom - cell.Top) / 2;
  const TColor upper = board.GetPixelColor(cell.Left, cell.Top);
  const TColor lower = board.GetPixelColor(cell.Left, cell.Bottom - 1);
  EXPECT_GT(GetRValue(upper), GetRValue(lower));
  EXPECT_GT(GetRValue(lower), GetRValue(kBack));
  EXPECT_EQ(board.GetPixelColor(cell.Right - 1, cell.Top + half), kHinge);
  EXPECT_EQ(board.GetPixelColor(cell.Right, cell.Top + half), kBack);  // the hinge stops at the cell
  for (int y = cell.Top; y < cell.Top + half; ++y) EXPECT_EQ(board.GetPixelColor(cell.Right - 1, y), upper);
}

// A cell folds exactly as the whole line does: the fold of a block inside a
// picture equals the line fold of a display of the block's size, step by step.
TEST(CellFoldGeometry, ABlockFoldsAsTheLineDoes) {
  LoopScope scope;
  constexpr int kLeft = 5, kTop = 7, kW = 4, kHalf = 10;
  for (int frames : {10, 7, 14}) {
    TBitmap leaving(20, 40), arriving(20, 40), target(20, 40), untouched(20, 40);
    TagRows(leaving, 1);
    TagRows(arriving, 2);
    TagRows(untouched, 3);
    TProbeLabel line;
    line.SetBounds(0, 0, kW, 2 * kHalf);
    line.ResizeBuffers();
    line.SetFrames(frames);
    BitBlt(line.Leaving(), 0, 0, kW, 2 * kHalf, leaving, kLeft, kTop);
    BitBlt(line.Arriving(), 0, 0, kW, 2 * kHalf, arriving, kLeft, kTop);
    for (int n = 0; n <= frames; ++n) {
      SCOPED_TRACE(testing::Message() << "frames " << frames << " step " << n);
      target.Assign(untouched);
      ComposeFold(target, leaving, arriving, TFlapRect{kLeft, kTop, kW, kHalf, kHalf}, n, frames, true);
      line.DrawFrame(n, true);
      TBitmap block(kW, 2 * kHalf);
      BitBlt(block, 0, 0, kW, 2 * kHalf, target, kLeft, kTop);
      ASSERT_EQ(PixelDiff(block, line.FrameImage()), "");
      // Nothing outside the block is touched.
      ASSERT_EQ(DiffOutside(target, untouched, Bounds(kLeft, kTop, kW, 2 * kHalf)), "");
      BitBlt(line.Leaving(), 0, 0, kW, 2 * kHalf, leaving, kLeft, kTop);
    }
  }
}

// With Cycle, a cell passes the digits between: at the end of each flip it
// shows exactly the board that has that digit settled.
TEST_F(CellDisplay, CycleShowsTheDigitsBetween) {
  Label.SetCycle(true);
  Label.SetCycleLimit(5);
  Settle(Label, Scope.Loop, "1");
  const std::vector<TBitmap> frames = FoldTo(Label, Scope.Loop, "4");
  ASSERT_EQ(frames.size(), 31u);  // 1 -> 2 -> 3 -> 4, ten steps each
  for (const auto& [step, digit] : {std::pair{10, "2"}, std::pair{20, "3"}}) {
    SCOPED_TRACE(digit);
    TProbeLabel other;
    SetUpBoard(other, 320, 60);
    Settle(other, Scope.Loop, digit);
    EXPECT_EQ(PixelDiff(frames[static_cast<size_t>(step)], other.Surface()), "");
  }
}

// The live display runs the same frames on its timer, for the whole length
// of a staggered change, and fires OnDone once after the last one.
TEST_F(CellDisplay, TimedFoldRunsEveryStepOfTheBoard) {
  TProbeLabel direct;
  SetUpBoard(direct, 320, 60);
  for (TFlipLabel* l : {static_cast<TFlipLabel*>(&Label), static_cast<TFlipLabel*>(&direct)}) {
    l->SetStagger(3);
    l->SetInterval(10);
    Settle(*l, Scope.Loop, "12:00");
  }
  const std::vector<TBitmap> want = FoldTo(direct, Scope.Loop, "13:10");
  ASSERT_EQ(want.size(), 14u);  // two cells, the second three steps later

  int done = 0;
  Label.OnDone = [&](void*) { ++done; };
  Label.SetAutoAnimate(true);
  Label.SetCaption("13:10");
  Scope.Loop.AdvanceTime(0);
  EXPECT_EQ(Label.FramesLeft(), 13);
  for (size_t f = 0; f < want.size(); ++f) {
    Scope.Loop.AdvanceTime(10);
    ASSERT_EQ(PixelDiff(Label.Surface(), want[f]), "") << "tick " << f + 1;
  }
  EXPECT_EQ(done, 0);
  Scope.Loop.AdvanceTime(10);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(Label.FlipTimer().Enabled());
  EXPECT_EQ(Label.LeavingText(), "13:10");
}

// The board's settings leave the line fold alone.
TEST(CellSettingsInLineMode, LineFoldIsUnchanged) {
  LoopScope scope;
  TProbeLabel plain, tuned;
  for (TProbeLabel* l : {&plain, &tuned}) {
    SetUpBoard(*l, 200, 50);
    l->SetFlaps(fmLine);
  }
  tuned.SetStagger(4);
  tuned.SetCycle(true);
  tuned.SetLineTime(300);
  Settle(plain, scope.Loop, "AB");
  Settle(tuned, scope.Loop, "AB");
  const std::vector<TBitmap> a = FoldTo(plain, scope.Loop, "CD"), b = FoldTo(tuned, scope.Loop, "CD");
  ASSERT_EQ(a.size(), 11u);
  ASSERT_EQ(b.size(), 11u);
  for (size_t f = 0; f < a.size(); ++f) ASSERT_EQ(PixelDiff(a[f], b[f]), "") << "frame " << f;
}

// Developer aid, skipped unless KLAPTOR_CELL_DIR names a folder: writes the
// frames of a board fold stacked into cells_strip.bmp for a person to look at.
TEST(CellFrames, WriteOneBoardFoldAsBitmap) {
  const char* dir = std::getenv("KLAPTOR_CELL_DIR");
  if (!dir || !*dir) GTEST_SKIP() << "set KLAPTOR_CELL_DIR to write the frames of a board fold";
  LoopScope scope;
  TFlipLabel l;
  SetUpBoard(l, 320, 60);
  l.SetStagger(2);
  l.SetCycle(true);
  Settle(l, scope.Loop, "HOME 1:0 AWAY");
  const std::vector<TBitmap> frames = FoldTo(l, scope.Loop, "HOME 3:0 AWAY");
  TBitmap strip(320, static_cast<int>(frames.size()) * 62);
  strip.Canvas().Brush().SetColor(clWhite);
  strip.Canvas().FillRect(Rect(0, 0, strip.Width(), strip.Height()));
  for (size_t i = 0; i < frames.size(); ++i) strip.Canvas().Draw(0, static_cast<int>(i) * 62, frames[i]);
  strip.SaveToFile(std::string(dir) + "/cells_strip.bmp");
}

}  // namespace
