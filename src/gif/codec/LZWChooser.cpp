#include "gif/codec/LZWChooser.h"

#include <memory>

#include "gif/codec/LZWEncoder.h"

namespace {

constexpr int kLastCode = 4094;  // the encoder clears instead of assigning 4095

// Finds, from position Start, the longest string the table knows when each
// free pixel may take either value: a depth-first search over the choices,
// bounded by a number of visited table entries. The values of the best
// string found go to Path; returns its length (at least 1).
class TLongestMatch {
 public:
  TLongestMatch(const uint8_t* Own, const uint8_t* Alt, int64_t Count, const THashTable& Table, int Budget,
                bool AltFirst)
      : FOwn(Own), FAlt(Alt), FCount(Count), FTable(Table), FBudget(Budget), FAltFirst(AltFirst) {}

  // First, when 0..255, fixes the first value.
  int Find(int64_t Start, std::vector<uint8_t>& Path, int& Code, int First = -1) {
    FBest = 0;
    FVisits = 0;
    FPath.clear();
    Path.clear();
    for (const uint8_t v : Options(Start)) {
      if (First >= 0 && v != First) continue;
      FPath.assign(1, v);
      Walk(v, Start + 1, Path, Code);
      if (FVisits >= FBudget) break;
    }
    return FBest;
  }

 private:
  struct TChoice {
    uint8_t V[2];
    int N;
    const uint8_t* begin() const { return V; }
    const uint8_t* end() const { return V + N; }
  };
  TChoice Options(int64_t I) const {
    // Of two strings of the same length the first found wins.
    if (FOwn[I] == FAlt[I]) return TChoice{{FOwn[I], 0}, 1};
    return FAltFirst ? TChoice{{FAlt[I], FOwn[I]}, 2} : TChoice{{FOwn[I], FAlt[I]}, 2};
  }
  void Walk(int CodeNow, int64_t I, std::vector<uint8_t>& Path, int& Code) {
    ++FVisits;
    if (static_cast<int>(FPath.size()) > FBest) {
      FBest = static_cast<int>(FPath.size());
      Path = FPath;
      Code = CodeNow;
    }
    if (I >= FCount) return;
    for (const uint8_t v : Options(I)) {
      if (FVisits >= FBudget) return;
      const int next = FTable.FindCode(static_cast<uint32_t>(CodeNow) * 256 + v);
      if (next < 0) continue;
      FPath.push_back(v);
      Walk(next, I + 1, Path, Code);
      FPath.pop_back();
    }
  }

  const uint8_t* FOwn;
  const uint8_t* FAlt;
  int64_t FCount;
  const THashTable& FTable;
  int FBudget;
  bool FAltFirst;
  int FBest = 0;
  int FVisits = 0;
  std::vector<uint8_t> FPath;
};

}  // namespace

std::vector<uint8_t> ChooseLZWPixels(const uint8_t* Own, const uint8_t* Alt, int64_t Count, int CodeSize,
                                     int Lookahead, bool AltFirst) {
  std::vector<uint8_t> out(static_cast<size_t>(Count));
  if (Count <= 0) return out;
  auto table = std::make_unique<THashTable>();
  const int clearCode = 1 << CodeSize;
  int freeCode = clearCode + 2;
  TLongestMatch search(Own, Alt, Count, *table, Lookahead, AltFirst);
  std::vector<uint8_t> path;
  int64_t i = 0;
  int prefix = -1;
  while (i < Count) {
    int code = 0;
    search.Find(i, path, code);
    // The string before ends where this one starts: the table learns it
    // followed by this string's first pixel (the search from the earlier
    // string found no longer match, so it is new), or starts over. The
    // coder then matches this string with the table as it is after that,
    // so the search runs again from the same first pixel.
    if (prefix >= 0) {
      const int first = path[0];
      if (freeCode > kLastCode) {
        table->Reset();
        freeCode = clearCode + 2;
      } else {
        table->AddCode(static_cast<uint32_t>(prefix) * 256 + path[0], freeCode++);
      }
      search.Find(i, path, code, first);
    }
    const int n = static_cast<int>(path.size());
    for (int k = 0; k < n; ++k) out[static_cast<size_t>(i + k)] = path[static_cast<size_t>(k)];
    prefix = code;
    i += n;
  }
  return out;
}
