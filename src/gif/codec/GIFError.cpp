/*
 * Raises every GIF subsystem error as a GIFException.
 */
#include "gif/codec/GIFError.h"

void Error(const std::string& Message) { throw GIFException(Message); }
