// The render's colour modes side by side: file size of each board in Ramps
// (the default), Cube and Exact, and how far the anti-aliased edges of the
// file's frames lie from the frames as drawn before any colour reduction
// (mean and worst CIE 1976 colour difference). Boards: the examples (board:
// cards with colour tiles), and
// boards of our own with and without a background picture, one flap per line
// and per character. Not a timing: it prints a table.
//
//   build/colour_modes_bench [--quick]
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/main.h"
#include "gif/color/RampColors.h"

namespace {

using M = TForm1::TColorMode;

// A board as the table names it, with the setup run on a fresh form; Measure calls SetUp on two
// separate forms per mode, so it must set every setting it relies on itself.
struct Board {
  std::string Name;
  std::function<void(TForm1&)> SetUp;
};

// Uses /dev/shm when it is a directory, otherwise the system's temporary directory; Measure writes
// and removes its one GIF here for each board and mode.
std::string Dir() {
  if (std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

// Gradients with grain and a few blocks: a photo's worth of colours.
TBitmap Picture(int w, int h) {
  // Red rises left to right from about 20 toward 160, green top to bottom from 30 toward 120, blue
  // falls from 110 toward 30, each with grain of -4..+4 from rng() % 9 - 4 and clamped to 0..255;
  // the fixed seed gives the same picture on every call.
  TBitmap picture(w, h, pf24bit);
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = picture.ScanLine(y) + 3 * x;
      // Blocks are 60 x 30, and every block whose column plus row is a multiple of 5 gets 60 more
      // red: x=0, y=0 is in one, x=60, y=0 is not.
      const bool block = (x / 60 + y / 30) % 5 == 0;
      p[2] = uint8_t(std::clamp(20 + 140 * x / w + int(rng() % 9) - 4 + (block ? 60 : 0), 0, 255));
      p[1] = uint8_t(std::clamp(30 + 90 * y / h + int(rng() % 9) - 4, 0, 255));
      p[0] = uint8_t(std::clamp(110 - 80 * x / w + int(rng() % 9) - 4, 0, 255));
    }
  return picture;
}

std::vector<Board> Boards() {
  const std::string examples = std::string(KLAPTOR_SOURCE_DIR) + "/examples/";
  std::vector<Board> boards;
  for (const char* name : {"welcome", "countdown", "departures", "greetings", "scoreboard", "board"}) {
    const std::string file = examples + name + ".Flp";
    // The lambda captures the path by value, so each closure keeps its own file name after the
    // loop moves on.
    boards.push_back({name, [file](TForm1& f) { f.LoadFlipFile(file); }});
  }
  const std::vector<std::string> lines = {"GATE 12  BOARDING", "GATE 7   DELAYED", "GATE 3   ON TIME"};
  // Returns a setup closure for one of the four own boards; lines is copied into each closure, so
  // they outlive Boards.
  auto own = [lines](bool characters, bool picture) {
    return [=](TForm1& f) {
      f.Display->SetColor(RGBColor(0x14, 0x1e, 0x3c));
      f.Display->Font().SetColor(RGBColor(0xf5, 0xf0, 0xe6));
      f.Display->SetHingeColor(RGBColor(0x00, 0x00, 0x00));
      f.WidthEdit.SetText("640");
      f.HeightEdit.SetText("90");
      f.cbCharacterFlaps.SetChecked(characters);
      f.TextArea.SetLines(lines);
      for (TEdit* e : {&f.IntervalEdit, &f.FramesPerLineEdit, &f.HingeSizeEdit, &f.TimePerLineEdit}) e->Exit();
      if (picture) {
        const TBitmap p = Picture(640, 90);
        f.Display->Setpicture(&p);
      }
    };
  };
  boards.push_back({"own: line flaps", own(false, false)});
  boards.push_back({"own: per character", own(true, false)});
  boards.push_back({"own: picture, line flaps", own(false, true)});
  boards.push_back({"own: picture, per character", own(true, true)});
  return boards;
}

// Both boxes are set on every call, so Ramps is the mode with neither checked.
void SetMode(TForm1& f, M mode) {
  f.ExactColorsCheckBox.SetChecked(mode == M::Exact);
  f.CubeColorsCheckBox.SetChecked(mode == M::Cube);
}

// Each frame of a GIF whose frames all cover the screen, as RGB bytes.
std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& path) {
  std::vector<std::vector<uint8_t>> frames;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    std::fprintf(stderr, "giflib cannot read %s\n", path.c_str());
    if (gif) DGifCloseFile(gif, &error);
    // On failure the list is empty, which Measure reports as a frame-count mismatch unless nothing
    // was drawn.
    return frames;
  }
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    // A frame's own colour table wins over the global one; indexes are read for Width x Height
    // pixels of the frame, so frames are taken as covering the screen.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    std::vector<uint8_t> rgb;
    const size_t n = size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height);
    rgb.reserve(3 * n);
    for (size_t k = 0; k < n; ++k) {
      const GifColorType c = map->Colors[im.RasterBits[k]];
      rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
    }
    frames.push_back(std::move(rgb));
  }
  DGifCloseFile(gif, &error);
  return frames;
}

