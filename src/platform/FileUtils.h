// Writing a file so that a failure never destroys the one already there: the
// bytes go into a temporary file in the target's folder, which is renamed over
// the target only at the end. Used for documents, GIFs and flip files alike.
// Outputs that are not files on a disk (pipes, terminals, devices, sockets)
// are written straight into instead, since renaming over them would replace
// them with a plain file.
#pragma once

#include <functional>
#include <string>

#include "platform/Classes.h"

// Writes `fileName` through `write` into a temporary file beside it and renames
// that over the target only when `write` returned normally and `commit` (when
// given) agrees; otherwise the temporary file is removed and the old file is
// untouched. The new file keeps the mode of the file it replaces. A symbolic
// link is followed (through every link of a chain) and the file it names is
// the one replaced; the link stays. An existing FIFO, character device or
// socket, and /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N, are
// written straight into (no temporary file, nothing to take back). Errors
// raise EFCreateError / EWriteError naming `fileName`, never the temporary file.
void WriteFileAtomically(const std::string& fileName, const std::function<void(TStream&)>& write,
                         const std::function<bool()>& commit = {});

// The bytes go into a file with no name where the file system has them
// (linked into place once complete), so that nothing is left when the
// program is killed; elsewhere into a hidden name beside the target, and a
// name left by a killed program is removed by the next write to that folder.
// For tests: false makes every write take a named temporary file.
void UseUnnamedTemporaryFiles(bool Use);

// Removes from Folder the temporary files (and folders) of ".NAME.tmpPID-N"
// form whose process PID has ended.
void RemoveStaleTemporaryFiles(const std::string& Folder);

// A hidden name beside Target of that form, for a temporary file or folder
// of this process.
std::string TemporaryNameBeside(const std::string& Target);

// Removes the temporary files that WriteFileAtomically is writing right now.
// Async-signal-safe: for signal handlers that end the program.
void RemoveTemporaryFilesNow() noexcept;

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files being written
// before the program ends by the signal as it would have without the handler.
void RemoveTemporaryFilesOnSignals();

// For a handler of one's own: removes the temporary files, then ends the
// program by Signal with its default action. Async-signal-safe.
[[noreturn]] void RemoveTemporaryFilesAndDie(int Signal) noexcept;

// Opens Name for reading only when it is a regular file (or a link to one),
// without waiting: a FIFO with no writer would block a plain open for ever,
// and a device or a folder is no picture. Anything else raises EFOpenError
// naming the file and what it is. Returns the descriptor (close-on-exec).
int OpenRegularFile(const std::string& Name);
