#pragma once
// Independent work of one check made at once: at most `width` items at a time, started in the order they were
// planned. Items of one lane (runs whose program may write their shared working folder) are made one after another.
// Whoever needs an item waits for it (Wait) and reads what the item itself kept; an item nobody will need any more
// is dropped before it starts (Drop). The object drops what has not started and waits for the rest before it goes.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmaris {

class RunsAtOnce {
 public:
  explicit RunsAtOnce(size_t width) : width_(width == 0 ? 1 : width) {}
  ~RunsAtOnce() { Finish(); }
  RunsAtOnce(const RunsAtOnce&) = delete;
  RunsAtOnce& operator=(const RunsAtOnce&) = delete;

  /// Plans `work` as the item `name` of `group` (the case that needs it), in `lane` (empty: a lane of its own).
  /// Items are planned before Start.
  void Add(std::string name, std::string group, std::string lane, std::function<void()> work);
  /// Starts making the planned items.
  void Start();
  /// Waits until the item `name` has been made; false when no such item was planned, it was dropped, or its work
  /// failed (threw).
  bool Wait(const std::string& name);
  /// Drops the items of `group` that have not started.
  void Drop(const std::string& group);
  /// Drops every item that has not started and waits for the others.
  void Finish();

 private:
  enum class State { Planned, Making, Made, Dropped };
  struct Item {
    std::string name;
    std::string group;
    std::string lane;
    std::function<void()> work;
    State state = State::Planned;
  };
  /// The first planned item whose lane is free; nullptr when none can start now.
  Item* Next();
  bool LaneBusy(const std::string& lane) const;
  void Work();

  size_t width_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
  std::vector<std::thread> workers_;
};

}  // namespace velmaris
