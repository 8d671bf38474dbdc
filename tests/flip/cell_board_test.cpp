// The character board's arithmetic: cells of a caption, the drum, the grid and
// the timetable of a line change. Free of fonts and bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "flip/CellBoard.h"

namespace {

std::string Join(const std::vector<TCellRow>& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += " / ";
    for (size_t c = 0; c < rows[r].size(); ++c) out += (c ? "|" : "") + (rows[r][c].empty() ? "_" : rows[r][c]);
  }
  return out;
}

std::string Join(const std::vector<std::string>& faces) {
  std::string out;
  for (const std::string& f : faces) out += f.empty() ? "_" : f;
  return out;
}

TEST(SplitCellsTest, OneCellPerCharacter) {
  struct Case {
    const char* Caption;
    bool Accel;
    const char* Want;
  };
  const Case cases[] = {
      {"12:05", true, "1|2|:|0|5"},
      {"A B\tC", true, "A|_|B|_|C"},                   // spaces and tabs are blank flaps
      {"&Go", true, "G|o"},                            // the accelerator mark is not shown
      {"a&&b", true, "a|&|b"},                         // "&&" is one "&"
      {"a&&b", false, "a|&|&|b"},                      // without accelerators every "&" shows
      {"x&", true, "x"},                               // a mark with nothing after it
      {"A\r\nB\nC\rD", true, "A / B / C / D"},         // CR LF, LF and CR each start a row
      {"", true, ""},                                  // one empty row
      {"\xE2\x82\xAC" "5", true, "\xE2\x82\xAC|5"},     // a three-byte character is one cell
      {"e\xCC\x81t", true, "e\xCC\x81|t"},              // a combining accent stays with its letter
      {"\xFF" "A", true, "\xFF|A"},                     // a stray byte stands alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(Join(SplitCells(c.Caption, c.Accel)), c.Want);
  }
}

TEST(DrumTest, CharactersBetweenOnTheRing) {
  struct Case {
    const char *From, *To, *Want;
  };
  const Case cases[] = {
      {"1", "4", "23"},   {"8", "1", "90"}, {"9", "0", ""},  // digits wrap 9 -> 0
      {"A", "D", "BC"},   {"Y", "B", "ZA"}, {"a", "c", "b"},
      {"", "C", "AB"},    {"", "2", "01"},  {"", "A", ""},   // a blank flap starts at the ring's start
      {"C", "", ""},                                         // back to blank: directly
      {"A", "3", ""},     {"a", "C", ""},                    // across rings: directly
      {":", "5", ""},     {"\xC3\xA9", "f", ""},             // off the drum: directly
      {"7", "7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
    EXPECT_EQ(Join(DrumBetween(c.From, c.To)), c.Want);
  }
}

TEST(BoardGeometryTest, CellsFitTheDisplayWithGapsBetween) {
  for (int width : {1, 40, 640, 757}) {
    for (int rows : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " rows " << rows);
      const TBoardGeometry g = BoardGeometry(width, 90, 33, 40, rows, false, tlCenter);
      EXPECT_GE(g.Gap, 1);
      EXPECT_EQ(g.CellHeight % 2, 0);
      EXPECT_EQ(g.Rows, rows);
      const TRect first = g.Cell(0, 0), last = g.Cell(0, g.Columns - 1);
      if (width >= g.CellWidth) {
        // As many columns as fit, centred.
        EXPECT_GE(first.Left, 0);
        EXPECT_LE(last.Right, width);
        EXPECT_LT(width - (last.Right - first.Left), 2 * (g.CellWidth + g.Gap));
        EXPECT_LE(std::abs(first.Left - (width - last.Right)), 1);
      }
      if (g.Columns > 1) {
        EXPECT_EQ(g.Cell(0, 1).Left - first.Right, g.Gap);
      }
      if (rows > 1) {
        EXPECT_EQ(g.Cell(1, 0).Top - first.Bottom, g.Gap);
      }
    }
  }
  // Center puts the first row in the middle whatever the layout; otherwise
  // the layout places the block of rows.
  EXPECT_EQ(BoardGeometry(400, 100, 20, 40, 2, true, tlBottom).Top, (100 - 44) / 2);
  EXPECT_EQ(BoardGeometry(400, 100, 20, 40, 2, false, tlTop).Top, 0);
  const TBoardGeometry bottom = BoardGeometry(400, 100, 20, 40, 2, false, tlBottom);
  EXPECT_EQ(bottom.Top, 100 - (2 * 44 + bottom.Gap));
  // A face taller than the display: the cell is cut to the display.
  EXPECT_EQ(BoardGeometry(400, 31, 20, 80, 1, true, tlTop).CellHeight, 30);
}

