// A batch of independent jobs run on the calling thread and a few workers
// that wait between batches. Jobs are numbered; each writes only its own
// result, so results do not depend on which thread ran what.
//
//   TJobPool pool(GIFCoderThreads());
//   pool.Run(trials.size(), [&](size_t i) { trials[i].Evaluate(); });
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TJobPool {
 public:
  // Threads counts the caller: 1 runs every job on the caller.
  explicit TJobPool(int Threads);
  ~TJobPool();
  TJobPool(const TJobPool&) = delete;
  TJobPool& operator=(const TJobPool&) = delete;

  int Threads() const { return static_cast<int>(FWorkers.size()) + 1; }

  // Runs Job(0) .. Job(Count - 1) and returns when all have ended; the first
  // exception a job raised is raised again here.
  void Run(size_t Count, const std::function<void(size_t)>& Job);

 private:
  void Work();
  void Take(uint64_t Batch);  // runs jobs of that batch until none is left

  std::mutex FMutex;
  std::condition_variable FWake, FDone;
  const std::function<void(size_t)>* FJob = nullptr;
  size_t FCount = 0;
  size_t FNext = 0;
  std::atomic<size_t> FEnded{0};   // written under the lock; read without it while spinning
  std::atomic<uint64_t> FBatch{0};
  bool FStop = false;
  std::exception_ptr FError;
  std::vector<std::thread> FWorkers;
};
