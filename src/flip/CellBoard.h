// The character board: the display as a grid of equal cells, each its own
// flap, as on station boards. This unit holds the arithmetic of it, free of
// fonts and bitmaps: which cell holds which character, where the cells sit,
// and the timetable of one line change (which cells fold, through which
// characters, starting when). The display draws from it (FlipCompose.cpp).
//
//   TCellTiming timing{.Frames = 14, .Stagger = 2, .Budget = 30};
//   TCellPlan plan = PlanCells(SplitCells("HOME 1:0"), SplitCells("HOME 2:0"),
//                              15, taCenter, timing);
//   // plan.Moves: the one cell "1" -> "2"; plan.Steps: 14
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

// How the display folds: the whole line as one flap, or one flap per
// character cell.
enum TFlapMode { fmLine, fmCharacters };

// One row of cells; a cell holds one character (a code point with the
// combining marks that follow it) or "" for a blank flap.
using TCellRow = std::vector<std::string>;

// The caption as board rows: a new row at CR, LF or CR LF; spaces and tabs
// are blank cells. With accelChars, "&" marks the next character (not drawn)
// and "&&" is one "&", as the line display shows them. A colour tile,
// "{#RRGGBB}" or "{red}" (red, orange, yellow, green, blue, violet, white,
// black; letter case ignored), is one cell "{#RRGGBB}" filled with that colour;
// "{{" is one "{", and a brace that starts no tile stands for itself.
std::vector<TCellRow> SplitCells(const std::string& caption, bool accelChars = true);

// True when `cell` is a colour tile; `color` gets its colour.
bool TileColor(const std::string& cell, TColor& color);

// The characters a drum shows between `from` and `to`, in order, when it turns
// forward: digits, capitals and small letters each go round their own ring
// (9 -> 0 is one flip); a blank flap starts a ring at its first character.
// Anything else (other rings, other characters, back to blank) flips directly.
std::vector<std::string> DrumBetween(const std::string& from, const std::string& to);

// Where the cells sit on a display of Width x Height pixels. The grid spans as
// many columns as fit across the display (centred), and one row per caption
// row; the rows are placed as the line display places its text (Center puts
// the first row in the middle, otherwise the layout decides).
struct TBoardGeometry {
  int Left = 0, Top = 0;  // top-left corner of cell (0, 0)
  int CellWidth = 1, CellHeight = 1;
  int Gap = 1;  // background between neighbouring cells
  int Columns = 1, Rows = 1;

  TRect Cell(int row, int column) const {
    return Bounds(Left + column * (CellWidth + Gap), Top + row * (CellHeight + Gap), CellWidth, CellHeight);
  }
};

// `advance` is the widest character advance of the face, `lineHeight` the
// height of one text line, both in pixels.
TBoardGeometry BoardGeometry(int width, int height, int advance, int lineHeight, int rows, bool center,
                             TTextLayout layout);

// The timing of one line change, in fold steps.
struct TCellTiming {
  int Frames = 10;      // steps of one flip of one cell (below 1 counts as 1)
  int Stagger = 0;      // steps between the starts of consecutive changing cells
  bool Cycle = false;   // pass through the characters between (DrumBetween)
  int CycleLimit = 3;   // at most this many of them per cell and line
  int Budget = 0;       // the line's steps must not exceed this; 0: no bound
  // Steps a cell takes after its last flip to rebound and settle (0: none).
  int Bounce = 0;
  // Every changing cell lands on the same step: with a stagger each keeps its
  // start and spreads its flips until the last cell's end; without one each
  // starts as late as its flips (at Frames each) allow.
  bool Together = false;
};

// One cell that changes: it shows Faces[0] (the old character) until Start,
// then flips to Faces[1], Faces[2] ... its flips sharing Span steps evenly
// (FlipFrames each, unless the cells land together), then rebounds.
struct TCellMove {
  int Row = 0, Column = 0;
  std::vector<std::string> Faces;
  int Start = 0;
  int Span = 0;
};

struct TCellPlan {
  int Rows = 1, Columns = 1;
  // Both texts placed into the grid: Rows rows of Columns cells each.
  std::vector<TCellRow> Leaving, Arriving;
  std::vector<TCellMove> Moves;  // in reading order
  int FlipFrames = 1;  // steps of one flip
  int Bounce = 0;      // steps of the rebound after a cell's last flip
  int Steps = 1;       // the line's last step: frames 0..Steps; at least FlipFrames

  // Where cell move `m` stands at `step`: the two faces of its current flip,
  // the step within it and the flip's length. Step 0 of the first flip
  // before the cell starts; Step Frames + Bounce (the last face whole) once it
  // has settled; steps beyond Frames of the last flip are its rebound.
  struct TFlipAt {
    int From = 0, To = 1, Step = 0, Frames = 1;
  };
  TFlipAt FlipAt(const TCellMove& m, int step) const;
};

// Rows needed for both texts (at least one).
int PlanRows(const std::vector<TCellRow>& leaving, const std::vector<TCellRow>& arriving);

// The timetable of the change from `leaving` to `arriving` on a grid of
// `columns` columns, the rows aligned as `alignment` says. When the line would
// take more than timing.Budget steps, cells pass fewer characters first, then
// start closer together, until the changes fit (one flip always fits).
// The grid has at least `rows` rows.
TCellPlan PlanCells(const std::vector<TCellRow>& leaving, const std::vector<TCellRow>& arriving, int columns,
                    TAlignment alignment, const TCellTiming& timing, int rows = 0);

// The lines of a text in pages of `rows` lines for a board of that many rows:
// an empty line ends a page early (empty lines between pages are skipped);
// each page is its lines joined by LF. With rows below 2 every line is a page.
std::vector<std::string> BoardPages(const std::vector<std::string>& lines, int rows);
// The page (as BoardPages counts) that holds line `line`.
int PageOfLine(const std::vector<std::string>& lines, int rows, int line);
