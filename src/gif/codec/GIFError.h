// The error every part of the GIF subsystem raises, coders and document alike.
// Its own header so that the coders need nothing of the document model.
#pragma once

#include <string>
#include <utility>

#include "platform/SysUtils.h"

class GIFException : public EInvalidGraphic {
 public:
  explicit GIFException(std::string message) : EInvalidGraphic(std::move(message)) {}
};

// Raises GIFException with Message.
[[noreturn]] void Error(const std::string& Message);
