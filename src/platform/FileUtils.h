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

// Removes the temporary files that WriteFileAtomically is writing right now.
// Async-signal-safe: for signal handlers that end the program.
void RemoveTemporaryFilesNow() noexcept;

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files being written
// before the program ends by the signal as it would have without the handler.
void RemoveTemporaryFilesOnSignals();

// For a handler of one's own: removes the temporary files, then ends the
// program by Signal with its default action. Async-signal-safe.
[[noreturn]] void RemoveTemporaryFilesAndDie(int Signal) noexcept;