TEST(PlanCellsTest, OnlyTheChangedCellMoves) {
  TCellTiming timing;
  timing.Frames = 14;
  const TCellPlan plan = PlanCells(SplitCells("HOME 1:0"), SplitCells("HOME 2:0"), 12, taCenter, timing);
  ASSERT_EQ(plan.Moves.size(), 1u);
  EXPECT_EQ(plan.Moves[0].Row, 0);
  EXPECT_EQ(plan.Moves[0].Column, 2 + 5);  // (12 - 8) / 2 columns of margin, then "HOME "
  EXPECT_EQ(Join(plan.Moves[0].Faces), "12");
  EXPECT_EQ(plan.Steps, 14);
  // Alignment places the text into the grid; a row wider than the grid is cut.
  EXPECT_EQ(Join(PlanCells(SplitCells("ab"), SplitCells("ab"), 4, taRightJustify, timing).Arriving), "_|_|a|b");
  EXPECT_EQ(Join(PlanCells(SplitCells("abcdef"), SplitCells(""), 3, taCenter, timing).Leaving), "b|c|d");
  EXPECT_EQ(Join(PlanCells(SplitCells("abcdef"), SplitCells(""), 3, taRightJustify, timing).Leaving), "d|e|f");
}

TEST(PlanCellsTest, StaggerAndCycleSpreadTheChanges) {
  TCellTiming timing;
  timing.Frames = 10;
  timing.Stagger = 3;
  TCellPlan plan = PlanCells(SplitCells("AAA"), SplitCells("BAB"), 3, taLeftJustify, timing);
  ASSERT_EQ(plan.Moves.size(), 2u);
  EXPECT_EQ(plan.Moves[0].Start, 0);
  EXPECT_EQ(plan.Moves[1].Start, 3);  // the next changing cell, not the next column
  EXPECT_EQ(plan.Steps, 13);

  timing.Stagger = 0;
  timing.Cycle = true;
  timing.CycleLimit = 2;
  plan = PlanCells(SplitCells("1"), SplitCells("6"), 1, taLeftJustify, timing);
  ASSERT_EQ(plan.Moves.size(), 1u);
  EXPECT_EQ(Join(plan.Moves[0].Faces), "1456");  // the last two of 2345: it spun fast through the rest
  EXPECT_EQ(plan.Steps, 30);
  // Where the cell stands: flip 1 (4 -> 5) at step 14 is 4 steps in.
  const TCellPlan::TFlipAt at = plan.FlipAt(plan.Moves[0], 14);
  EXPECT_EQ(at.From, 1);
  EXPECT_EQ(at.To, 2);
  EXPECT_EQ(at.Step, 4);
}

