/*
 * Runs a batch of numbered jobs on worker threads and the calling thread together. Run publishes
 * the job and count under the mutex and raises the batch number; each worker, woken by that
 * change, and Run itself then call Take, which hands out indexes one at a time and runs each job
 * unlocked. The first exception is kept, Run waits until every job has ended, then rethrows it.
 */
#include "gif/optimize/JobPool.h"

TJobPool::TJobPool(int Threads) {
  // The thread calling Run is the remaining worker: Threads 4 starts three.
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
    {
      std::unique_lock<std::mutex> lock(FMutex);
      // Comparing batch numbers, not a flag, lets a late waker still see each new batch.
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
  std::unique_lock<std::mutex> lock(FMutex);
  // Workers may still be running jobs after FNext reaches FCount, so Run waits for ended jobs;
  // FJob points at Job until then.
  FDone.wait(lock, [&] { return FEnded == FCount; });
  if (FError) std::rethrow_exception(FError);
}
