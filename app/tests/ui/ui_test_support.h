#pragma once
// Shared helpers of the UI kit's tests: a root window with its navigator and
// a record of what a push's result became.
#include <memory>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "qt_test_support.h"
#include "ui/navigator.h"

namespace quenvex::ui::test {

struct PushRecord {
  bool done = false;
  RouteResult result;
};

inline QCoro::Task<void> recordInto(QCoro::Task<RouteResult> task, std::shared_ptr<PushRecord> record) {
  RouteResult result = co_await std::move(task);
  record->result = std::move(result);
  record->done = true;
}

inline std::shared_ptr<PushRecord> track(QCoro::Task<RouteResult> task) {
  auto record = std::make_shared<PushRecord>();
  recordInto(std::move(task), record);
  return record;
}

inline QWidget* named(const char* name) {
  auto* widget = new QWidget;
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline void deleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class RootWindow {
 public:
  RootWindow() : root(std::make_unique<QWidget>()), navigator(new Navigator(root.get())) {
    root->resize(1000, 800);
    root->show();
  }
  std::unique_ptr<QWidget> root;
  Navigator* navigator;
};

}  // namespace quenvex::ui::test
