#pragma once
// Common ground of the services' tests: a fresh application state, a manual
// clock installed as the application's, the host faked, the log captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <QStringList>
#include <QTimer>

#include "fake_host.h"
#include "qt_test_support.h"
#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/host_channel.h"
#include "services/session_manager.h"

namespace quenvex::app::test {

using engine::test::runTask;

// Runs a task without a value to its end (see runTask).
inline void runVoid(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  runTask([](QCoro::Task<void> task) -> QCoro::Task<bool> {
    co_await task;
    co_return true;
  }(std::move(task)), limit);
}

// A member of a map the fake host recorded; null when absent.
inline const engine::EncodableValue& member(const engine::EncodableValue& map, const char* key) {
  static const engine::EncodableValue absent;
  const auto& members = std::get<engine::EncodableMap>(map);
  auto it = members.find(engine::EncodableValue(key));
  return it == members.end() ? absent : it->second;
}

class ServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    AppState::instance().reset();
    SessionManager::instance().setOnSessionInvalidated({});
    Clock::install(&clock);
    HostChannels::install(&host);
    setLogSink([this](const LogRecord& record) { logs.append(record.logger + QLatin1Char(' ') + record.message); });
  }

  void TearDown() override {
    engine::test::drainEvents();
    setLogSink({});
    HostChannels::install(nullptr);
    Clock::install(nullptr);
    SessionManager::instance().setOnSessionInvalidated({});
    AppState::instance().reset();
  }

  // While the event loop runs, moves the clock on to the earliest pending
  // timer's deadline each time one waits, so delays and limits pass without
  // real time. Each step is kept in `clockSteps`: a test checks the delays
  // themselves, which a fixed step would round up to its own length.
  void advanceClockToEachTimer() {
    auto* ticker = new QTimer(&tickerOwner_);
    QObject::connect(ticker, &QTimer::timeout, [this] {
      const std::optional<QDateTime> due = clock.nextDeadline();
      if (!due) return;
      const std::chrono::milliseconds step(std::max<qint64>(0, clock.now().msecsTo(*due)));
      clockSteps.push_back(step);
      clock.advance(step);
    });
    ticker->start(1);
  }

  bool logged(const QString& fragment) const {
    return std::any_of(logs.begin(), logs.end(), [&](const QString& line) { return line.contains(fragment); });
  }

  ManualClock clock;
  std::vector<std::chrono::milliseconds> clockSteps;
  FakeHost host;
  QStringList logs;

 private:
  QObject tickerOwner_;
};

}  // namespace quenvex::app::test
