// The job pool moved to platform/JobPool.h (the document's save and load use
// it too); this name stays for code that includes it from here.
#pragma once

#include "platform/JobPool.h"
