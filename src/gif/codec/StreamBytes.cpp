/*
 * Byte helpers over TStream: exact reads that raise OutOfData when short, and single-byte reads
 * and writes.
 */
#include "gif/codec/StreamBytes.h"

#include "gif/GIFMessages.h"
#include "gif/codec/GIFError.h"

void ReadCheck(TStream& Stream, void* Buffer, int64_t Size) {
  // A size of zero or less reads nothing and never fails.
  if (Size <= 0) return;
  if (Stream.Read(Buffer, Size) != Size) Error(gifmsg::OutOfData);
}

void WriteByte(TStream& Stream, uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

uint8_t ReadByte(TStream& Stream) {
  uint8_t b = 0;
  if (Stream.Read(&b, 1) != 1) return 0;
  return b;
}

bool TryReadByte(TStream& Stream, uint8_t& Value) { return Stream.Read(&Value, 1) == 1; }
