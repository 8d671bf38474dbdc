// TPipe: a queue between two stages of work, the second on a thread of its
// own, so that the first makes the next item while earlier ones are worked
// on; bounded, so that a quick first stage does not pile items up.
//
//   TPipe<std::unique_ptr<Frame>> writer(threaded, 4, [&](auto f) { Write(*f); });
//   for (...) writer.Push(MakeFrame());
//   writer.Finish();  // every item consumed; an error of Write comes out here
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// Hands items to Consume on a thread of its own, a few at a time, so that
// the caller makes the next while the earlier ones are worked on; not
// threaded, Consume runs at once on the caller's thread. An error of Consume
// comes back from the next Push or from Finish. Destroyed without Finish
// (cancelled, or the caller failed), what is queued is dropped and the
// thread stopped.
template <class T>
class TPipe {
 public:
  TPipe(bool Threaded, size_t Capacity, std::function<void(T)> Consume)
      : FConsume(std::move(Consume)), FCapacity(Capacity) {
    if (Threaded) FThread = std::thread([this] { Run(); });
  }
  ~TPipe() {
    if (!FThread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  void Push(T Item) {
    if (!FThread.joinable()) {
      FConsume(std::move(Item));
      return;
    }
    std::unique_lock<std::mutex> lock(FMutex);
    // Each side sleeps until the other has moved half a queue (waking a
    // thread costs more than a small item's work on some machines).
    if (FItems.size() >= FCapacity && !FError) {
      FCallerWaits = true;
      FChanged.wait(lock, [this] { return FItems.size() <= FCapacity / 2 || FError; });
      FCallerWaits = false;
    }
    if (FError) std::rethrow_exception(FError);
    FItems.push_back(std::move(Item));
    const bool wake = FThreadWaits && FItems.size() >= Half();
    lock.unlock();
    if (wake) FChanged.notify_one();
  }

  // True while the caller waits in Push for the queue to drain (it is full).
  bool CallerWaiting() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FCallerWaits;
  }

  // Waits until every item has been consumed.
  void Finish() {
    if (!FThread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FClosed = true;
    }
    FChanged.notify_all();
    FThread.join();
    if (FError) std::rethrow_exception(FError);
  }

 private:
  void Run() {
    for (;;) {
      std::unique_lock<std::mutex> lock(FMutex);
      if (!FStop && !FClosed && FItems.empty()) {
        FThreadWaits = true;
        FChanged.wait(lock, [this] { return FStop || FClosed || FItems.size() >= Half(); });
        FThreadWaits = false;
      }
      if (FStop || FItems.empty()) return;
      T item = std::move(FItems.front());
      FItems.pop_front();
      const bool wake = FCallerWaits && FItems.size() <= FCapacity / 2;
      lock.unlock();
      if (wake) FChanged.notify_one();
      try {
        FConsume(std::move(item));
      } catch (...) {
        lock.lock();
        FError = std::current_exception();
        lock.unlock();
        FChanged.notify_all();
        return;
      }
    }
  }

  size_t Half() const { return std::max<size_t>(1, FCapacity / 2); }

  std::function<void(T)> FConsume;
  size_t FCapacity;
  std::mutex FMutex;
  std::condition_variable FChanged;  // an item came or went, or the pipe closed or stopped
  std::deque<T> FItems;
  bool FClosed = false, FStop = false;
  bool FCallerWaits = false, FThreadWaits = false;  // who sleeps (never both: the queue is full or empty)
  std::exception_ptr FError;
  std::thread FThread;
};
