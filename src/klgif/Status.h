// What every C entry point shares: the status texts, the per-handle error
// record, and the guard that turns a C++ exception into a status so that
// none crosses into the caller.
#pragma once

#include <new>
#include <string>

#include "gif/codec/GIFError.h"
#include "klgif/klgif.h"

namespace klgif {

// The last error of a handle; sticky once the handle is spent.
struct TErrorRecord {
  klgif_status Status = KLGIF_OK;
  std::string Message;

  klgif_status Set(klgif_status S, std::string M) {
    Status = S;
    Message = std::move(M);
    return S;
  }
};

// Runs Body (returning a klgif_status) and maps what it throws: no memory
// to KLGIF_ERR_NO_MEMORY, a GIF error to KLGIF_ERR_FORMAT, anything else to
// KLGIF_ERR_INTERNAL. Errors go into the record, which makes them sticky.
template <class F>
klgif_status Guard(TErrorRecord& Record, F&& Body) noexcept {
  try {
    return Body();
  } catch (const std::bad_alloc&) {
    return Record.Set(KLGIF_ERR_NO_MEMORY, "out of memory");
  } catch (const GIFException& e) {
    return Record.Set(KLGIF_ERR_FORMAT, e.Message());
  } catch (const std::exception& e) {
    return Record.Set(KLGIF_ERR_INTERNAL, e.what());
  } catch (...) {
    return Record.Set(KLGIF_ERR_INTERNAL, "unknown exception");
  }
}

}  // namespace klgif
