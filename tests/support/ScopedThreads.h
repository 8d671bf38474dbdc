// Sets KLAPTOR_THREADS (how many threads the coders, decoders and optimiser
// use) for a scope, and puts back what was there.
#pragma once

#include <cstdlib>
#include <string>

class ScopedThreads {
 public:
  explicit ScopedThreads(int n) {
    if (const char* old = std::getenv("KLAPTOR_THREADS")) FOld = old, FHad = true;
    ::setenv("KLAPTOR_THREADS", std::to_string(n).c_str(), 1);
  }
  ~ScopedThreads() {
    if (FHad)
      ::setenv("KLAPTOR_THREADS", FOld.c_str(), 1);
    else
      ::unsetenv("KLAPTOR_THREADS");
  }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;

 private:
  std::string FOld;
  bool FHad = false;
};
