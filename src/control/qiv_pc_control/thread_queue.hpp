#pragma once
// An unbounded first-in first-out queue that worker threads put into and the GUI
// thread takes from without waiting.
#include <any>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qiv_pc_control {

template <class T>
class ThreadQueue {
 public:
  void put(T item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
  }
  std::optional<T> try_take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
};

// One worker result for the GUI thread: the event name picks the handler; the outcome's
// form belongs to the producer and reaches the handler unchanged.
struct UiResult {
  std::string event;
  std::any outcome;
};

// One item of the runner output reader for the log drain ("line", "reported_reason",
// "reader_error", "exit"); the value's form belongs to the reader.
struct RunnerOutputEvent {
  std::string kind;
  std::any value;
};

}  // namespace qiv_pc_control
