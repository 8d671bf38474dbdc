// What a command may write over. Every program checks its output here before
// any work: it never replaces one of its own inputs, never an existing file of
// another kind than the one it writes (the user's flip file, text, picture)
// unless forced, and never sends binary data to a terminal. The answer is one
// line for the user, empty when the write may go ahead.
#pragma once

#include <string>
#include <vector>

// The kinds of file a command writes, each known by its first bytes.
enum class TFileKind { Gif, Png, WebP, Mp4, WebM, Pam };

// The kind's name as users know it ("GIF", "PNG", ...).
const char* FileKindName(TFileKind Kind);

// True when Head (the first bytes of a file, at least 12 when the file has
// them) starts as a file of Kind does.
bool LooksLike(TFileKind Kind, const std::string& Head);

struct TOutputCheck {
  std::string Output;               // the file to write; "-" is standard output
  std::vector<std::string> Inputs;  // every file the command reads ("-" skipped)
  TFileKind Kind = TFileKind::Gif;  // what is written
  bool Force = false;               // an existing file of another kind may go
  bool SameFileAllowed = false;     // an atomic in-place rewrite of its input
};

// Empty when Output may be written; otherwise the reason, one line naming the
// file. Files that do not exist, are empty or are not regular files (FIFOs,
// devices) are fine to write; standard output must not be a terminal.
std::string OutputRefusal(const TOutputCheck& Check);

// True when the two paths name one file (same device and inode).
bool SameFile(const std::string& A, const std::string& B);
