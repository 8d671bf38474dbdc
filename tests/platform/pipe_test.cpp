// TPipe: every item consumed once and in order, on the consumer's thread or
// on the caller's; an error of the consumer reaches the caller; a pipe given
// up half way stops without waiting for what is queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Pipe.h"

namespace {

TEST(Pipe, ConsumesEveryItemInOrderThreadedOrNot) {
  for (const bool threaded : {false, true}) {
    for (const size_t capacity : {size_t{1}, size_t{4}}) {
      SCOPED_TRACE(std::string(threaded ? "threaded" : "inline") + ", capacity " + std::to_string(capacity));
      std::vector<int> seen;
      std::vector<std::thread::id> where;
      {
        TPipe<std::unique_ptr<int>> pipe(threaded, capacity, [&](std::unique_ptr<int> item) {
          seen.push_back(*item);
          where.push_back(std::this_thread::get_id());
        });
        for (int i = 0; i < 1000; ++i) pipe.Push(std::make_unique<int>(i));
        pipe.Finish();
        ASSERT_EQ(seen.size(), 1000u);  // all of them by the time Finish returns
      }
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
      for (const std::thread::id& id : where) ASSERT_EQ(id == std::this_thread::get_id(), !threaded);
    }
  }
}

TEST(Pipe, HoldsNoMoreThanItsCapacity) {
  std::atomic<int> pushed{0}, consumed{0};
  std::atomic<bool> release{false};
  TPipe<int> pipe(true, 3, [&](int) {
    while (!release) std::this_thread::yield();
    ++consumed;
  });
  std::thread producer([&] {
    for (int i = 0; i < 20; ++i) {
      pipe.Push(i);
      ++pushed;
    }
  });
  // While the consumer is held at its first item, the producer fills the
  // queue (three; four when the consumer took the first before the queue
  // was full) and waits.
  while (!pipe.CallerWaiting()) std::this_thread::yield();
  const int queued = pushed.load();
  EXPECT_GE(queued, 3);
  EXPECT_LE(queued, 4);
  release = true;
  producer.join();
  pipe.Finish();
  EXPECT_EQ(consumed.load(), 20);
}

TEST(Pipe, AnErrorOfTheConsumerReachesTheCaller) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    int consumed = 0;
    TPipe<int> pipe(threaded, 2, [&](int item) {
      if (item == 5) throw std::runtime_error("item 5 is bad");
      ++consumed;
    });
    // The error comes from a later Push (the consumer has stopped) or from Finish.
    bool raised = false;
    try {
      for (int i = 0; i < 100; ++i) pipe.Push(i);
      pipe.Finish();
    } catch (const std::runtime_error& e) {
      raised = true;
      EXPECT_STREQ(e.what(), "item 5 is bad");
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(consumed, 5);  // nothing after the bad item
  }
}

TEST(Pipe, GivenUpHalfWayStopsWithoutConsumingTheRest) {
  std::atomic<int> consumed{0};
  {
    TPipe<int> pipe(true, 8, [&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++consumed;
    });
    for (int i = 0; i < 8; ++i) pipe.Push(i);
  }  // no Finish: the caller gave up (an error, or cancelled)
  EXPECT_LT(consumed.load(), 8);
}

}  // namespace
