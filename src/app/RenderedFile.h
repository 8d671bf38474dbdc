// The file a streamed render wrote, kept until the user says where it goes:
// its header in memory, its frames in an unlinked temporary file (in memory
// only where no temporary file can be made), so that a long render does not
// hold its whole file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classes.h"

class TRenderedFile {
 public:
  // Nothing rendered (or cleared).
  bool Empty() const { return FHead.empty(); }
  void Clear();

  // Where the frames are written while the render runs: a new, empty store.
  TStream& StartBody();
  // The render is done: Head (written last, when every frame had its say in
  // it) goes before the frames, the trailer after them.
  void Finish(TMemoryStream& Head);

  // The whole file: header, frames, trailer.
  void SaveToStream(TStream& Stream);

 private:
  std::string FHead;
  std::unique_ptr<TStream> FBody;
};
