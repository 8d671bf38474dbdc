// klaptor-gif's file handling: "-" is standard input or output wherever a GIF
// is read or written, and errors become one line naming the file.
#pragma once

#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/OutputGuard.h"

// The name "-" stands for standard input (reading) or output (writing).
inline bool IsStdStream(const std::string& Path) { return Path == "-"; }
// How a path is named in messages ("<stdin>", "<stdout>" for "-").
std::string ShownName(const std::string& Path, bool Writing = false);

// A bad command line: message, then exit status 2.
struct UsageError {
  std::string Message;
};

// A failed operation, its message already naming the file.
struct Failure {
  std::string Message;
};

// An output the command will not write (one of its inputs, a file of another
// kind without --force, a terminal): nothing is done; exit status 2.
struct Refused {
  std::string Message;
};

// Throws Refused when Out must not be written by a command reading Ins.
// In-place rewrites are allowed where the command says so (they are atomic).
void CheckOutput(const std::string& Out, const std::vector<std::string>& Ins, TFileKind Kind, bool Force,
                 bool SameFileAllowed);

// Every byte of Path ("-": standard input). Failure naming it.
std::string ReadGifBytes(const std::string& Path);

// Loads Doc from Bytes read from Path ("not a GIF file" when they do not
// start with a GIF signature); reader warnings go to Warnings in
// order. Failure naming Path. BlocksOnly: the blocks without decoding the
// image data (TGIFImage::LoadStructureFromStream).
void LoadGif(TGIFImage& Doc, const std::string& Bytes, const std::string& Path,
             std::vector<std::string>& Warnings, bool BlocksOnly = false);

// Says on stderr, naming Path, when Doc holds no image (what it is saved as
// then shows nothing either), and returns whether it said so.
bool WarnWhenNoImage(const TGIFImage& Doc, const std::string& Path);

// The file Doc saves as (a file that shows nothing when no frame would be
// written). Failure naming Path, where it was to go.
std::string EncodeGif(TGIFImage& Doc, const std::string& Path);
// Writes Bytes to Path ("-": standard output), atomically. Returns the
// bytes written. Failure naming Path.
long long WriteGifBytes(const std::string& Bytes, const std::string& Path);

// Saves Doc to Path ("-": standard output, written only once the whole file
// is encoded). Returns the bytes written. Failure naming Path.
long long SaveGif(TGIFImage& Doc, const std::string& Path);
