// Single bytes and exact reads on a stream, as the GIF reader and writers
// use them.
#pragma once

#include <cstdint>

#include "platform/Classes.h"

// Reads exactly Size bytes; fewer raise "Premature end of data".
void ReadCheck(TStream& Stream, void* Buffer, int64_t Size);
void WriteByte(TStream& Stream, uint8_t Value);
// One byte; the end of the stream reads as 0 (no signal).
uint8_t ReadByte(TStream& Stream);
// One byte, telling whether there was one.
bool TryReadByte(TStream& Stream, uint8_t& Value);
