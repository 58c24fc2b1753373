#pragma once
// An event filter given as a function, for watching a widget's events (close
// request, resize, wheel) without subclassing it. Returning true stops the event.
#include <QObject>
#include <functional>

namespace qiv_pc_control {

class EventHook : public QObject {
 public:
  using Fn = std::function<bool(QObject* watched, QEvent* event)>;
  EventHook(QObject* watched, Fn fn) : fn_(std::move(fn)) { watched->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override { return fn_(watched, event); }

 private:
  Fn fn_;
};

}  // namespace qiv_pc_control
