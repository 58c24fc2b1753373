#pragma once
// Guarded timers on the GUI thread. A timer is a single-shot QTimer known by an
// integer id; it calls back only while its owner is alive (the owner's liveness test
// is asked when the timer fires), and no exception of a callback ever reaches Qt's
// event loop: it is caught and handed to the owner's error reporter.
//
// RootScheduler serves the main window (a set of pending ids, cancel-all once at
// shutdown, and a periodic form that re-arms itself after every run, also after a
// failed one). The widget form serves dialogs: one timer per named property of the
// widget, and a dialog whose "_tk_closing" property is true gets no new timer and no
// call back.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace qiv_pc_control {

using TimerId = std::optional<int>;
using ErrorReporter = std::function<void(const std::string& where, const std::exception& error)>;

// Runs `fn`; an escaping error is handed to `report` (anything that is no
// std::exception as a runtime error "unknown error"). Returns false when it failed.
bool run_guarded(const std::string& where, const std::function<void()>& fn, const ErrorReporter& report);

class RootScheduler {
 public:
  struct Pending {
    int id;
    long long delay_ms;
    bool idle;
  };

  RootScheduler(std::function<bool()> alive, ErrorReporter report);
  ~RootScheduler();
  RootScheduler(const RootScheduler&) = delete;
  RootScheduler& operator=(const RootScheduler&) = delete;

  // Arms `callback` after `delay_ms` (or at the next idle moment); the id, or none
  // when the owner is not alive. `where` names the callback in error reports.
  TimerId schedule(long long delay_ms, std::function<void()> callback, bool idle = false,
                   std::string where = "timer");
  // Arms `callback` after `first_ms` and then every `period_ms` after each run ends,
  // keeping the pending id in `field` (which must outlive the scheduler's timers).
  // A failed run is reported and the next one is armed all the same.
  TimerId schedule_repeating(TimerId& field, long long first_ms, long long period_ms,
                             std::function<void()> callback, std::string where = "timer");
  void cancel(TimerId id);
  // Cancels every pending timer; returns the number cancelled.
  size_t cancel_all();
  std::vector<Pending> pending() const;
  bool is_pending(TimerId id) const;

 private:
  struct Entry {
    std::unique_ptr<QTimer> timer;
    long long delay_ms;
    bool idle;
  };
  void fire(int id, const std::function<void()>& callback, const std::string& where);

  std::function<bool()> alive_;
  ErrorReporter report_;
  std::map<int, Entry> timers_;
  int next_id_ = 1;
};

// Dialog timers.
bool _tk_widget_alive(const QWidget* widget);
void _cancel_widget_after(QWidget* widget, const char* property);
TimerId _schedule_widget_after(QWidget* widget, const char* property, long long delay_ms,
                               std::function<void()> callback, const ErrorReporter& report);
// Marks a dialog closing: no new timers, pending ones do not call back.
void mark_widget_closing(QWidget* widget);

}  // namespace qiv_pc_control
