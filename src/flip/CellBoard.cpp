#include "flip/CellBoard.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

namespace {

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte,
// which then stands alone rather than swallowing its neighbours).
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

uint32_t CodePoint(const std::string& s, size_t at, size_t n) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  switch (n) {
    case 2: return (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu);
    case 3: return (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    case 4: return (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
    default: return b(0);
  }
}

// Marks drawn onto the character before them: they share its cell.
bool IsCombining(uint32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0x200D ||
         (cp >= 0xFE00 && cp <= 0xFE0F);
}

struct TNamedTile {
  const char* Name;
  const char* Rgb;
};
// The colours a tile may be called by.
constexpr TNamedTile kNamedTiles[] = {
    {"red", "#E02A2A"},   {"orange", "#F08A1C"}, {"yellow", "#F5D21F"}, {"green", "#2EA84A"},
    {"blue", "#2870D8"},  {"violet", "#8A3FC4"}, {"white", "#FFFFFF"},  {"black", "#000000"},
};

bool IsHex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The tile cell for the text between a tile's braces, or "" when it is none.
std::string TileCell(const std::string& inside) {
  std::string rgb;
  if (inside.size() == 7 && inside[0] == '#' && IsHex(inside.substr(1))) {
    rgb = inside;
  } else {
    for (const TNamedTile& t : kNamedTiles) {
      std::string lower = inside;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lower == t.Name) rgb = t.Rgb;
    }
  }
  if (rgb.empty()) return {};
  for (char& ch : rgb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return "{" + rgb + "}";
}

constexpr const char* kRings[] = {"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"};

// The ring a one-byte character belongs to, and its place there.
bool RingOf(const std::string& c, const std::string*& ring, size_t& place) {
  static const std::string rings[] = {kRings[0], kRings[1], kRings[2]};
  if (c.size() != 1) return false;
  for (const std::string& r : rings) {
    const size_t p = r.find(c[0]);
    if (p != std::string::npos) {
      ring = &r;
      place = p;
      return true;
    }
  }
  return false;
}

// Column of the first cell of a row of `length` cells.
int RowOffset(int length, int columns, TAlignment alignment) {
  switch (alignment) {
    case taRightJustify: return columns - length;
    case taCenter: return (columns - length) / 2;  // a row wider than the grid loses both ends
    default: return 0;
  }
}

std::vector<TCellRow> PlaceRows(const std::vector<TCellRow>& text, int rows, int columns, TAlignment alignment) {
  std::vector<TCellRow> grid(static_cast<size_t>(rows), TCellRow(static_cast<size_t>(columns)));
  for (int r = 0; r < rows && r < static_cast<int>(text.size()); ++r) {
    const TCellRow& row = text[static_cast<size_t>(r)];
    const int offset = RowOffset(static_cast<int>(row.size()), columns, alignment);
    for (int i = 0; i < static_cast<int>(row.size()); ++i) {
      const int c = offset + i;
      if (c >= 0 && c < columns) grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = row[static_cast<size_t>(i)];
    }
  }
  return grid;
}

// Last step of a line whose moves start as given and pass at most `cap`
// characters between their old and new one.
int64_t LineSteps(const std::vector<int>& intermediates, const std::vector<int64_t>& starts, int cap,
                  int frames) {
  int64_t last = frames;
  for (size_t i = 0; i < starts.size(); ++i) {
    const int flips = 1 + std::min(intermediates[i], cap);
    last = std::max(last, starts[i] + int64_t{flips} * frames);
  }
  return last;
}

}  // namespace

std::vector<TCellRow> SplitCells(const std::string& caption, bool accelChars) {
  std::vector<TCellRow> rows(1);
  size_t i = 0;
  while (i < caption.size()) {
    const char c = caption[i];
    if (c == '\r' || c == '\n') {
      i += (c == '\r' && i + 1 < caption.size() && caption[i + 1] == '\n') ? 2 : 1;
      rows.emplace_back();
      continue;
    }
    if (c == '{') {
      // "{{" is one brace; "{...}" a tile when it names a colour.
      if (i + 1 < caption.size() && caption[i + 1] == '{') {
        rows.back().emplace_back("{");
        i += 2;
        continue;
      }
      const size_t close = caption.find('}', i + 1);
      if (close != std::string::npos && close - i <= 8) {
        std::string tile = TileCell(caption.substr(i + 1, close - i - 1));
        if (!tile.empty()) {
          rows.back().push_back(std::move(tile));
          i = close + 1;
          continue;
        }
      }
    }
    if (accelChars && c == '&') {
      ++i;  // "&x" shows x; "&&" shows one "&"
      if (i >= caption.size()) break;
      if (caption[i] == '\r' || caption[i] == '\n') continue;
    }
    size_t n = std::min(SequenceLength(static_cast<unsigned char>(caption[i])), caption.size() - i);
    std::string cell = caption.substr(i, n);
    i += n;
    while (i < caption.size()) {
      const size_t m = std::min(SequenceLength(static_cast<unsigned char>(caption[i])), caption.size() - i);
      if (!IsCombining(CodePoint(caption, i, m))) break;
      cell += caption.substr(i, m);
      i += m;
    }
    if (cell == " " || cell == "\t") cell.clear();
    rows.back().push_back(std::move(cell));
  }
  return rows;
}

bool TileColor(const std::string& cell, TColor& color) {
  if (cell.size() != 9 || cell[0] != '{' || cell[1] != '#' || cell[8] != '}' || !IsHex(cell.substr(2, 6)))
    return false;
  const auto rgb = static_cast<uint32_t>(std::stoul(cell.substr(2, 6), nullptr, 16));
  color = RGBColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
  return true;
}

std::vector<std::string> DrumBetween(const std::string& from, const std::string& to) {
  const std::string* toRing = nullptr;
  size_t toPlace = 0;
  if (from == to || !RingOf(to, toRing, toPlace)) return {};
  std::vector<std::string> between;
  if (from.empty()) {
    for (size_t p = 0; p < toPlace; ++p) between.emplace_back(1, (*toRing)[p]);
    return between;
  }
  const std::string* fromRing = nullptr;
  size_t fromPlace = 0;
  if (!RingOf(from, fromRing, fromPlace) || fromRing != toRing) return {};
  const size_t n = toRing->size();
  for (size_t p = (fromPlace + 1) % n; p != toPlace; p = (p + 1) % n) between.emplace_back(1, (*toRing)[p]);
  return between;
}

TBoardGeometry BoardGeometry(int width, int height, int advance, int lineHeight, int rows, bool center,
                             TTextLayout layout) {
  TBoardGeometry g;
  advance = std::max(advance, 1);
  lineHeight = std::max(lineHeight, 1);
  // A little flap around the glyph, and a gap of about a twelfth of a cell.
  g.CellWidth = advance + 2 * std::max(1, advance / 10);
  g.Gap = std::max(1, g.CellWidth / 12);
  g.CellHeight = lineHeight + 2 * std::max(1, lineHeight / 16);
  // A cell taller than the display would lose its hinge off the bottom.
  if (height > 0 && g.CellHeight > height) g.CellHeight = height;
  // An even height puts the hinge in the middle and lets the fold reach
  // every row of the cell.
  if (g.CellHeight > 1) g.CellHeight &= ~1;
  g.Rows = std::max(rows, 1);
  g.Columns = std::max(1, (width + g.Gap) / (g.CellWidth + g.Gap));
  const int gridWidth = g.Columns * g.CellWidth + (g.Columns - 1) * g.Gap;
  const int gridHeight = g.Rows * g.CellHeight + (g.Rows - 1) * g.Gap;
  g.Left = (width - gridWidth) / 2;
  if (center)
    g.Top = (height - g.CellHeight) / 2;
  else if (layout == tlBottom)
    g.Top = height - gridHeight;
  else if (layout == tlCenter)
    g.Top = (height - gridHeight) / 2;
  else
    g.Top = 0;
  return g;
}

int PlanRows(const std::vector<TCellRow>& leaving, const std::vector<TCellRow>& arriving) {
  return std::max<int>(1, static_cast<int>(std::max(leaving.size(), arriving.size())));
}

TCellPlan::TFlipAt TCellPlan::FlipAt(const TCellMove& m, int step) const {
  TFlipAt at;
  const int flips = std::max(static_cast<int>(m.Faces.size()) - 1, 1);
  const int64_t span = std::max(m.Span, flips);
  // Flip k runs from step Begin(k) to Begin(k+1) of the move's span.
  const auto begin = [&](int k) { return k * span / flips; };
  const int64_t local = int64_t{step} - m.Start;
  at.Frames = static_cast<int>(begin(1));
  if (local <= 0) return at;  // From 0, To 1, Step 0: the old face whole
  if (local >= span) {
    at.From = flips - 1;
    at.To = flips;
    at.Frames = static_cast<int>(span - begin(flips - 1));
    at.Step = at.Frames + static_cast<int>(std::min<int64_t>(local - span, Bounce));
    return at;
  }
  int k = static_cast<int>(std::min<int64_t>(local * flips / span, flips - 1));
  while (k > 0 && begin(k) > local) --k;
  while (k + 1 < flips && begin(k + 1) <= local) ++k;
  at.From = k;
  at.To = k + 1;
  at.Frames = static_cast<int>(begin(k + 1) - begin(k));
  at.Step = static_cast<int>(local - begin(k));
  return at;
}

TCellPlan PlanCells(const std::vector<TCellRow>& leaving, const std::vector<TCellRow>& arriving, int columns,
                    TAlignment alignment, const TCellTiming& timing, int rows) {
  TCellPlan plan;
  plan.Rows = std::max(PlanRows(leaving, arriving), rows);
  plan.Columns = std::max(columns, 1);
  plan.Leaving = PlaceRows(leaving, plan.Rows, plan.Columns, alignment);
  plan.Arriving = PlaceRows(arriving, plan.Rows, plan.Columns, alignment);
  const int frames = std::max(timing.Frames, 1);
  plan.FlipFrames = frames;

  std::vector<std::vector<std::string>> paths;
  for (int r = 0; r < plan.Rows; ++r)
    for (int c = 0; c < plan.Columns; ++c) {
      const std::string& from = plan.Leaving[static_cast<size_t>(r)][static_cast<size_t>(c)];
      const std::string& to = plan.Arriving[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (from == to) continue;
      TCellMove m;
      m.Row = r;
      m.Column = c;
      plan.Moves.push_back(std::move(m));
      paths.push_back(timing.Cycle ? DrumBetween(from, to) : std::vector<std::string>{});
    }

  const size_t n = plan.Moves.size();
  std::vector<int> intermediates(n);
  std::vector<int64_t> starts(n);
  const int64_t stagger = std::max(timing.Stagger, 0);
  for (size_t i = 0; i < n; ++i) {
    intermediates[i] = static_cast<int>(paths[i].size());
    starts[i] = static_cast<int64_t>(i) * stagger;
  }
  int cap = timing.Cycle ? std::max(timing.CycleLimit, 0) : 0;
  const int64_t budget = timing.Budget > 0 ? std::max(timing.Budget, frames) : INT_MAX;
  // Over the budget: fewer characters on the way first, then closer starts.
  while (cap > 0 && LineSteps(intermediates, starts, cap, frames) > budget) --cap;
  if (LineSteps(intermediates, starts, cap, frames) > budget && n > 1) {
    for (size_t i = 0; i < n; ++i) starts[i] = static_cast<int64_t>(i) * (budget - frames) / static_cast<int64_t>(n - 1);
  }

  const int64_t end = LineSteps(intermediates, starts, cap, frames);
  for (size_t i = 0; i < n; ++i) {
    TCellMove& m = plan.Moves[i];
    m.Start = static_cast<int>(std::min<int64_t>(starts[i], INT_MAX / 2));
    const int64_t flips = 1 + std::min(intermediates[i], cap);
    int64_t span = flips * frames;
    if (timing.Together && stagger > 0) {
      // Staggered starts: each cell spreads its flips to the common end.
      span = end - starts[i];
    } else if (timing.Together) {
      // Each cell starts as late as its flips allow.
      starts[i] = end - span;
      m.Start = static_cast<int>(std::min<int64_t>(starts[i], INT_MAX / 2));
    }
    m.Span = static_cast<int>(std::min<int64_t>(span, INT_MAX / 2));
    m.Faces.push_back(plan.Leaving[static_cast<size_t>(m.Row)][static_cast<size_t>(m.Column)]);
    // A drum that may not show every character shows the last ones before
    // the new one, as if it had spun fast through the rest.
    const std::vector<std::string>& path = paths[i];
    const size_t keep = std::min(path.size(), static_cast<size_t>(cap));
    m.Faces.insert(m.Faces.end(), path.end() - static_cast<std::ptrdiff_t>(keep), path.end());
    m.Faces.push_back(plan.Arriving[static_cast<size_t>(m.Row)][static_cast<size_t>(m.Column)]);
  }
  plan.Bounce = std::max(timing.Bounce, 0);
  plan.Steps = static_cast<int>(std::min<int64_t>(end + plan.Bounce, INT_MAX / 2));
  return plan;
}

std::vector<std::string> BoardPages(const std::vector<std::string>& lines, int rows) {
  if (rows < 2) return lines;
  std::vector<std::string> pages;
  std::string page;
  int count = 0;
  auto close = [&] {
    if (count > 0) pages.push_back(page);
    page.clear();
    count = 0;
  };
  for (const std::string& line : lines) {
    if (line.empty()) {
      close();
      continue;
    }
    page += (count > 0 ? "\n" : "") + line;
    if (++count == rows) close();
  }
  close();
  return pages;
}

int PageOfLine(const std::vector<std::string>& lines, int rows, int line) {
  if (rows < 2) return line;
  int page = 0, count = 0;
  for (int i = 0; i < static_cast<int>(lines.size()) && i < line; ++i) {
    if (lines[static_cast<size_t>(i)].empty()) {
      if (count > 0) ++page;
      count = 0;
    } else if (++count == rows) {
      ++page;
      count = 0;
    }
  }
  return page;
}
