#pragma once
// An unbounded first-in first-out queue that worker threads put into and the GUI
// thread takes from without waiting; and the one way a single wait leaves the GUI
// thread and hands its result back to it.
#include <QCoreApplication>
#include <QMetaObject>
#include <any>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <string>
#include <thread>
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

// A handle on one ThreadQueue: copies share the queue, so a worker that keeps a copy
// can still put into it after the window that made it has gone.
template <class T>
class SharedQueue {
 public:
  void put(T item) const { queue_->put(std::move(item)); }
  std::optional<T> try_take() const { return queue_->try_take(); }
  size_t size() const { return queue_->size(); }

 private:
  std::shared_ptr<ThreadQueue<T>> queue_ = std::make_shared<ThreadQueue<T>>();
};

// One worker result for the GUI thread: the event name picks the handler; the outcome's
// form belongs to the producer and reaches the handler unchanged.
struct UiResult {
  std::string event;
  std::any outcome;
};

// Starts a detached worker thread that runs `work` and puts its outcome on `queue` as
// one UiResult named `event`; `work` must not throw (it turns a failure into its
// outcome). Throws std::system_error when no thread can be started.
inline void start_ui_worker(SharedQueue<UiResult> queue, std::string event, std::function<std::any()> work) {
  std::thread([queue, event = std::move(event), work = std::move(work)] {
    queue.put(UiResult{event, work()});
  }).detach();
}

// Runs `work` on a detached worker thread, then `then(result)` on the GUI thread (queued
// on the application object, so it runs from the event loop). Neither may throw; `then`
// runs even when the window that asked has gone meanwhile, so it checks a weak handle
// of that window's lifetime first. Throws std::system_error when no thread can be
// started.
template <class R>
void run_then_on_gui(std::function<R()> work, std::function<void(R)> then) {
  std::thread([work = std::move(work), then = std::move(then)]() mutable {
    R result = work();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); },
        Qt::QueuedConnection);
  }).detach();
}

// One item of the runner output reader for the log drain ("line", "reported_reason",
// "reader_error", "exit"); the value's form belongs to the reader.
struct RunnerOutputEvent {
  std::string kind;
  std::any value;
};

}  // namespace qiv_pc_control
