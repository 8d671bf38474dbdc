#include "gif/codec/LZWChooser.h"

#include <algorithm>
#include <memory>

#include "gif/codec/LZWEncoder.h"

namespace {

constexpr int kLastCode = 4094;  // the encoder clears instead of assigning 4095

// The values a pixel may take: one, or two in the order they are tried.
struct TChoice {
  uint8_t V[2];
  int N;
  const uint8_t* begin() const { return V; }
  const uint8_t* end() const { return V + N; }
};
TChoice ValuesAt(const uint8_t* Own, const uint8_t* Alt, int64_t I, bool AltFirst) {
  // Of two strings of the same length the first found wins.
  if (Own[I] == Alt[I]) return TChoice{{Own[I], 0}, 1};
  return AltFirst ? TChoice{{Alt[I], Own[I]}, 2} : TChoice{{Own[I], Alt[I]}, 2};
}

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
  TChoice Options(int64_t I) const { return ValuesAt(FOwn, FAlt, I, FAltFirst); }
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

namespace {

// The coder's string table for the two-step search: the code of each string
// "code, pixel", -1 when unknown; entries can be taken back last first, and
// a reset clears only what was set.
class TChildTable {
 public:
  TChildTable() : FChild(4096 * 256, -1) {}
  int Find(int Code, int V) const { return FChild[static_cast<size_t>(Code) * 256 + V]; }
  void Add(int Code, int V, int New) {
    const size_t k = static_cast<size_t>(Code) * 256 + V;
    FChild[k] = static_cast<int16_t>(New);
    FTouched.push_back(static_cast<int32_t>(k));
  }
  void RemoveLast() {
    FChild[static_cast<size_t>(FTouched.back())] = -1;
    FTouched.pop_back();
  }
  void Reset() {
    for (const int32_t k : FTouched) FChild[static_cast<size_t>(k)] = -1;
    FTouched.clear();
  }

 private:
  std::vector<int16_t> FChild;
  std::vector<int32_t> FTouched;
};

struct TNode {
  int Parent;
  int Code;
  int Depth;
  uint8_t V;
};

// Each string ends where it and the longest string after it reach furthest,
// not always at the longest match: a shorter string can leave the next one a
// longer run. A string may end early only where the next pixel can take a
// value the table does not continue with, so the plain coder, always taking
// the longest match, makes the same parse.
class TTwoStepParse {
 public:
  TTwoStepParse(const uint8_t* Own, const uint8_t* Alt, int64_t Count, int CodeSize, int Budget, int Budget2, bool AltFirst)
      : FOwn(Own), FAlt(Alt), FCount(Count), FClear(1 << CodeSize), FBudget(Budget), FBudget2(Budget2), FAltFirst(AltFirst) {}

