/*
 * Schedules callbacks on single-shot QTimers and runs each through run_guarded, so errors go to a
 * reporter instead of the event loop. RootScheduler keeps its timers in a map under increasing int
 * ids. fire erases the entry before it runs the callback, so is_pending is already false inside
 * the callback. schedule_repeating builds a closure that clears the caller's field and arms the
 * next run after each call. Widget timers are QTimer children of the dialog, named by id, and one
 * widget property holds the current id; arming again under the same property cancels the previous
 * timer.
 */
#include "qiv_pc_control/scheduler.hpp"

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <atomic>
#include <stdexcept>

namespace qiv_pc_control {

// Both catch arms fall through to false; with an empty reporter the error is dropped silently.
bool run_guarded(const std::string& where, const std::function<void()>& fn, const ErrorReporter& report) {
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    if (report) report(where, e);
  } catch (...) {
    if (report) report(where, std::runtime_error("unknown error"));
  }
  return false;
}

RootScheduler::RootScheduler(std::function<bool()> alive, ErrorReporter report)
    : alive_(std::move(alive)), report_(std::move(report)) {}

RootScheduler::~RootScheduler() { cancel_all(); }

TimerId RootScheduler::schedule(long long delay_ms, std::function<void()> callback, bool idle, std::string where) {
  // A dead owner gets no timer, and next_id_ is not used up.
  if (!alive_()) return std::nullopt;
  const int id = next_id_++;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  // Idle timers fire at the next loop pass (interval 0), and a negative delay is clamped, so -5
  // becomes 0.
  timer->setInterval(idle ? 0 : static_cast<int>(std::max(0LL, delay_ms)));
  // The callback is keyed by id, so a timeout whose entry was cancelled or already fired returns
  // early in fire.
  QObject::connect(timer.get(), &QTimer::timeout, [this, id, cb = std::move(callback), w = std::move(where)] {
    fire(id, cb, w);
  });
  timer->start();
  // An idle entry records delay 0, which pending() reports as is.
  timers_[id] = Entry{std::move(timer), idle ? 0 : delay_ms, idle};
  return id;
}

void RootScheduler::fire(int id, const std::function<void()>& callback, const std::string& where) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // The timer is in the middle of its own signal: it is deleted later, not here. The
  // callback is copied first because the entry (and the lambda holding it) goes.
  std::function<void()> cb = callback;
  const std::string name = where;
  it->second.timer.release()->deleteLater();
  timers_.erase(it);
  // Liveness is checked only after the entry is gone, so a timer of a dead owner still cleans up
  // without calling back.
  if (!alive_()) return;
  run_guarded(name, cb, report_);
}

TimerId RootScheduler::schedule_repeating(TimerId& field, long long first_ms, long long period_ms,
                                          std::function<void()> callback, std::string where) {
  // The closure is held by shared_ptr and sees itself only through a weak_ptr. Each armed timer's
  // lambda holds the strong reference, so the closure lives only while a run is pending.
  auto run = std::make_shared<std::function<void()>>();
  TimerId* slot = &field;
  *run = [this, slot, period_ms, callback = std::move(callback), where, run_weak = std::weak_ptr(run)] {
    *slot = std::nullopt;
    run_guarded(where, callback, report_);
    // The callback may have shut the owner down or armed the next run itself.
    if (alive_() && !*slot) {
      // With first_ms 100 and period_ms 1000 the callback runs at 100 ms, then 1000 ms after each
      // run ends, so a slow run pushes later ones back.
      if (auto again = run_weak.lock()) *slot = schedule(period_ms, [again] { (*again)(); }, false, where);
    }
  };
  // When the owner is not alive this leaves field empty and nothing ever runs.
  field = schedule(first_ms, [run] { (*run)(); }, false, where);
  return field;
}

void RootScheduler::cancel(TimerId id) {
  if (!id) return;
  auto it = timers_.find(*id);
  if (it == timers_.end()) return;
  // Stop first so no timeout is delivered before the deferred deletion, then erase so any later
  // fire for this id finds nothing.
  it->second.timer->stop();
  it->second.timer.release()->deleteLater();
  timers_.erase(it);
}

size_t RootScheduler::cancel_all() {
  std::vector<int> ids;
  // Ids are copied first because cancel erases from timers_ while the loop would still be walking
  // it.
  for (const auto& [id, entry] : timers_) ids.push_back(id);
  for (int id : ids) cancel(id);
  return ids.size();
}

std::vector<RootScheduler::Pending> RootScheduler::pending() const {
  std::vector<Pending> out;
  for (const auto& [id, entry] : timers_) out.push_back({id, entry.delay_ms, entry.idle});
  return out;
}

bool RootScheduler::is_pending(TimerId id) const { return id && timers_.count(*id) > 0; }

// --- dialogs -------------------------------------------------------------------

namespace {

// One counter for all widgets, so timer names are unique across every dialog in the process.
std::atomic<int> next_widget_timer_id{1};

QTimer* widget_timer(QWidget* widget, int id) {
  // Only direct children are searched because each timer is created with the widget itself as
  // parent.
  return widget->findChild<QTimer*>(QStringLiteral("qiv_after_%1").arg(id), Qt::FindDirectChildrenOnly);
}

}  // namespace

bool _tk_widget_alive(const QWidget* widget) {
  if (!widget) return false;
  // A widget without the property gives an invalid QVariant, whose toBool is false, so it counts
  // as alive.
  return !widget->property("_tk_closing").toBool();
}

void mark_widget_closing(QWidget* widget) {
  if (widget) widget->setProperty("_tk_closing", true);
}

void _cancel_widget_after(QWidget* widget, const char* property) {
  if (!widget) return;
  const QVariant held = widget->property(property);
  // The property is cleared even when no timer is found, so it never names a stale id.
  widget->setProperty(property, QVariant());
  if (!held.isValid()) return;
  if (QTimer* t = widget_timer(widget, held.toInt())) {
    t->stop();
    t->deleteLater();
  }
}

TimerId _schedule_widget_after(QWidget* widget, const char* property, long long delay_ms,
                               std::function<void()> callback, const ErrorReporter& report) {
  if (!_tk_widget_alive(widget)) return std::nullopt;
  // One timer per property: scheduling again replaces the pending one.
  _cancel_widget_after(widget, property);
  const int id = next_widget_timer_id++;
  auto* timer = new QTimer(widget);
  timer->setObjectName(QStringLiteral("qiv_after_%1").arg(id));
  timer->setSingleShot(true);
  const std::string name = property;
  // The QPointer goes null if the widget is destroyed, and the timer, being its child, is
  // destroyed with it.
  QPointer<QWidget> guard(widget);
  QObject::connect(timer, &QTimer::timeout, timer, [guard, timer, id, name, cb = std::move(callback), report] {
    // Deletion is deferred at the start so the timer is freed on every return path below.
    timer->deleteLater();
    if (!guard) return;
    // Only this timer's own id is cleared: a newer timer may hold the property now.
    const QVariant held = guard->property(name.c_str());
    if (held.isValid() && held.toInt() == id) guard->setProperty(name.c_str(), QVariant());
    if (!_tk_widget_alive(guard)) return;
    // The property name doubles as the `where` in error reports.
    run_guarded(name, cb, report);
  });
  timer->start(static_cast<int>(std::max(0LL, delay_ms)));
  // The property is set last, after any earlier timer has been cancelled above.
  widget->setProperty(property, id);
  return id;
}

}  // namespace qiv_pc_control
