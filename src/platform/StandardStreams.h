// Whole-file reading that does not trust a file's size (pipes, FIFOs and
// devices report 0), and the process's standard input and output as byte
// sources and sinks, for programs that follow the "-" convention.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Classes.h"

// Files read whole are refused beyond this many bytes, so that a device that
// never ends (/dev/zero) cannot eat all memory.
constexpr int64_t kMaxWholeFileBytes = int64_t{1} << 30;

// Every byte of `fileName`, read until its end. EFOpenError as TFileStream
// raises it; EReadError naming the file when it is larger than `limit`.
std::string ReadWholeFile(const std::string& fileName, int64_t limit = kMaxWholeFileBytes);

// Every byte of standard input, read until its end. EReadError on a read
// error or beyond `limit`.
std::string ReadStandardInput(int64_t limit = kMaxWholeFileBytes);

// Writes `bytes` to standard output and flushes it. EWriteError when it cannot
// be written whole (a closed pipe, a full disk).
void WriteStandardOutput(const std::string& bytes);

// For a program's start: a standard stream that is closed (a shell's >&-)
// gets /dev/null opened the other way round, so that what is written to it
// fails (and is reported) instead of landing in the next file opened.
void GuardStandardStreams();

// For a program's end: flushes standard output; when anything written to it
// was lost, says so on standard error as `program` and returns 1 (else
// `code`), so that output that went nowhere never passes for success.
int FinishStandardOutput(const char* program, int code);