TEST(PlanCellsTest, TheLineKeepsItsTime) {
  TCellTiming timing;
  timing.Frames = 10;
  timing.Stagger = 4;
  timing.Cycle = true;
  timing.CycleLimit = 3;
  // Four cells 1 -> 5 (three on the way each) would need 3*4 + 4*10 = 52 steps.
  timing.Budget = 45;
  TCellPlan plan = PlanCells(SplitCells("1111"), SplitCells("5555"), 4, taLeftJustify, timing);
  EXPECT_EQ(plan.Steps, 12 + 3 * 10);  // two characters on the way instead of three
  EXPECT_EQ(plan.Moves[0].Faces.size(), 4u);
  // Too little time for any cycle: single flips, and the starts close up.
  timing.Budget = 16;
  plan = PlanCells(SplitCells("1111"), SplitCells("5555"), 4, taLeftJustify, timing);
  EXPECT_EQ(plan.Steps, 16);
  for (const TCellMove& m : plan.Moves) EXPECT_EQ(m.Faces.size(), 2u);
  EXPECT_EQ(plan.Moves[3].Start, 6);
  // Less time than one flip: one flip still happens.
  timing.Budget = 3;
  EXPECT_EQ(PlanCells(SplitCells("1111"), SplitCells("5555"), 4, taLeftJustify, timing).Steps, 10);
}

// Over many generated line changes: the moves are exactly the cells that
// differ, each runs from its old to its new character without standing
// still, and the line fits into its budget.
TEST(PlanCellsTest, InvariantsOverGeneratedChanges) {
  std::mt19937 rng(16);
  const std::string alphabet = "019AZaz :&";
  auto text = [&] {
    std::string s;
    const int n = static_cast<int>(rng() % 9);
    for (int i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    if (rng() % 5 == 0) s += "\n" + s.substr(0, s.size() / 2);
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string a = text(), b = text();
    TCellTiming t;
    t.Frames = 1 + static_cast<int>(rng() % 15);
    t.Stagger = static_cast<int>(rng() % 5);
    t.Cycle = rng() % 2 == 0;
    t.CycleLimit = static_cast<int>(rng() % 6);
    t.Budget = static_cast<int>(rng() % 60);
    const int columns = 1 + static_cast<int>(rng() % 10);
    const TAlignment align = static_cast<TAlignment>(rng() % 3);
    SCOPED_TRACE("'" + a + "' -> '" + b + "' frames " + std::to_string(t.Frames) + " budget " +
                 std::to_string(t.Budget));
    const TCellPlan p = PlanCells(SplitCells(a), SplitCells(b), columns, align, t);
    ASSERT_EQ(p.Leaving.size(), static_cast<size_t>(p.Rows));
    size_t changed = 0;
    for (int r = 0; r < p.Rows; ++r)
      for (int c = 0; c < p.Columns; ++c) changed += p.Leaving[r][c] != p.Arriving[r][c];
    ASSERT_EQ(p.Moves.size(), changed);
    if (t.Budget > 0) {
      ASSERT_LE(p.Steps, std::max(t.Budget, t.Frames));
    }
    ASSERT_GE(p.Steps, t.Frames);
    for (const TCellMove& m : p.Moves) {
      ASSERT_EQ(m.Faces.front(), p.Leaving[m.Row][m.Column]);
      ASSERT_EQ(m.Faces.back(), p.Arriving[m.Row][m.Column]);
      ASSERT_LE(m.Faces.size(), static_cast<size_t>(2 + (t.Cycle ? t.CycleLimit : 0)));
      for (size_t i = 1; i < m.Faces.size(); ++i) ASSERT_NE(m.Faces[i - 1], m.Faces[i]);
      ASSERT_LE(m.Start + static_cast<int>(m.Faces.size() - 1) * p.FlipFrames, p.Steps);
      // Frame 0 shows the old face whole, the last frame the new one.
      const TCellPlan::TFlipAt first = p.FlipAt(m, 0), end = p.FlipAt(m, p.Steps);
      ASSERT_EQ(first.From, 0);
      ASSERT_EQ(first.Step, 0);
      ASSERT_EQ(end.To, static_cast<int>(m.Faces.size()) - 1);
      ASSERT_EQ(end.Step, p.FlipFrames);
    }
  }
}

}  // namespace
