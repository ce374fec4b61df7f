#pragma once
// Running coroutines and queued work of the Qt side to their end in a test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace quenvex::engine::test {

inline bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs the main thread's event loop until `task` finishes and returns its
// value. Fails the test, by throwing, when the task overruns `limit` (a guard
// against a hang, not a measured time). A task given up on runs on: what it
// still writes to lives in shared state, not in this frame.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  struct Waiting {
    std::optional<T> result;
    QEventLoop* loop = nullptr;
  };
  auto waiting = std::make_shared<Waiting>();
  QEventLoop loop;
  waiting->loop = &loop;
  auto finished = task.then([waiting](T value) {
    waiting->result.emplace(std::move(value));
    if (waiting->loop) waiting->loop->quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  if (!waiting->result) loop.exec();
  waiting->loop = nullptr;
  if (!waiting->result) {
    ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
    throw std::runtime_error("task overran its limit");
  }
  return std::move(*waiting->result);
}

// Lets everything already queued on the main thread run, and what that
// queues in turn, so that a late duplicate would show.
inline void drainEvents() {
  for (int round = 0; round < 10; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

// Before a test program ends: lets objects released with deleteLater (network
// managers and replies, whose TLS state lives on Qt's network thread) and
// resumptions posted to the loop go, so the leak checker sees only what was
// really lost.
inline void settleBeforeExit() {
  for (int round = 0; round < 3; ++round) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QEventLoop settle;
    QTimer::singleShot(std::chrono::milliseconds(50), &settle, &QEventLoop::quit);
    settle.exec();
  }
}

}  // namespace quenvex::engine::test