std::vector<uint8_t> Rgb(const TBitmap& b) {
  TBitmap copy(b);
  copy.SetPixelFormat(pf24bit);
  std::vector<uint8_t> rgb;
  for (int y = 0; y < copy.Height(); ++y) {
    const uint8_t* p = copy.ScanLine(y);
    // Scan lines hold blue, green, red; the bytes are written red first to match DecodeFrames'
    // order.
    for (int x = 0; x < copy.Width(); ++x) rgb.insert(rgb.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
  }
  return rgb;
}

// Whether c is a blend of two of the chosen colours (an anti-aliased edge
// between them) and none of them itself.
bool IsEdge(const uint8_t* c, const std::vector<TPaletteEntry>& chosen) {
  // A pixel equal to any chosen colour is never an edge, even if it lies between two others.
  for (const TPaletteEntry& k : chosen)
    if (c[0] == k.peRed && c[1] == k.peGreen && c[2] == k.peBlue) return false;
  for (size_t i = 0; i < chosen.size(); ++i)
    for (size_t j = i + 1; j < chosen.size(); ++j) {
      const double a[3] = {double(chosen[i].peRed), double(chosen[i].peGreen), double(chosen[i].peBlue)};
      const double d[3] = {chosen[j].peRed - a[0], chosen[j].peGreen - a[1], chosen[j].peBlue - a[2]};
      const double l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      // Two equal chosen colours span no segment and are skipped.
      if (l2 == 0) continue;
      // t is where c projects onto the segment between colours i and j; only strictly inside (0 <
      // t < 1) counts. Black to white with c = (128,128,129): t is about 0.503 and the squared
      // distance about 0.67, under 6.75, so c is an edge.
      const double t = ((c[0] - a[0]) * d[0] + (c[1] - a[1]) * d[1] + (c[2] - a[2]) * d[2]) / l2;
      if (t <= 0 || t >= 1) continue;
      double r = 0;
      for (int k = 0; k < 3; ++k) r += (c[k] - a[k] - t * d[k]) * (c[k] - a[k] - t * d[k]);
      if (r <= 3 * 1.5 * 1.5) return true;
    }
  return false;
}

// Bytes comes from the render with the board's own settings; the dE figures come from a second
// render, so the two can describe different files.
struct Result {
  uintmax_t Bytes = 0;
  double EdgeMean = 0, EdgeWorst = 0, AllMean = 0;
  int64_t Edges = 0;
};

Result Measure(const Board& board, M mode) {
  Result r;
  const std::string out = Dir() + "/klaptor-colour-modes.gif";
  {  // the file as the board's settings make it
    TScriptedHost host;
    TForm1 form(host);
    board.SetUp(form);
    SetMode(form, mode);
    host.FileAnswers.push_back(out);
    form.tbRenderClick(nullptr);
    if (!host.Errors.empty()) std::fprintf(stderr, "%s: %s\n", board.Name.c_str(), host.Errors[0].c_str());
    r.Bytes = std::filesystem::file_size(out);
  }
  // Frame by frame against the frames as drawn: one table, frames whole.
  TScriptedHost host;
  TForm1 form(host);
  board.SetUp(form);
  SetMode(form, mode);
  // Merging and cropping off and one table on keep every written frame whole, so its pixels line
  // up one for one with the drawn frames.
  form.CheckBoxMerge.SetChecked(false);
  form.CheckBoxCrop.SetChecked(false);
  form.CheckBoxPalette.SetChecked(true);
  std::vector<std::vector<uint8_t>> drawn;
  // Each frame as drawn, before colour reduction, is kept as RGB bytes in the order DecodeFrames
  // produces.
  form.OnRenderFrame = [&](const TBitmap& b) { drawn.push_back(Rgb(b)); };
  host.FileAnswers.push_back(out);
  form.tbRenderClick(nullptr);
  std::vector<TPaletteEntry> chosen;
  // The board's paint colours are the ends of the blends IsEdge looks for.
  for (TColor c : form.Display->PaintColors()) chosen.push_back(TPaletteEntry{GetRValue(c), GetGValue(c), GetBValue(c), 0});
  const auto shown = DecodeFrames(out);
  std::filesystem::remove(out);
  // A streamed render plays its frames once per pass: the last pass is the
  // one written.
  if (!shown.empty() && drawn.size() > shown.size() && drawn.size() % shown.size() == 0)
    drawn.erase(drawn.begin(), drawn.end() - static_cast<std::ptrdiff_t>(shown.size()));
  // After the trim, 60 drawn over 20 written keeps the last 20; if the counts still differ, only
  // Bytes is filled and every dE stays 0.
  if (shown.size() != drawn.size()) {
    std::fprintf(stderr, "%s: %zu frames in the file, %zu drawn\n", board.Name.c_str(), shown.size(), drawn.size());
    return r;
  }
  // dE per (wanted, got) pair, packed as 24-bit RGB; flat areas repeat the same pairs across
  // frames, so each is computed once, and equal colours cost nothing.
  std::map<std::pair<uint32_t, uint32_t>, double> known;
  double all = 0;
  int64_t pixels = 0;
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t k = 0; k + 2 < drawn[i].size() && k + 2 < shown[i].size(); k += 3) {
      const uint8_t* want = &drawn[i][k];
      const uint8_t* have = &shown[i][k];
      const uint32_t w = uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2];
      const uint32_t h = uint32_t(have[0]) << 16 | uint32_t(have[1]) << 8 | have[2];
      double d = 0;
      if (w != h) {
        auto f = known.find({w, h});
        if (f == known.end())
          f = known.emplace(std::make_pair(w, h), TRampColors::DeltaE(TPaletteEntry{want[0], want[1], want[2], 0},
                                                                       TPaletteEntry{have[0], have[1], have[2], 0}))
                  .first;
        d = f->second;
      }
      all += d;
      ++pixels;
      // Every pixel counts toward AllMean; only those drawn as a blend of two chosen colours count
      // toward the edge figures.
      if (!IsEdge(want, chosen)) continue;
      r.EdgeMean += d;
      r.EdgeWorst = std::max(r.EdgeWorst, d);
      ++r.Edges;
    }
  // With no edge pixels EdgeMean stays 0.
  if (r.Edges > 0) r.EdgeMean /= double(r.Edges);
  if (pixels > 0) r.AllMean = all / double(pixels);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // --quick is recognised only as the first argument and keeps the first board, welcome.
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  std::vector<Board> boards = Boards();
  if (quick) boards.resize(1);
  const M modes[] = {M::Ramps, M::Cube, M::Exact};
  const char* names[] = {"Ramps", "Cube", "Exact"};
  std::printf("%-30s %-6s %9s %7s %9s %9s %9s %9s\n", "board", "mode", "bytes", "x Cube", "edge dE", "worst dE",
              "all dE", "edges");
  uintmax_t total[3] = {0, 0, 0};
  double worstMean[3] = {0, 0, 0}, worstWorst[3] = {0, 0, 0};
  for (const Board& b : boards) {
    Result r[3];
    for (int m = 0; m < 3; ++m) r[m] = Measure(b, modes[m]);
    for (int m = 0; m < 3; ++m) {
      total[m] += r[m].Bytes;
      worstMean[m] = std::max(worstMean[m], r[m].EdgeMean);
      worstWorst[m] = std::max(worstWorst[m], r[m].EdgeWorst);
      // x Cube divides by this board's Cube size, floored at 1 byte, so Cube's own row always
      // reads 1.000 unless its file is empty.
      std::printf("%-30s %-6s %9ju %7.3f %9.3f %9.3f %9.3f %9lld\n", b.Name.c_str(), names[m], r[m].Bytes,
                  double(r[m].Bytes) / double(std::max<uintmax_t>(r[1].Bytes, 1)), r[m].EdgeMean, r[m].EdgeWorst,
                  r[m].AllMean, static_cast<long long>(r[m].Edges));
    }
    // Flushed after each board, since every board takes six renders before its rows appear.
    std::fflush(stdout);
  }
  // These ratios are of the summed bytes over all boards, not averages of the per-board ratios.
  std::printf("\ntotal bytes: Ramps %ju, Cube %ju, Exact %ju; Ramps / Cube %.3f, Ramps / Exact %.3f\n", total[0],
              total[1], total[2], double(total[0]) / double(total[1]), double(total[0]) / double(total[2]));
  // The largest per-board edge mean and the single worst edge pixel over all boards, for each
  // mode.
  for (int m = 0; m < 3; ++m)
    std::printf("%-6s edges: largest board mean dE %.3f, worst pixel dE %.3f\n", names[m], worstMean[m],
                worstWorst[m]);
  return 0;
}
