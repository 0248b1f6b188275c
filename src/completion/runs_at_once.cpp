/*
 * Makes planned items on a few threads. After Start, one mutex guards the items' states and one
 * condition variable tells of their changes: workers sleep on it until an item can start, and
 * callers of Wait sleep on it until their item has ended. Items must be added before Start, since
 * workers and waiters keep pointers or iterators into the item vector while the mutex is released.
 */
#include "completion/runs_at_once.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace velmaris {

void RunsAtOnce::Add(std::string name, std::string group, std::string lane, std::function<void()> work) {
  items_.push_back({std::move(name), std::move(group), std::move(lane), std::move(work)});
}

void RunsAtOnce::Start() {
  // Three items with a width of 8 get three threads.
  const size_t threads = std::min(width_, items_.size());
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

bool RunsAtOnce::LaneBusy(const std::string& lane) const {
  return !lane.empty() && std::any_of(items_.begin(), items_.end(), [&lane](const Item& item) {
           return item.state == State::Making && item.lane == lane;
         });
}

RunsAtOnce::Item* RunsAtOnce::Next() {
  for (Item& item : items_) {
    if (item.state == State::Planned && !LaneBusy(item.lane)) return &item;
  }
  return nullptr;
}

void RunsAtOnce::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Item* item = nullptr;
    // A planned item in a busy lane keeps the worker asleep; the notification after that lane's
    // item ends lets it look again.
    changed_.wait(lock, [this, &item] {
      item = Next();
      return item != nullptr || std::none_of(items_.begin(), items_.end(),
                                             [](const Item& i) { return i.state == State::Planned; });
    });
    if (item == nullptr) return;
    item->state = State::Making;
    std::function<void()> work = std::move(item->work);
    lock.unlock();
    bool made = true;
    try {
      work();
    } catch (const std::exception&) {
      made = false;  // the one who needs it makes it again
    }
    lock.lock();
    item->state = made ? State::Made : State::Dropped;  // items_ does not grow once started: the item stays put
    changed_.notify_all();
  }
}

bool RunsAtOnce::Wait(const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto item = std::find_if(items_.begin(), items_.end(), [&name](const Item& i) { return i.name == name; });
  // Without workers a planned item would never change state, so waiting for it would not end.
  if (item == items_.end() || (workers_.empty() && item->state == State::Planned)) return false;
  changed_.wait(lock, [&item] { return item->state == State::Made || item->state == State::Dropped; });
  return item->state == State::Made;
}

void RunsAtOnce::Drop(const std::string& group) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (Item& item : items_) {
    if (item.group == group && item.state == State::Planned) item.state = State::Dropped;
  }
  changed_.notify_all();
}

void RunsAtOnce::Finish() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Item& item : items_) {
      if (item.state == State::Planned) item.state = State::Dropped;
    }
    changed_.notify_all();
  }
  // The mutex is released first, because a running worker needs it to record its result and leave.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

}  // namespace velmaris
