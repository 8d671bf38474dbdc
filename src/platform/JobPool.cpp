#include "platform/JobPool.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Waking a sleeping thread costs tens of microseconds on some machines (a
// virtual processor asleep), more than a small batch's work: a thread that
// waits for the next batch, or for the last job of its own, first watches
// for it this long.
constexpr auto kWatch = std::chrono::microseconds(60);

template <class Done>
void Watch(Done done) {
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (int k = 0; !done(); ++k) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
    if ((k & 63) == 63 && std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace

TJobPool::TJobPool(int Threads) {
  for (int i = 1; i < Threads; ++i) FWorkers.emplace_back([this] { Work(); });
}

TJobPool::~TJobPool() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  for (std::thread& t : FWorkers) t.join();
}

void TJobPool::Take(uint64_t Batch) {
  std::unique_lock<std::mutex> lock(FMutex);
  // A worker that wakes late for a batch already ended takes nothing.
  while (FBatch == Batch && FNext < FCount) {
    const size_t i = FNext++;
    const std::function<void(size_t)>& job = *FJob;
    lock.unlock();
    std::exception_ptr error;
    try {
      job(i);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !FError) FError = error;
    if (++FEnded == FCount) FDone.notify_all();
  }
}

void TJobPool::Work() {
  uint64_t seen = 0;  // the last batch this worker took part in
  for (;;) {
    Watch([&] { return FBatch.load(std::memory_order_acquire) != seen; });
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FWake.wait(lock, [&] { return FStop || FBatch != seen; });
      if (FStop) return;
      seen = FBatch;
    }
    Take(seen);
  }
}

void TJobPool::Run(size_t Count, const std::function<void(size_t)>& Job) {
  if (Count == 0) return;
  if (FWorkers.empty() || Count == 1) {
    // As with workers: every job runs, the first error comes after.
    std::exception_ptr error;
    for (size_t i = 0; i < Count; ++i) {
      try {
        Job(i);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FJob = &Job;
    FCount = Count;
    FNext = 0;
    FEnded = 0;
    FError = nullptr;
    ++FBatch;
  }
  FWake.notify_all();
  uint64_t batch;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    batch = FBatch;
  }
  Take(batch);
  Watch([&] { return FEnded.load(std::memory_order_acquire) == Count; });
  std::unique_lock<std::mutex> lock(FMutex);
  FDone.wait(lock, [&] { return FEnded == FCount; });
  if (FError) std::rethrow_exception(FError);
}