  std::vector<uint8_t> Run() {
    std::vector<uint8_t> out(static_cast<size_t>(FCount));
    int64_t i = 0;
    int prev = -1;
    int freeCode = FClear + 2;
    std::vector<uint8_t> path;
    while (i < FCount) {
      // The first pixel must end the string before.
      uint8_t roots[2];
      int nroots = 0;
      for (const uint8_t v : Options(i))
        if (prev < 0 || FTable.Find(prev, v) < 0) roots[nroots++] = v;
      if (nroots == 0) roots[nroots++] = Options(i).V[0];  // the model lost the parse: carry on
      bool full = false;
      if (prev >= 0 && freeCode > 4094) {
        FTable.Reset();
        freeCode = FClear + 2;
        full = true;
      }
      int bestScore = -1, bestDepth = -1, bestNode = -1;
      uint8_t bestRoot = roots[0];
      std::vector<TNode> bestNodes;
      for (int r = 0; r < nroots; ++r) {
        const uint8_t v = roots[r];
        const bool temp = prev >= 0 && !full;
        // The table as the coder has it while matching from this root.
        if (temp) FTable.Add(prev, v, freeCode);
        FNodes.clear();
        FNodes.push_back({-1, v, 1, v});
        int visits = 0;
        Collect(0, i + 1, visits);
        bool improved = false;
        for (int k = 0; k < static_cast<int>(FNodes.size()); ++k) {
          const TNode& nd = FNodes[static_cast<size_t>(k)];
          const int64_t j = i + nd.Depth;
          int score = nd.Depth;
          if (j < FCount) {
            int l2 = -1;
            for (const uint8_t w : Options(j)) {
              if (FTable.Find(nd.Code, w) >= 0) continue;
              if (FBudget2 > 0) l2 = std::max(l2, Longest(j, w));
              else l2 = std::max(l2, 0);
            }
            if (l2 < 0) continue;  // the coder would match on: not an end
            score += l2;
          }
          if (score > bestScore || (score == bestScore && nd.Depth > bestDepth)) {
            bestScore = score;
            bestDepth = nd.Depth;
            bestNode = k;
            improved = true;
          }
        }
        if (improved) {
          bestRoot = v;
          bestNodes = FNodes;
        }
        if (temp) FTable.RemoveLast();
      }
      if (bestNode < 0) {  // nothing terminable found within the budget: one pixel
        bestNodes.assign(1, TNode{-1, bestRoot, 1, bestRoot});
        bestNode = 0;
      }
      if (prev >= 0 && !full) FTable.Add(prev, bestRoot, freeCode++);
      path.clear();
      for (int k = bestNode; k >= 0; k = bestNodes[static_cast<size_t>(k)].Parent)
        path.push_back(bestNodes[static_cast<size_t>(k)].V);
      const int n = static_cast<int>(path.size());
      for (int k = 0; k < n; ++k) out[static_cast<size_t>(i + k)] = path[static_cast<size_t>(n - 1 - k)];
      prev = bestNodes[static_cast<size_t>(bestNode)].Code;
      i += n;
    }
    return out;
  }

 private:
  TChoice Options(int64_t I) const { return ValuesAt(FOwn, FAlt, I, FAltFirst); }
  void Collect(int Node, int64_t I, int& Visits) {
    if (I >= FCount) return;
    const int code = FNodes[static_cast<size_t>(Node)].Code;
    const int depth = FNodes[static_cast<size_t>(Node)].Depth;
    for (const uint8_t v : Options(I)) {
      if (Visits >= FBudget) return;
      const int next = FTable.Find(code, v);
      if (next < 0) continue;
      ++Visits;
      FNodes.push_back({Node, next, depth + 1, v});
      Collect(static_cast<int>(FNodes.size()) - 1, I + 1, Visits);
    }
  }
  int Longest(int64_t I, uint8_t First) {
    int best = 1, visits = 0;
    LongestWalk(First, I + 1, 1, best, visits);
    return best;
  }
  void LongestWalk(int Code, int64_t I, int Depth, int& Best, int& Visits) {
    if (Depth > Best) Best = Depth;
    if (I >= FCount) return;
    for (const uint8_t v : Options(I)) {
      if (Visits >= FBudget2) return;
      const int next = FTable.Find(Code, v);
      if (next < 0) continue;
      ++Visits;
      LongestWalk(next, I + 1, Depth + 1, Best, Visits);
    }
  }

  const uint8_t* FOwn;
  const uint8_t* FAlt;
  int64_t FCount;
  int FClear;
  int FBudget, FBudget2;
  bool FAltFirst;
  TChildTable FTable;
  std::vector<TNode> FNodes;
};

}  // namespace

std::vector<uint8_t> ChooseLZWPixelsTwoStep(const uint8_t* Own, const uint8_t* Alt, int64_t Count, int CodeSize,
                                           int Lookahead, int NextLookahead, bool AltFirst) {
  if (Count <= 0) return {};
  TTwoStepParse p(Own, Alt, Count, CodeSize, Lookahead, NextLookahead, AltFirst);
  return p.Run();
}
