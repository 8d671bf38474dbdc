// Which coder writes a frame's image data.
#pragma once

#include <cstdint>

enum TGIFCompression : uint8_t { gcLZW = 0, gcRLE = 1 };
