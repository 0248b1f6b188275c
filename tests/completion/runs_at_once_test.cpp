// The independent work of one check made at once: items of a lane one after another, the others beside them, what
// is waited for made, what was dropped never started.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "completion/runs_at_once.h"

namespace velmaris {
namespace {

TEST(RunsAtOnce, ItemsOfALaneAreMadeOneAfterAnotherAndTheOthersBesideThem) {
  RunsAtOnce atOnce(4);
  std::atomic<int> inLane{0};
  std::atomic<int> mostInLane{0};
  for (int i = 0; i < 3; ++i) {
    atOnce.Add("lane " + std::to_string(i), "lane", "folder", [&] {
      const int now = ++inLane;
      mostInLane = std::max(mostInLane.load(), now);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      --inLane;
    });
  }
  // Three items of no lane meet while they run: each waits (at most 60 s) for the other two to have started.
  std::mutex mutex;
  std::condition_variable met;
  int started = 0;
  std::atomic<int> together{0};
  for (int i = 0; i < 3; ++i) {
    atOnce.Add("apart " + std::to_string(i), "apart", "", [&] {
      std::unique_lock<std::mutex> lock(mutex);
      ++started;
      met.notify_all();
      if (met.wait_for(lock, std::chrono::seconds(60), [&] { return started == 3; })) ++together;
    });
  }
  atOnce.Start();
  for (const char* name : {"lane 2", "apart 0", "apart 1", "apart 2"}) EXPECT_TRUE(atOnce.Wait(name)) << name;
  atOnce.Finish();
  EXPECT_EQ(mostInLane.load(), 1);
  EXPECT_EQ(together.load(), 3);
  EXPECT_FALSE(atOnce.Wait("never planned"));
}

TEST(RunsAtOnce, ADroppedItemNeverStartsAndIsNotWaitedFor) {
  RunsAtOnce atOnce(1);
  std::atomic<bool> firstMayEnd{false};
  std::atomic<int> made{0};
  atOnce.Add("first", "held", "", [&] {
    while (!firstMayEnd) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++made;
  });
  atOnce.Add("second", "dropped", "", [&] { made += 10; });
  atOnce.Add("third", "kept", "", [&] { made += 100; });
  atOnce.Start();
  atOnce.Drop("dropped");  // the one thread is still making the first
  firstMayEnd = true;
  EXPECT_FALSE(atOnce.Wait("second"));
  EXPECT_TRUE(atOnce.Wait("third"));
  EXPECT_EQ(made.load(), 101);
}

}  // namespace
}  // namespace velmaris
